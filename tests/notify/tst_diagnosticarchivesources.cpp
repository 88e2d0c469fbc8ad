/*
 * Builds a diagnostic archive through the log centre with the application's sources, then reads
 * entries back out of the zip and compares them with what the case set up. Each case makes a
 * TestHome, points the system keystore root into it, puts its state in place and only then calls
 * makeArchive(). notification.txt and certificate.txt are read as JSON lists, info.txt as lines.
 * The keystore root and the notification centre are shared by the whole process, so cleanup()
 * drains the one and resets the other between cases.
 */
#include "notify/DiagnosticArchiveSources.h"

#include "DiagnosticArchive.h"
#include "TestCertificates.h"
#include "TestHome.h"
#include "log/CVLogger.h"
#include "notify/UserNotificationCenter.h"
#include "platform/Clock.h"
#include "platform/Keystore.h"
#include "records/CorvaneKeychain.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

// The archive as the application makes it: the real notification centre, keystores and APIDs
// behind the sources, and no secret of theirs in what the help desk receives.

namespace {

// The archive of a run with the application's sources; empty when none was announced.
QString makeArchive()
{
    // The paths are read as soon as zipArchive() returns, so the announcement has to come within
    // that call. Several announced paths also give an empty string.
    DiagnosticArchive::Receiver receiver;
    CVLogger::logCenter()->zipArchive(&receiver, DiagnosticArchiveSources::application());
    const QStringList paths = receiver.paths();
    return paths.size() == 1 ? paths.first() : QString();
}

// The list the bytes hold; a list of one marker text when they hold no JSON list.
QJsonArray jsonList(const QByteArray &bytes)
{
    // An empty list is an expected result here, so unreadable bytes must not look like one. The
    // marker would pass a check for size 1, but a string's toObject() is empty, so the field
    // comparisons after it still fail.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    return error.error == QJsonParseError::NoError && document.isArray() ? document.array()
                                                                         : QJsonArray{QStringLiteral("not a list")};
}

QByteArray privateKeyDer(EVP_PKEY *key)
{
    // With a null output i2d_PrivateKey only measures. The second call writes and moves the
    // pointer it is given, hence the separate variable.
    const int length = i2d_PrivateKey(key, nullptr);
    QByteArray bytes(length, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(bytes.data());
    i2d_PrivateKey(key, &out);
    return bytes;
}

} // namespace

class TestDiagnosticArchiveSources : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void nothingPendingIsAnEmptyList();
    void remindersAndCertificatesWithoutSecrets();
    void loginAPIDOnceKnown();
};

void TestDiagnosticArchiveSources::initTestCase()
{
    QVERIFY2(QFileInfo(DiagnosticArchive::kUnzip).isExecutable(), "unzip is needed to read the archives");
    CVLogger::setConsoleSink([](const QString &) {});
}

void TestDiagnosticArchiveSources::cleanup()
{
    // Runs after a failed check too, when the case may have returned with completions still
    // outstanding.
    UserNotificationCenter::current().waitForCompletions();
    Keystore::setSystemRoot(QStringLiteral("/var/lib/corvane/system-keychain"));
}

void TestDiagnosticArchiveSources::cleanupTestCase()
{
    CVLogger::setConsoleSink(nullptr);
}

void TestDiagnosticArchiveSources::nothingPendingIsAnEmptyList()
{
    TestHome home;
    Keystore::setSystemRoot(home.path() + QStringLiteral("/system-keychain"));

    const QString zip = makeArchive();

    QVERIFY(!zip.isEmpty());
    QCOMPARE(jsonList(DiagnosticArchive::entry(zip, QStringLiteral("notification.txt"))), QJsonArray());
    QCOMPARE(jsonList(DiagnosticArchive::entry(zip, QStringLiteral("certificate.txt"))), QJsonArray());
}

