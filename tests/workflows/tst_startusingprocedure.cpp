/*
 * Drives StartUsingProcedure through a certificate enrollment and checks what reaches the screen
 * callbacks, the stored status records and the notification center. A typical case stores an
 * application, builds and subscribes the procedure with start(), then posts the notifications an
 * enrollment would bring. Failures and imports take effect before the post returns, so counters
 * and records are compared right after it; work queued for later needs settle(). The cases share
 * the default notification center, the login keystore and the user defaults, so init() makes a new
 * home and cleanup() drains pending work before dropping it. Two cases only call static helpers
 * and need no procedure.
 */
#include "workflows/StartUsingProcedure.h"

#include "enroll/CVRequestSCEP.h"
#include "notify/UserNotificationCenter.h"
#include "platform/Clock.h"
#include "platform/Keystore.h"
#include "platform/Localized.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "server/CVConnectionManager.h"
#include "shell/ShellNotifications.h"

#include "TestCertificates.h"
#include "TestHome.h"
#include "server/NotificationRecorder.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTest>
#include <QThreadPool>

#include <memory>

using namespace TestCertificates;

namespace {

const QString kURL = "orbis.velmora.example:8443";
// The untranslated text. initTestCase() makes sure that its translation differs, so a case that
// expects the translated text also proves that the procedure translated it.
const QString kCATextKey = "Failed get CA certificate.";

// The application as the wizard or the approval screens hand it over.
StatusRecord application(const QString &keyChain = "user")
{
    // There is no kSHA1Attrs here, so store() passes an empty fingerprint, as fits an application
    // that has no certificate yet. The renewal rows add one.
    return {{"HostName", kURL}, {"UserID", "alice"}, {"KeyChain", keyChain},
            {"Status", CorvaneKeychain::kStatusWaitingApproval}, {"Email", "alice@velmora.example"}};
}

// A second user's record on the same host. Cases that store it compare the whole dictionary, so a
// change to this neighbour's entry shows up as well.
StatusRecord other()
{
    return {{"HostName", kURL}, {"UserID", "bob"}, {"KeyChain", "user"}, {"Status", CorvaneKeychain::kStatusWithdrawn}};
}

void store(const StatusRecord &r)
{
    // QCOMPARE returns from this helper only. When the write fails, the case counts as failed but
    // runs on, so later mismatches may be mere consequences of this one.
    QCOMPARE(CorvaneKeychain::setStatusDictionary(r.value("HostName").toString(), r.value("UserID").toString(),
                                                  r.value("Status").toString(), r.value("kSHA1Attrs").toString(), r),
             0);
}

QVariantMap entries()
{
    // A dictionary that can't be read becomes a marker entry instead of an empty map, so a read
    // failure can't pass for a dictionary without entries.
    return CorvaneKeychain::getStatusDictionary().value_or(QVariantMap{{"<unreadable>", true}});
}

QStringList aliceStatuses()
{
    // Goes through the whole dictionary instead of looking up one key, so a second entry left
    // behind for alice makes the list longer and the comparison fail.
    QStringList statuses;
    for (const QVariant &value : entries())
        if (value.toMap().value("UserID") == "alice")
            statuses << value.toMap().value("Status").toString();
    return statuses;
}

// Lets the work the procedure handed to the main thread and the reminder centre run out, so
// nothing reaches the next case's home.
void settle()
{
    // One round may not be enough: a posted event can start pool work, and that work or a
    // completion can post further events. A chain that hands work on more often than this loop
    // turns would need more rounds.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QThreadPool::globalInstance()->waitForDone();
        UserNotificationCenter::current().waitForCompletions();
    }
}

// An identity made on the spot and put into the login keystore.
struct Identity
{
    Key key;
    Cert cert;
    QString fingerprint;
};

