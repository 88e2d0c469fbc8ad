// What a renewal writes into the registry for the server's answers: its application is filed
// beside the certificate it renews, marked as a renewal, and no second entry of the user stays.

#include "workflows/OrbisvApplyRecords.h"

#include "platform/Clock.h"
#include "platform/Keystore.h"

#include "TestHome.h"

#include <QTest>

#include <memory>

namespace {

const QString kServer = "orbis.velmora.example:8443";
const QString kFingerprint = "0123456789ABCDEF0123456789ABCDEF01234567";

QVariantMap contact()
{
    return {{"httpsURL", kServer}, {"UserID", "alice"}, {"CertificateStore", "user"}, {"Email", "alice@velmora.example"},
            {"Reason", "Renewal"}};
}

// The installed certificate as the renewal wizard holds it.
StatusRecord certificate(const QString &status = CorvaneKeychain::kStatusUpdate)
{
    return {{"HostName", kServer}, {"UserID", "alice"}, {"KeyChain", "user"}, {"Status", status},
            {"kSHA1Attrs", kFingerprint}, {"kCNAttrs", "Alice"}, {"IsUpdate", "YES"}};
}

// An application of the same user filed without a fingerprint.
StatusRecord looseApplication(const QString &status)
{
    return {{"HostName", kServer}, {"UserID", "alice"}, {"KeyChain", "user"}, {"Status", status}};
}

void store(const StatusRecord &r)
{
    QCOMPARE(CorvaneKeychain::setStatusDictionary(r.value("HostName").toString(), r.value("UserID").toString(),
                                                  r.value("Status").toString(), r.value("kSHA1Attrs").toString(), r),
             0);
}

QVariantMap entries()
{
    return CorvaneKeychain::getStatusDictionary().value_or(QVariantMap{{"<unreadable>", true}});
}

// The renewal wizard's records for the server's answer to its log-on or application.
void recordAnswer(const QString &answer, const StatusRecord &dataContext)
{
    if (answer == "auto")
        OrbisvApplyRecords::recordAutoApproval(dataContext, contact(), {{"Challenge", "c"}}, ApplyKind::Renewal);
    else if (answer == "submitted")
        OrbisvApplyRecords::recordSubmittedApplication(dataContext, contact(), ApplyKind::Renewal);
    else
        OrbisvApplyRecords::recordAcceptedApplication(dataContext, contact(), ApplyKind::Renewal);
}

QString withFingerprint() { return CorvaneKeychain::makeStatusKey(kServer, "alice", kFingerprint); }
QString withoutFingerprint() { return CorvaneKeychain::makeStatusKey(kServer, "alice", QString()); }

} // namespace

class TestUpdateCertificateRecords : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;

private slots:
    void init()
    {
        m_home = std::make_unique<TestHome>();
        Keystore::setSystemRoot(m_home->path() + "/system-keychain");
        Clock::setNow(QDateTime(QDate(2026, 6, 1), QTime(12, 0)));
    }
    void cleanup()
    {
        Clock::reset();
        m_home.reset();
    }

    void autoApprovalKeepsTheWaitingRenewal()
    {
        StatusRecord waiting = certificate(CorvaneKeychain::kStatusWaitingApproval);
        waiting.remove("IsUpdate");
        waiting.insert("KeyChain", "system");
        store(waiting);
        const QVariantMap before = entries();
        const StatusRecord renewal = OrbisvApplyRecords::recordAutoApproval(certificate(), contact(), {{"Challenge", "c"}},
                                                                            ApplyKind::Renewal);
        // The waiting renewal goes on as it is stored, whatever its store, marked; nothing is
        // written.
        QCOMPARE(renewal.value("Status").toString(), CorvaneKeychain::kStatusWaitingApproval);
        QCOMPARE(renewal.value("KeyChain").toString(), QStringLiteral("system"));
        QCOMPARE(renewal.value("IsUpdate").toString(), QStringLiteral("YES"));
        QCOMPARE(entries(), before);
    }

    void newWaitingRenewalReplacesTheLooseApplication_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("auto-approval") << "auto";
        QTest::newRow("application held by the server") << "submitted";
        QTest::newRow("application accepted") << "accepted";
    }
    void newWaitingRenewalReplacesTheLooseApplication()
    {
        QFETCH(QString, answer);
        // No renewal waits yet: the application is written over the certificate's entry.
        store(certificate());
        store(looseApplication(CorvaneKeychain::kStatusWaitingApproval));
        QVERIFY(entries().contains(withoutFingerprint()));
        recordAnswer(answer, certificate());
        const QVariantMap after = entries();
        QCOMPARE(after.size(), 1);
        const StatusRecord waiting = after.value(withFingerprint()).toMap();
        QCOMPARE(waiting.value("Status").toString(), CorvaneKeychain::kStatusWaitingApproval);
        QCOMPARE(waiting.value("IsUpdate").toString(), QStringLiteral("YES"));
        QCOMPARE(waiting.value("kSHA1Attrs").toString(), kFingerprint);
        QCOMPARE(waiting.value("Email").toString(), QStringLiteral("alice@velmora.example"));
    }

    void localCertificateGoesUnderTheServer_data() { newWaitingRenewalReplacesTheLooseApplication_data(); }
    void localCertificateGoesUnderTheServer()
    {
        QFETCH(QString, answer);
        // Known only on this device, named by a link whose server the wizard talks to.
        const StatusRecord local{{"HostName", "local"}, {"UserID", "Alice"}, {"KeyChain", "user"},
                                 {"Status", CorvaneKeychain::kStatusInstalled}, {"kSHA1Attrs", kFingerprint},
                                 {"IsUpdate", "YES"}};
        store(local);
        recordAnswer(answer, local);
        // One entry for the certificate: the renewal, filed under the server beside it.
        const QVariantMap after = entries();
        QCOMPARE(after.keys(), QStringList{withFingerprint()});
        const StatusRecord waiting = after.value(withFingerprint()).toMap();
        QCOMPARE(waiting.value("HostName").toString(), kServer);
        QCOMPARE(waiting.value("UserID").toString(), QStringLiteral("alice"));
        QCOMPARE(waiting.value("Status").toString(), CorvaneKeychain::kStatusWaitingApproval);
        QCOMPARE(waiting.value("IsUpdate").toString(), QStringLiteral("YES"));
    }

    void submittedRenewalKeepsTheWaitingOne()
    {
        store(certificate(CorvaneKeychain::kStatusWaitingApproval));
        const QVariantMap before = entries();
        OrbisvApplyRecords::recordSubmittedApplication(certificate(), contact(), ApplyKind::Renewal);
        QCOMPARE(entries(), before);
    }
};

QTEST_MAIN(TestUpdateCertificateRecords)
#include "tst_updatecertificaterecords.moc"
