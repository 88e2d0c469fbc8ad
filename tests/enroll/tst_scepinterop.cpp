// Enrollment against Debian's scepserver: another party's reading of the protocol, so these catch
// what our own encoder and decoder would agree on wrongly.

#include "ActivityLogLines.h"
#include "ScepServerProcess.h"
#include "TestHome.h"

#include "enroll/CVRequestSCEP.h"
#include "platform/Keystore.h"
#include "platform/NotificationCenter.h"
#include "platform/OpenSslHandles.h"
#include "shell/CVAppDelegate.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

#include <openssl/pem.h>

#include <memory>

namespace {

const QStringList kOutcomes{kSucessfulImportCerticate, kFailedImportCertificate, kGetCACertFailed, kNetworkFailed,
                            kFailed};

struct Outcome
{
    QStringList names;     // every outcome notification, in order
    QStringList messages;  // their "message" texts
    bool released = false; // the client let go of itself afterwards
};

// Runs one enrollment to its end and reports every outcome it posted. The caller's reference is
// dropped at once, as the screens do, so the client has to keep itself alive.
Outcome enroll(const QString &url, const QString &commonName, const QByteArray &challenge, qint64 keySize)
{
    Outcome outcome;
    QObject owner;
    std::weak_ptr<CVRequestSCEP> weak;
    {
        auto client = std::make_shared<CVRequestSCEP>();
        weak = client;
        for (const QString &name : kOutcomes) {
            NotificationCenter::defaultCenter().addObserver(
                &owner, name,
                [&outcome](const Notification &n) {
                    outcome.names << n.name;
                    outcome.messages << n.userInfo.value(QStringLiteral("message")).toString();
                },
                client.get());
        }
        client->requestCertificateWithSubjectArray(url, {{{"CN", commonName}}, {{"O", "Velmora"}}},
                                                   challenge.constData(), keySize, false);
    }
    // A 4096-bit key takes seconds, more under the sanitizers.
    if (!QTest::qWaitFor([&] { return !outcome.names.isEmpty(); }, 60000))
        return outcome;
    // A second outcome would follow from the event loop, not from inside the first post.
    QTest::qWait(100);
    outcome.released = QTest::qWaitFor([&] { return weak.expired(); }, 5000);
    return outcome;
}

OpenSsl::Certificate certificateFromDer(const QByteArray &der)
{
    const auto *cursor = reinterpret_cast<const unsigned char *>(der.constData());
    return OpenSsl::Certificate(d2i_X509(nullptr, &cursor, der.size()));
}

OpenSsl::Key keyFromPem(const QByteArray &pem)
{
    OpenSsl::Bio bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    return OpenSsl::Key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

QString commonNameOf(X509 *certificate)
{
    char text[256] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, text, sizeof text);
    return QString::fromUtf8(text);
}

} // namespace

class TestScepInterop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!ScepServerProcess::available())
            QSKIP("scepserver is not installed (Debian package scep)");
        m_server = std::make_unique<ScepServerProcess>();
        QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
    }
    void cleanupTestCase() { m_server.reset(); }

    void init()
    {
        m_home = std::make_unique<TestHome>();
        m_delegate = std::make_unique<CVAppDelegate>();
        CVAppDelegate::setApplicationDelegate(m_delegate.get());
    }
    void cleanup()
    {
        CVAppDelegate::setApplicationDelegate(nullptr);
        m_delegate.reset();
        m_home.reset();
        if (QTest::currentTestFailed() && m_server)
            qWarning("scepserver log:\n%s", m_server->log().constData());
    }

    void enrollsAndInstallsIdentity_data();
    void enrollsAndInstallsIdentity();
    void wrongChallengeInstallsNothing();
    void postChosenFromCapabilities();

private:
    std::unique_ptr<ScepServerProcess> m_server;
    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<CVAppDelegate> m_delegate;
};

void TestScepInterop::enrollsAndInstallsIdentity_data()
{
    QTest::addColumn<qint64>("keySize");
    QTest::addColumn<QString>("commonName");

    QTest::newRow("1024-bit key") << qint64(1024) << "Interop Alice 1024";
    QTest::newRow("2048-bit key") << qint64(2048) << "Interop Bob 2048";
    QTest::newRow("4096-bit key") << qint64(4096) << "Interop Carol 4096";
}

void TestScepInterop::enrollsAndInstallsIdentity()
{
    QFETCH(qint64, keySize);
    QFETCH(QString, commonName);

    const Outcome outcome = enroll(m_server->url(), commonName, m_server->challenge().toUtf8(), keySize);
    QCOMPARE(outcome.names, QStringList{kSucessfulImportCerticate});
    QCOMPARE(outcome.messages, QStringList{"Succeed import certificate."});
    QVERIFY(outcome.released);

    const QList<KeystoreIdentity> identities = Keystore::login().identities();
    QCOMPARE(identities.size(), 1);
    KeystoreIdentity identity;
    QCOMPARE(Keystore::login().findIdentityByLabel("Velmora Corvane " + commonName, &identity),
             Keystore::errSecSuccess);

    const OpenSsl::Certificate certificate = certificateFromDer(identity.certificate);
    QVERIFY(certificate);
    const OpenSsl::Key key = keyFromPem(identity.privateKey);
    QVERIFY(key);
    QCOMPARE(EVP_PKEY_get_bits(key.get()), int(keySize));
    QCOMPARE(EVP_PKEY_eq(X509_get0_pubkey(certificate.get()), key.get()), 1);
    QCOMPARE(commonNameOf(certificate.get()), commonName);

    // Issued by the depot's CA: named by it and signed with its key.
    X509 *ca = m_server->caCertificate();
    QCOMPARE(X509_check_issued(ca, certificate.get()), X509_V_OK);
    QCOMPARE(X509_verify(certificate.get(), X509_get0_pubkey(ca)), 1);

    QVERIFY(m_delegate->installedCertificate());
    QCOMPARE(X509_cmp(m_delegate->installedCertificate(), certificate.get()), 0);
}

void TestScepInterop::wrongChallengeInstallsNothing()
{
    const Outcome outcome = enroll(m_server->url(), "Interop Mallory", "not-" + m_server->challenge().toUtf8(), 1024);
    QCOMPARE(outcome.names, QStringList{kFailed});
    QCOMPARE(outcome.messages, QStringList{"Failed response certificate."});
    QVERIFY(outcome.released);
    QVERIFY(Keystore::login().identities().isEmpty());
    QVERIFY(!m_delegate->installedCertificate());
}

// scepserver lists POSTPKIOperation among its capabilities, so the PKIOperation goes by POST.
void TestScepInterop::postChosenFromCapabilities()
{
    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> caps(network.get(QNetworkRequest(QUrl(m_server->url() + "?operation=GetCACaps"))));
    QVERIFY(QTest::qWaitFor([&] { return caps->isFinished(); }, 10000));
    const QList<QByteArray> offered = caps->readAll().split('\n');
    QVERIFY2(offered.contains("POSTPKIOperation"), offered.join(' ').constData());

    const ActivityLogLines log({QStringLiteral("] SCEP PKIOperation by ")});
    const Outcome outcome = enroll(m_server->url(), "Interop Dave POST", m_server->challenge().toUtf8(), 1024);
    QCOMPARE(outcome.names, QStringList{kSucessfulImportCerticate});
    QCOMPARE(log.lines(), QStringList{"[INFO] SCEP PKIOperation by POST"});
    QCOMPARE(Keystore::login().identities().size(), 1);
}

QTEST_GUILESS_MAIN(TestScepInterop)
#include "tst_scepinterop.moc"