// The fingerprint stays empty when the keystore refuses the identity, so callers have to check it
// before they rely on the entry.
Identity addIdentity(const char *commonName, long serial, const char *notAfter)
{
    Identity identity;
    identity.key = makeKey();
    identity.cert = makeCertificate(commonName, identity.key.get(), nullptr, nullptr, false, serial);
    // A changed expiry date invalidates any signature made before, so the certificate is signed
    // again with its own key. The encoding and the SHA-1 fingerprint must come after that, because
    // both cover the signature.
    ASN1_TIME_set_string(X509_getm_notAfter(identity.cert.get()), notAfter);
    X509_sign(identity.cert.get(), identity.key.get(), EVP_sha256());
    const QByteArray certificate = der(identity.cert.get());
    if (Keystore::login().addIdentity(certificate, keyPem(identity.key.get()), QString::fromUtf8(commonName)) == 0)
        identity.fingerprint = CorvaneKeychain::sha1ByData(certificate);
    return identity;
}

} // namespace

// Qt Test finds the slots by name: init() and cleanup() run around each data row, and a slot
// ending in _data feeds the slot of the same name without the ending. Renaming one of a pair means
// renaming both.
class TestStartUsingProcedure : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<StartUsingProcedure> m_procedure;
    // Owns the certificate that the installedCertificate service hands out as a bare pointer, so
    // it must not be replaced while the procedure may still use that pointer.
    Identity m_issued;

    // What the screen was asked to do.
    int m_pushes = 0;
    QStringList m_failures;
    int m_leaves = 0;
    StatusRecord m_pushed;
    // What the services were asked.
    int m_helperCalls = 0;
    int m_contactCalls = 0;
    int m_certificateCalls = 0;
    int m_helperResult = 0;
    bool m_certificateReady = true;

    // Builds and subscribes the procedure but doesn't call registrationDevice(). The run already
    // counts as running from here on, and most cases move it forward by posting notifications
    // alone.
    void start(const StatusRecord &dataContext)
    {
        StartUsingProcedure::Screen screen;
        screen.pushCompleted = [this](const StatusRecord &record) {
            ++m_pushes;
            m_pushed = record;
        };
        screen.showFailure = [this](const QString &text) { m_failures << text; };
        screen.leaveForApprovalScreens = [this] { ++m_leaves; };
        StartUsingProcedure::Services services;
        services.installHelperToolAction = [this] {
            ++m_helperCalls;
            return m_helperResult;
        };
        services.contact = [this] {
            ++m_contactCalls;
            return QVariantMap{{"Address", "http://127.0.0.1:9/scep"}, {"Challenge", "one-time"}};
        };
        services.installedCertificate = [this]() -> x509_st * {
            ++m_certificateCalls;
            // Null stands for an import that was announced although no certificate can be found.
            // The procedure then neither succeeds nor fails but waits for the next notification.
            return m_certificateReady ? m_issued.cert.get() : nullptr;
        };
        m_procedure = std::make_unique<StartUsingProcedure>(dataContext, std::move(screen), std::move(services));
        m_procedure->setupNotification();
    }

    // The certificate the SCEP client imported, and its announcement.
    void imported()
    {
        // The identity has to be in the keystore and in m_issued before the post, because the
        // procedure asks for the certificate while the notification is being delivered. If the
        // keystore refused it, QVERIFY returns and nothing is announced.
        m_issued = addIdentity("Alice Example", 0x1234, "20300102030405Z");
        QVERIFY(!m_issued.fingerprint.isEmpty());
        NotificationCenter::defaultCenter().post(kSucessfulImportCerticate,
                                                 {{"message", "Succeed import certificate."}});
    }