void TestDiagnosticArchiveSources::remindersAndCertificatesWithoutSecrets()
{
    TestHome home;
    Keystore::setSystemRoot(home.path() + QStringLiteral("/system-keychain"));
    const TestCertificates::Key key = TestCertificates::makeKey();
    const TestCertificates::Cert cert = TestCertificates::makeCertificate("Laptop", key.get(), nullptr, nullptr, false);
    const QByteArray pem = TestCertificates::keyPem(key.get());
    QCOMPARE(Keystore::login().addIdentity(TestCertificates::der(cert.get()), pem, QStringLiteral("Laptop")), 0);
    const QString sha1 = CorvaneKeychain::sha1ByData(TestCertificates::der(cert.get()));

    NotificationRequest request;
    // The fingerprint ties the parts together: it goes into the reminder's "Cert" value and has to
    // come back as "CertSha1" there and as "SHA1" in the certificate list.
    request.identifier = sha1 + QStringLiteral(" expiry");
    request.content.title = QStringLiteral("Laptop");
    request.content.userInfo = {{QStringLiteral("Cert"), sha1}};
    request.trigger = CalendarNotificationTrigger::fromDate(Clock::now().addDays(30));
    bool added = false;
    UserNotificationCenter::current().addNotificationRequest(
        request, [&added](const std::optional<NotificationError> &error) { added = !error; });
    // The callback writes to a local variable, so it has to finish before the flag is read and
    // before the case returns.
    UserNotificationCenter::current().waitForCompletions();
    QVERIFY(added);

    const QString zip = makeArchive();

    const QJsonArray reminders = jsonList(DiagnosticArchive::entry(zip, QStringLiteral("notification.txt")));
    QCOMPARE(reminders.size(), 1);
    QCOMPARE(reminders.at(0).toObject().value(QStringLiteral("CertSha1")).toString(), sha1);
    const QJsonArray certificates = jsonList(DiagnosticArchive::entry(zip, QStringLiteral("certificate.txt")));
    QCOMPARE(certificates.size(), 1);
    QCOMPARE(certificates.at(0).toObject().value(QStringLiteral("CN")).toString(), QStringLiteral("Laptop"));
    QCOMPARE(certificates.at(0).toObject().value(QStringLiteral("SHA1")).toString(), sha1);

    // The identity's key was read to list it; none of it may reach the archive in any form.
    const QByteArray everything = DiagnosticArchive::allEntries(zip);
    // Shows that the search has real content to look through; on empty bytes the three checks
    // below would pass for nothing.
    QVERIFY(everything.contains(sha1.toUtf8()));
    QVERIFY(!everything.contains("PRIVATE KEY"));
    // Element 0 is the PEM header line, so element 1 is the first line of the encoded key.
    QVERIFY(!everything.contains(pem.split('\n').at(1)));
    // The raw form: the last 64 bytes of the DER encoding, which neither text search would find.
    QVERIFY(!everything.contains(privateKeyDer(key.get()).right(64)));
}

void TestDiagnosticArchiveSources::loginAPIDOnceKnown()
{
    TestHome home;
    Keystore::setSystemRoot(home.path() + QStringLiteral("/system-keychain"));
    // The cache belongs to the process, and the first archive below must find no login APID in it.
    CorvaneKeychain::resetAPIDCacheForTests();
    const auto infoLines = [](const QString &zip) {
        return DiagnosticArchive::entry(zip, QStringLiteral("info.txt")).split('\n');
    };

    const QList<QByteArray> before = infoLines(makeArchive());
    // value(1) gives an empty array when the line is absent, so a short file fails the comparison
    // instead of an assertion in QList.
    QCOMPARE(before.value(1), QByteArray("APID(User): (null)"));
    QCOMPARE(before.value(2), "APID(System): " + CorvaneKeychain::getSystemAPID().toUtf8());

    bool known = false;
    CorvaneKeychain::getAPIDLastHalfSync([&known] { known = true; });
    // Turns the event loop until the callback has set the flag, for 30 seconds at most.
    QTRY_VERIFY_WITH_TIMEOUT(known, 30000);
    const QList<QByteArray> after = infoLines(makeArchive());
    QCOMPARE(after.value(1), "APID(User): " + CorvaneKeychain::getLoginAPID().toUtf8());
    // Two empty strings would satisfy the comparison above; the length rules that out.
    QCOMPARE(CorvaneKeychain::getLoginAPID().size(), 40);
}

QTEST_GUILESS_MAIN(TestDiagnosticArchiveSources)
#include "tst_diagnosticarchivesources.moc"
