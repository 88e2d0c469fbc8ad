/*
 * Checks which status numbers CVHelper makes of its backend's replies, and how it closes the
 * commands still open when the connection ends. One backend answers from a pool thread, so the
 * results are awaited before they are compared; the other holds its reply handlers until the test
 * calls them. Both tests work on the one object helperCenter() returns, so each sets its own
 * backend first and puts null back at the end.
 */
#include "helperclient/CVHelper.h"
#include "platform/WorkerPool.h"

#include "SilentHelper.h"

#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

// Lets a Reply be stored as a column of the test's data table and fetched again by type.
Q_DECLARE_METATYPE(CVHelperBackend::Reply)

namespace {

// Answers every command the same way, from a thread of its own as a real connection would.
class ScriptedHelper : public CVHelperBackend
{
public:
    explicit ScriptedHelper(Reply reply)
        : m_reply(std::move(reply))
    {
    }
    void installCertToSystemKeychain(const QByteArray &, const QString &, ReplyHandler reply) override { answer(reply); }
    void installCACertToSystemKeychain(const QByteArray &, ReplyHandler reply) override { answer(reply); }
    void removeCertFromSystemKeychain(const QByteArray &, ReplyHandler reply) override { answer(reply); }

private:
    // The job captures copies of the handler and of the reply, not this object, so it can still
    // run after the helper has been given another backend.
    void answer(const ReplyHandler &reply)
    {
        WorkerPool::start(*QThreadPool::globalInstance(), [reply, answer = m_reply] { reply(answer); });
    }
    Reply m_reply;
};


} // namespace

class TestCVHelper : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The default transport finds no broker to start.
        qputenv("CORVANE_XPCSERVICE", "/nonexistent/cvxpcservice");
    }

    void status_data()
    {
        using Reply = CVHelperBackend::Reply;
        QTest::addColumn<bool>("scripted");
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<int>("identityStatus"); // install and removal
        QTest::addColumn<int>("caStatus");

        // The Reply in this row is only a filler: with scripted false no ScriptedHelper is made,
        // and the status has to come from the default transport.
        QTest::newRow("no broker") << false << Reply() << CVHelper::kConnectionInvalid
                                             << CVHelper::kConnectionInvalid;
        QTest::newRow("success") << true << Reply::success() << 0 << 0;
        QTest::newRow("failure text") << true << Reply::failure("Authorization denied") << 1 << 1;
        // The one row where the commands differ: the same failure text gives 1 for the identity
        // commands and 2 for the CA command.
        QTest::newRow("already present") << true << Reply::failure("errSecDuplicateItem") << 1 << 2;
        // The code given to unreachable() comes through as the status, here 61, where a failure
        // with a text gives 1 or 2.
        QTest::newRow("connection error") << true << Reply::unreachable(61, "Connection refused") << 61 << 61;
    }

    void status()
    {
        QFETCH(bool, scripted);
        QFETCH(CVHelperBackend::Reply, reply);
        QFETCH(int, identityStatus);
        QFETCH(int, caStatus);

        CVHelper *helper = CVHelper::helperCenter();
        helper->setBackend(scripted ? std::make_unique<ScriptedHelper>(reply) : nullptr);

        helper->installCertificateAction("archive", "passphrase");
        // The reply comes from another thread, so the status means nothing until the end flag is
        // set.
        QTRY_VERIFY(helper->isHelperToolConnectionEnd());
        QCOMPARE(helper->status(), identityStatus);

        // Starts at a number no row expects, so a completion that never ran can't pass for a
        // result.
        std::atomic<int> reported{-12345};
        helper->removeCertificateAction("certificate", [&reported](int status) { reported = status; });
        QTRY_VERIFY(helper->isHelperToolConnectionEnd());
        QTRY_COMPARE(reported.load(), identityStatus);
        QCOMPARE(helper->status(), identityStatus);

        // The CA command leaves the end flag alone and reports through its completion.
        std::atomic<bool> completed{false};
        helper->installCACertificateAction("ca", [&completed] { completed = true; });
        QVERIFY(helper->isHelperToolConnectionEnd());
        QTRY_VERIFY(completed.load());
        QCOMPARE(helper->status(), caStatus);
        helper->setBackend(nullptr);
    }

    // Whatever the helper is waiting for, the end of its connection ends every command still open,
    // with the interruption's code and text, once; a late answer changes nothing.
    void connectionEndEndsEveryOpenCommand()
    {
        CVHelper *helper = CVHelper::helperCenter();
        auto owned = std::make_unique<SilentHelper>();
        // The helper takes ownership below, so this pointer is good only until the backend is
        // replaced; the held handlers are used before that.
        SilentHelper *backend = owned.get();
        helper->setBackend(std::move(owned));
        QSignalSpy ended(helper, &CVHelper::commandEnded);

        int removal = -12345;
        helper->removeCertificateAction("certificate", [&removal](int status) { removal = status; });
        int caCompletions = 0;
        helper->installCACertificateAction("ca", [&caCompletions] { ++caCompletions; });
        helper->installCertificateAction("archive", "passphrase");
        // Neither timer can fire before an event loop runs, which waitForCommandEnd provides. The
        // 0 ms timer comes first, so the tool's installation is already waiting when the
        // connection ends at 50 ms.
        QTimer::singleShot(50, helper, [helper] { helper->connectionEnded("The connection was interrupted."); });
        int installTool = -1;
        // installHelperToolAction returns its status instead of taking a completion, so it is
        // started from inside the wait to be open along with the other three.
        QTimer::singleShot(0, helper, [helper, &installTool] { installTool = helper->installHelperToolAction(); });

        helper->waitForCommandEnd();
        QTRY_COMPARE(installTool, CVHelper::kConnectionInterrupted);
        QCOMPARE(helper->status(), CVHelper::kConnectionInterrupted);
        QCOMPARE(removal, CVHelper::kConnectionInterrupted);
        QCOMPARE(caCompletions, 1);
        QCOMPARE(ended.size(), 2); // the removal and the identity install

        // One handler each for the removal, the CA install, the identity install and the tool's
        // installation.
        QCOMPARE(backend->held.size(), 4);
        for (const auto &reply : std::as_const(backend->held))
            reply(CVHelperBackend::Reply::success());
        // Every command has now been answered with success, yet the numbers from before must
        // stand, and neither the completion count nor the signal count may grow.
        QCOMPARE(helper->status(), CVHelper::kConnectionInterrupted);
        QCOMPARE(removal, CVHelper::kConnectionInterrupted);
        QCOMPARE(caCompletions, 1);
        QCOMPARE(ended.size(), 2);
        helper->setBackend(nullptr);
    }
};

QTEST_GUILESS_MAIN(TestCVHelper)
#include "tst_cvhelper.moc"