private slots:
    void initTestCase()
    {
        // The translator has to be in place before the _data functions run, since they build their
        // expected texts with CVLocalizedString.
        QCOMPARE(Localized::installTranslator({"en"}), QString("en"));
        QVERIFY(CVLocalizedString(kCATextKey.toUtf8().constData()) != kCATextKey);
    }
    void init()
    {
        // The home comes first because the system keystore's root is a path inside it.
        m_home = std::make_unique<TestHome>();
        Keystore::setSystemRoot(m_home->path() + "/system-keychain");
        // The date lies a month before the older certificate of the replacement case expires and
        // years before the new one does, so results don't depend on the day the tests run.
        Clock::setNow(QDateTime(QDate(2026, 6, 1), QTime(12, 0)));
        UserDefaults &defaults = UserDefaults::standardUserDefaults();
        // These settings come back in the record of an installed certificate: true as
        // kIsEnableAttrs, false as kIsEnableBeforeAttrs and 21 as kDateIntervalAttrs. Changing one
        // here means changing the expected record too.
        defaults.setBool(true, "ExpireNotificationFlg");
        defaults.setBool(false, "BeforeNotificationFlg");
        defaults.setInteger(21, "DateInterval");
        m_pushes = m_leaves = m_helperCalls = m_contactCalls = m_certificateCalls = m_helperResult = 0;
        m_failures.clear();
        m_pushed.clear();
        m_certificateReady = true;
        m_issued = {};
    }
    void cleanup()
    {
        // The procedure goes first so that it can't react to anything more. What it queued then
        // runs out while the home and the set clock are still there, and only after that are both
        // taken away.
        m_procedure.reset();
        settle();
        Clock::reset();
        m_home.reset();
    }

    void helperRefusedLeavesWithoutAlert();
    void failureIsShownOnce_data();
    void failureIsShownOnce();
    void firstOutcomeIsTheOnlyOne_data();
    void firstOutcomeIsTheOnlyOne();
    void installedCertificateReplacesTheApplication_data();
    void installedCertificateReplacesTheApplication();
    void newCertificateIsTheFirstDifference_data();
    void newCertificateIsTheFirstDifference();
    void subjectListKeepsPairsInOrder_data();
    void subjectListKeepsPairsInOrder();
    void profileWithoutScepAddressIsNoProfile_data();
    void profileWithoutScepAddressIsNoProfile();
    void stackCommandsWaitForTheRunToEnd();
};

// The one case that calls registrationDevice(). With a "system" key chain and a helper that
// returns an error, the run ends through leaveForApprovalScreens alone, without a failure text and
// without touching the stored application.
void TestStartUsingProcedure::helperRefusedLeavesWithoutAlert()
{
    store(application("system"));
    const QVariantMap before = entries();
    m_helperResult = -60005;
    start(application("system"));

    m_procedure->registrationDevice();

    QCOMPARE(m_leaves, 1);
    QVERIFY(m_procedure->isSystem());
    QVERIFY(m_procedure->isEnded());
    // No profile was asked for: nothing read the enrollment in progress or the keystores.
    QCOMPARE(m_helperCalls, 1);
    QCOMPARE(m_contactCalls, 0);
    QCOMPARE(m_certificateCalls, 0);
    QVERIFY(m_procedure->tempCertificates().isEmpty());
    // A late answer has no one to reach.
    NotificationCenter::defaultCenter().post(kNotificationConnectionError, {{"message", "late"}});
    QVERIFY(m_failures.isEmpty());
    QCOMPARE(m_pushes, 0);
    QCOMPARE(m_leaves, 1);
    QCOMPARE(entries(), before);
}

