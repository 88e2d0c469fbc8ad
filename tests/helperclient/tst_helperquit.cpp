#include "enroll/CVImportX509Certificate.h"
#include "helperclient/CVHelper.h"

#include "SilentHelper.h"
#include "TestCertificates.h"
#include "TestHome.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

// Quitting while an import into the System keystore waits for the helper. Once the application
// has been told to quit its event loops stop for good, so this runs in a program of its own.

class TestHelperQuit : public QObject
{
    Q_OBJECT

private slots:
    void quitEndsTheWaitingImport()
    {
        TestHome home;
        auto owned = std::make_unique<SilentHelper>();
        SilentHelper *backend = owned.get();
        CVHelper *helper = CVHelper::helperCenter();
        helper->setBackend(std::move(owned));

        const TestCertificates::Key key = TestCertificates::makeKey();
        const TestCertificates::Cert cert =
            TestCertificates::makeCertificate("Quitter", key.get(), nullptr, key.get(), false);
        QTimer::singleShot(100, qApp, [] { QCoreApplication::exit(0); });

        // Before, the import waited in one-second slices that returned at once after the quit and
        // spun for ever.
        QCOMPARE(CVImportX509Certificate::importX509CertificateToSystem(cert.get(), key.get(), "Quitter"), -1);
        QCOMPARE(helper->status(), CVHelper::kConnectionInterrupted);
        QCOMPARE(backend->held.size(), 1);
        backend->held.first()(CVHelperBackend::Reply::success()); // too late: nothing changes
        QCOMPARE(helper->status(), CVHelper::kConnectionInterrupted);

        // The installation waits without a time limit for the administrator, but not past the quit.
        QCOMPARE(helper->installHelperToolAction(), CVHelper::kConnectionInterrupted);
        QCOMPARE(backend->held.size(), 2);
        helper->setBackend(nullptr);
    }
};

QTEST_GUILESS_MAIN(TestHelperQuit)
#include "tst_helperquit.moc"