void TestStartUsingProcedure::failureIsShownOnce_data()
{
    QTest::addColumn<QString>("notification"); // empty: an answer the server protocol left without outcome
    QTest::addColumn<QVariantMap>("userInfo");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("marksFailure");

    // The expected texts are translated here, when the rows are built, while the posted messages
    // mostly carry the untranslated key.
    const QString caText = CVLocalizedString(kCATextKey.toUtf8().constData());
    const QString importText = CVLocalizedString("Failed import certificate.");
    QTest::newRow("CA certificate not obtained") << kGetCACertFailed << QVariantMap{{"message", kCATextKey}} << caText
                                                 << true;
    // The text decides, whatever the notification: the SCEP client may send it localized.
    QTest::newRow("network failure with the CA text") << kNetworkFailed << QVariantMap{{"message", caText}} << caText
                                                      << true;
    // The detail is appended after a line break, so the text shown is no longer exactly the CA
    // text. This row therefore expects the application to keep its status, unlike the two rows
    // above.
    QTest::newRow("CA text with a detail") << kGetCACertFailed
                                           << QVariantMap{{"message", kCATextKey}, {"error", "HTTP 500"}}
                                           << caText + "\nHTTP 500" << false;
    QTest::newRow("import failure") << kFailedImportCertificate << QVariantMap{{"message", "Failed import certificate."}}
                                    << importText << false;
    QTest::newRow("request failure with a detail on a second line")
        << kFailed << QVariantMap{{"message", "Failed import certificate."}, {"error", "key too small"}}
        << importText + "\nkey too small" << false;
    // A message without a translation is its own text, so it is shown unchanged.
    QTest::newRow("unknown message as it stands")
        << kNotificationConnectionError << QVariantMap{{"message", "Connection reset by peer"}}
        << "Connection reset by peer" << false;
    QTest::newRow("profile refused") << kNotificationRecieveError << QVariantMap{{"message", "login_other_failed"}}
                                     << CVLocalizedString("login_other_failed") << false;
    // What the connection manager posts for an answer nobody can act on.
    QTest::newRow("unexpected answer") << kNotificationConnectionError
                                       << QVariantMap{{"message", CVLocalizedString("login_other_failed")}}
                                       << CVLocalizedString("login_other_failed") << false;
}

void TestStartUsingProcedure::failureIsShownOnce()
{
    QFETCH(QString, notification);
    QFETCH(QVariantMap, userInfo);
    QFETCH(bool, marksFailure);
    store(application());
    store(other());
    // Taken after both records are stored, so that the final comparison allows no difference but
    // the one inserted below.
    QVariantMap expected = entries();
    start(application());

    NotificationCenter::defaultCenter().post(notification, userInfo);

    QCOMPARE(m_failures.size(), 1);
    QTEST(m_failures.first(), "shown");
    QCOMPARE(m_pushes + m_leaves, 0);
    if (marksFailure) {
        StatusRecord failed = application();
        failed.insert("Status", CorvaneKeychain::kStatusFailure);
        // The status is not part of the key, so this insert overwrites alice's waiting record
        // instead of adding a third entry.
        expected.insert(CorvaneKeychain::makeStatusKey(failed), failed);
    }
    QCOMPARE(entries(), expected);
}

void TestStartUsingProcedure::firstOutcomeIsTheOnlyOne_data()
{
    // S: the certificate is installed; N: the same without an installed certificate; C: the CA
    // certificate was not obtained; F: another failure.
    QTest::addColumn<QString>("events");
    QTest::addColumn<int>("pushes");
    QTest::addColumn<QStringList>("failures");
    QTest::addColumn<QStringList>("statuses");

    const QString caText = CVLocalizedString(kCATextKey.toUtf8().constData());
    // The CA failure comes first, so it is shown and marks the record FAILURE, and the network
    // failure after it changes nothing. In the next row the order is reversed: the network failure
    // ends the run and the record keeps WAITING APPROVAL.
    QTest::newRow("second failure") << "CF" << 0 << QStringList{caText} << QStringList{"FAILURE"};
    QTest::newRow("CA failure after another failure")
        << "FC" << 0 << QStringList{"Connection lost"} << QStringList{"WAITING APPROVAL"};
    QTest::newRow("success after a failure") << "FS" << 0 << QStringList{"Connection lost"}
                                             << QStringList{"WAITING APPROVAL"};
    QTest::newRow("failure after success") << "SC" << 1 << QStringList{} << QStringList{"INSTALLED"};
    // N doesn't end the run, which is why the F after it is still shown. Had N counted as an
    // outcome, the list of failures would be empty.
    QTest::newRow("success without certificate waits on") << "NF" << 0 << QStringList{"Connection lost"}
                                                           << QStringList{"WAITING APPROVAL"};
}

void TestStartUsingProcedure::firstOutcomeIsTheOnlyOne()
{
    QFETCH(QString, events);
    store(application());
    start(application());
    NotificationRecorder recorder;

    NotificationCenter &center = NotificationCenter::defaultCenter();
    for (QChar event : events) {
        // Set anew for each event and before imported(), because the procedure asks for the
        // certificate during the post.
        m_certificateReady = event != u'N';
        if (event == u'S' || event == u'N')
            imported();
        else if (event == u'C')
            center.post(kGetCACertFailed, {{"message", kCATextKey}});
        else
            center.post(kNetworkFailed, {{"message", "Connection lost"}});
    }

    QTEST(m_pushes, "pushes");
    QTEST(m_failures, "failures");
    QCOMPARE(m_leaves, 0);
    QTEST(aliceStatuses(), "statuses");
    // The application carries no IsUpdate, so even the row that installs a certificate must not
    // announce a renewal.
    QVERIFY(!recorder.names().contains(kNotificationUpdateCert));
}

void TestStartUsingProcedure::installedCertificateReplacesTheApplication_data()
{
    QTest::addColumn<StatusRecord>("dataContext");
    QTest::addColumn<bool>("announced");
    QTest::addColumn<QString>("fromKeyChain");

    // A renewal differs from a first application by the fingerprint of the certificate it replaces
    // and by IsUpdate. The moved row also names the store the old certificate is in.
    StatusRecord renewal = application();
    renewal.insert("kSHA1Attrs", "0123456789ABCDEF0123456789ABCDEF01234567");
    renewal.insert("IsUpdate", "YES");
    StatusRecord moved = renewal;
    moved.insert("FromKeyChain", "system");

    QTest::newRow("first enrollment") << application() << false << QString();
    // A renewal that names no FromKeyChain is announced with the text "NULL" in that field, not
    // with a missing or empty value.
    QTest::newRow("renewal") << renewal << true << "NULL";
    QTest::newRow("renewal from the other store") << moved << true << "system";
}

void TestStartUsingProcedure::installedCertificateReplacesTheApplication()
{
    QFETCH(StatusRecord, dataContext);
    QFETCH(bool, announced);
    store(dataContext);
    store(other());
    const QString oldFingerprint = dataContext.value("kSHA1Attrs").toString();
    // The identities already there are not the new one.
    QVERIFY(!addIdentity("Alice Example", 7, "20260701000000Z").fingerprint.isEmpty());
    start(dataContext);
    NotificationRecorder recorder;

    imported();

    // The certificate's record keeps nothing of the renewal that made it: its own renewal marks
    // itself and goes by the store the certificate is in.
    StatusRecord installed = dataContext;
    installed.remove("IsUpdate");
    installed.remove("FromKeyChain");
    installed.insert("Status", CorvaneKeychain::kStatusInstalled);
    installed.insert("kCNAttrs", "Alice Example");
    // The serial is recorded in decimal: imported() uses 0x1234, which is 4660.
    installed.insert("kSNAttrs", "4660");
    // The certificate ends at 20300102030405Z, which is UTC, while the record holds local time.
    // Converting here keeps the case independent of the machine's time zone.
    installed.insert("kExpireDateAttrs", QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5), Qt::UTC)
                                             .toLocalTime()
                                             .toString("yyyy/MM/dd HH:mm:ss"));
    installed.insert("kIsEnableAttrs", true);
    installed.insert("kIsEnableBeforeAttrs", false);
    installed.insert("kDateIntervalAttrs", 21);
    installed.insert("kSHA1Attrs", m_issued.fingerprint);
    QCOMPARE(m_pushes, 1);
    QCOMPARE(m_pushed, installed);
    QVERIFY(m_failures.isEmpty());
    // The application's entry, with or without the renewed fingerprint, gives way to the certificate's.
    QCOMPARE(entries(), (QVariantMap{{CorvaneKeychain::makeStatusKey(kURL, "alice", m_issued.fingerprint), installed},
                                     {CorvaneKeychain::makeStatusKey(other()), other()}}));

    QList<QVariantMap> announcements;
    // The recorder also holds the import notification, so only the update announcements are picked
    // out.
    for (const NotificationRecorder::Posted &posted : recorder.posts)
        if (posted.name == kNotificationUpdateCert)
            announcements << posted.userInfo;
    QCOMPARE(announcements.size(), announced ? 1 : 0);
    if (announced) {
        QFETCH(QString, fromKeyChain);
        // The announcement names the replaced certificate by its old fingerprint, although the
        // stored record already has the new one.
        QCOMPARE(announcements.first(), (QVariantMap{{"HostName", kURL},
                                                     {"UserID", "alice"},
                                                     {"kSHA1Attrs", oldFingerprint},
                                                     {"KeyChain", "user"},
                                                     {"FromKeyChain", fromKeyChain}}));
    }
}

// The rows follow one rule: compare both lists position by position over their common length and
// take the first entry of the later list that differs; if none does, take its last entry.
void TestStartUsingProcedure::newCertificateIsTheFirstDifference_data()
{
    QTest::addColumn<QList<QByteArray>>("before");
    QTest::addColumn<QList<QByteArray>>("after");
    QTest::addColumn<QByteArray>("found");

    QTest::newRow("nothing before: the last") << QList<QByteArray>{} << QList<QByteArray>{"A", "N"} << QByteArray("N");
    // Position 0 matches (A, A) and position 1 doesn't (B, N), so N is found. The shifted B and C
    // after it don't matter.
    QTest::newRow("inserted in the middle") << QList<QByteArray>{"A", "B", "C"} << QList<QByteArray>{"A", "N", "B", "C"}
                                            << QByteArray("N");
    QTest::newRow("first differs") << QList<QByteArray>{"A", "B"} << QList<QByteArray>{"N", "A", "B"} << QByteArray("N");
    QTest::newRow("appended") << QList<QByteArray>{"A", "B"} << QList<QByteArray>{"A", "B", "N"} << QByteArray("N");
    QTest::newRow("no difference: the last") << QList<QByteArray>{"A", "B"} << QList<QByteArray>{"A", "B"}
                                             << QByteArray("B");
    QTest::newRow("fewer after, no difference: the last")
        << QList<QByteArray>{"A", "B", "C"} << QList<QByteArray>{"A", "B"} << QByteArray("B");
    // Without any certificate afterwards there is no last entry to fall back on, so the result is
    // empty.
    QTest::newRow("nothing after") << QList<QByteArray>{"A"} << QList<QByteArray>{} << QByteArray();
}

void TestStartUsingProcedure::newCertificateIsTheFirstDifference()
{
    QFETCH(QList<QByteArray>, before);
    QFETCH(QList<QByteArray>, after);
    QTEST(StartUsingProcedure::newCertificate(before, after), "found");
}

// The flat list alternates type and value. The list result keeps one map per pair in the given
// order, while the summary is a single map and can hold a type only once.
void TestStartUsingProcedure::subjectListKeepsPairsInOrder_data()
{
    QTest::addColumn<QStringList>("flat");
    QTest::addColumn<QList<QVariantMap>>("list");
    QTest::addColumn<QVariantMap>("summary");

    QTest::newRow("pairs in order") << QStringList{"CN", "alice", "O", "Velmora", "C", "JP"}
                                    << QList<QVariantMap>{{{"CN", "alice"}}, {{"O", "Velmora"}}, {{"C", "JP"}}}
                                    << QVariantMap{{"CN", "alice"}, {"O", "Velmora"}, {"C", "JP"}};
    QTest::newRow("trailing type dropped") << QStringList{"CN", "alice", "OU"} << QList<QVariantMap>{{{"CN", "alice"}}}
                                           << QVariantMap{{"CN", "alice"}};
    QTest::newRow("repeated type: both listed, the last summarized")
        << QStringList{"OU", "Sales", "OU", "Tokyo"} << QList<QVariantMap>{{{"OU", "Sales"}}, {{"OU", "Tokyo"}}}
        << QVariantMap{{"OU", "Tokyo"}};
    QTest::newRow("empty") << QStringList{} << QList<QVariantMap>{} << QVariantMap{};
}

void TestStartUsingProcedure::subjectListKeepsPairsInOrder()
{
    QFETCH(QStringList, flat);
    QVariantMap summary;
    // This call also fills the summary, so it has to come before the comparison below.
    QTEST(StartUsingProcedure::subjectList(flat, &summary), "list");
    QTEST(summary, "summary");
}

void TestStartUsingProcedure::profileWithoutScepAddressIsNoProfile_data()
{
    QTest::addColumn<ProfileRecord>("profile");
    QTest::addColumn<QString>("shown");
    // An XHTML error page reads as a document with none of the profile's keys.
    QTest::newRow("a page that is no profile") << ProfileRecord{{"Keysize", "2048"}} << CVLocalizedString("profile_unusable");
    // A profile that says it has no SCEP settings gets a different text from a document without
    // that key, so the user can tell a wrong setting from a wrong page.
    QTest::newRow("no enrollment settings") << ProfileRecord{{"HasSCEPProfile", "false"}}
                                            << CVLocalizedString("registration_setting_invalid");
}

void TestStartUsingProcedure::profileWithoutScepAddressIsNoProfile()
{
    QFETCH(ProfileRecord, profile);
    store(application());
    const QVariantMap before = entries();
    start(application());
    NotificationRecorder recorder;

    NotificationCenter::defaultCenter().post(kNotificationParserDidEnd, profile);
    // Gives queued work the chance to run, so that a late second failure or a CA request would be
    // seen by the checks below.
    settle();

    QCOMPARE(m_failures.size(), 1);
    QTEST(m_failures.first(), "shown");
    QVERIFY(m_procedure->isEnded());
    // No CA question went out, and the application may be taken up again as it was.
    QVERIFY(!recorder.names().contains(kGetCACertFailed));
    QCOMPARE(entries(), before);
}

void TestStartUsingProcedure::stackCommandsWaitForTheRunToEnd()
{
    QVERIFY(!StartUsingProcedure::isAnyRunning());
    int ran = 0;
    // With no run in progress the command is carried out at once, inside the call, which is why
    // the count is compared without settle().
    StartUsingProcedure::afterRunning(this, [&ran] { ++ran; });
    QCOMPARE(ran, 1);

    store(application());
    start(application());
    QVERIFY(StartUsingProcedure::isAnyRunning());
    auto gone = std::make_unique<QObject>();
    StartUsingProcedure::afterRunning(this, [&ran] { ++ran; });
    // Its context object is destroyed while the command still waits, so it must be dropped. Adding
    // 100 instead of 1 makes it plain in the count if it ran after all.
    StartUsingProcedure::afterRunning(gone.get(), [&ran] { ran += 100; });
    gone.reset();
    settle();
    QCOMPARE(ran, 1);

    // A run whose screen went before it ended deletes itself once it has: after its records.
    QPointer<StartUsingProcedure> orphan = m_procedure.release();
    // After release() no smart pointer owns the procedure. It has to delete itself, and the
    // QPointer turns null once it has.
    orphan->deleteWhenEnded();
    NotificationCenter::defaultCenter().post(kNetworkFailed, {{"message", "Connection lost"}});
    QCOMPARE(m_failures, QStringList{"Connection lost"});
    QVERIFY(!StartUsingProcedure::isAnyRunning());
    settle();
    // Outside an event loop, a general sendPostedEvents() leaves deferred deletions in the queue,
    // so they are asked for by type.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(orphan.isNull());
    // One command ran before the run and one after it; the command of the destroyed context never
    // did.
    QCOMPARE(ran, 2);

    // A procedure that goes without ending (its screen never began it) holds nothing up.
    start(application());
    StartUsingProcedure::afterRunning(this, [&ran] { ++ran; });
    m_procedure.reset();
    settle();
    QCOMPARE(ran, 3);
}

// Creates a QCoreApplication, which posted events and deferred deletion rely on, but no GUI.
QTEST_GUILESS_MAIN(TestStartUsingProcedure)
#include "tst_startusingprocedure.moc"
