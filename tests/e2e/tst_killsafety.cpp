#include "notify/PendingNotificationStore.h"
#include "notify/UserNotificationCenter.h"
#include "records/CorvaneKeychain.h"

#include "TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>

#include <csignal>
#include <cstdio>

// A process killed in the middle of writing the registry or the pending-reminder file leaves each
// of them whole: after the kill it holds either what was there before the write or what the
// write put there, never a mixture, a truncation or nothing. The test runs this same program as
// the writer (CORVANE_KILL_WRITER set) and kills it at random moments.

namespace {

const QString kServer = QStringLiteral("https://kill.test");
const QString kUser = QStringLiteral("writer");

QList<NotificationRequest> remindersOfRound(int round)
{
    QList<NotificationRequest> requests;
    for (int i = 0; i <= round % 7; ++i) {
        NotificationRequest request;
        request.identifier = QStringLiteral("round-%1-%2").arg(round).arg(i);
        request.content.title = QStringLiteral("Certificate %1").arg(round);
        request.content.userInfo.insert(QStringLiteral("round"), round);
        request.trigger = {2030, 1 + round % 12, 1 + round % 28, 9, 0, 0};
        requests.append(request);
    }
    return requests;
}

// The writer: round after round, the registry and then the reminders, each announced on standard
// output once its write has returned.
int writeUntilKilled()
{
    const PendingNotificationStore store(UserNotificationCenter::pendingRequestsPath());
    for (int round = 1;; ++round) {
        StatusRecord record{{QStringLiteral("Round"), round}};
        if (CorvaneKeychain::setStatusDictionary(kServer, kUser, CorvaneKeychain::kStatusWaitingApproval, QString(),
                                                 record)
            != 0)
            return 2;
        std::printf("r %d\n", round);
        std::fflush(stdout);
        if (store.save(remindersOfRound(round)))
            return 3;
        std::printf("p %d\n", round);
        std::fflush(stdout);
    }
}

// The round the registry holds: 0 before the first write, -1 when it cannot be read.
int registryRound()
{
    const std::optional<QVariantMap> dictionary = CorvaneKeychain::getStatusDictionary();
    if (!dictionary)
        return QFileInfo::exists(QDir(qEnvironmentVariable("CORVANE_HOME")).filePath(QStringLiteral("Keychains")))
                   ? -1
                   : 0;
    if (dictionary->size() != 1)
        return -1;
    return dictionary->first().toMap().value(QStringLiteral("Round"), -1).toInt();
}

// The round the reminder file holds: 0 before the first write, -1 when it is not one the writer
// wrote.
int pendingRound()
{
    QFile file(UserNotificationCenter::pendingRequestsPath());
    if (!file.exists())
        return 0;
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const PendingNotificationStore::Decoded decoded = PendingNotificationStore::decode(file.readAll());
    if (decoded.verdict != PendingNotificationStore::Verdict::Whole || decoded.requests.isEmpty())
        return -1;
    const int round = decoded.requests.first().content.userInfo.value(QStringLiteral("round")).toInt();
    return PendingNotificationStore::encode(decoded.requests) == PendingNotificationStore::encode(remindersOfRound(round))
               ? round
               : -1;
}

} // namespace

class TestKillSafety : public QObject
{
    Q_OBJECT

private slots:
    void killedWriterLeavesOldOrNew()
    {
        constexpr int kKills = 200;
        TestHome home;
        QRandomGenerator random(20261215);
        int killsInsideTheLoop = 0;
        int roundsWritten = 0;
        for (int kill = 0; kill < kKills; ++kill) {
            QProcess writer;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("CORVANE_KILL_WRITER"), QStringLiteral("1"));
            environment.insert(QStringLiteral("CORVANE_HOME"), home.path());
            writer.setProcessEnvironment(environment);
            writer.setProcessChannelMode(QProcess::SeparateChannels);
            const int registryBefore = registryRound();
            const int pendingBefore = pendingRound();
            QVERIFY(registryBefore >= 0 && pendingBefore >= 0);

            writer.start(QCoreApplication::applicationFilePath(), {});
            QVERIFY(writer.waitForStarted(10000));
            // Most kills land in the write loop, some before the first write has ended.
            if (random.bounded(4) != 0)
                writer.waitForReadyRead(10000);
            QThread::usleep(random.bounded(20000));
            ::kill(pid_t(writer.processId()), SIGKILL);
            QVERIFY(writer.waitForFinished(10000));
            QCOMPARE(writer.exitStatus(), QProcess::CrashExit);

            int registryDone = 0; // the last round this writer finished, 0 for none
            int pendingDone = 0;
            for (const QByteArray &line : writer.readAllStandardOutput().split('\n')) {
                if (line.startsWith("r "))
                    registryDone = line.mid(2).toInt();
                else if (line.startsWith("p "))
                    pendingDone = line.mid(2).toInt();
            }
            if (registryDone > 0)
                ++killsInsideTheLoop;
            roundsWritten += registryDone;

            // Old: what was there before the write under way; new: what that write puts there.
            const auto oldOrNew = [](int now, int before, int done) {
                return done == 0 ? (now == before || now == 1) : (now == done || now == done + 1);
            };
            const int registryNow = registryRound();
            const int pendingNow = pendingRound();
            QVERIFY2(oldOrNew(registryNow, registryBefore, registryDone),
                     qPrintable(QStringLiteral("kill %1: registry at round %2 after round %3 was written")
                                    .arg(kill)
                                    .arg(registryNow)
                                    .arg(registryDone)));
            QVERIFY2(oldOrNew(pendingNow, pendingBefore, pendingDone),
                     qPrintable(QStringLiteral("kill %1: reminders at round %2 after round %3 was written")
                                    .arg(kill)
                                    .arg(pendingNow)
                                    .arg(pendingDone)));
        }
        qInfo("%d kills, %d of them after a finished write; %d rounds written", kKills, killsInsideTheLoop,
              roundsWritten);
        QVERIFY(killsInsideTheLoop > kKills / 2);
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("CORVANE_KILL_WRITER"))
        return writeUntilKilled();
    TestKillSafety test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_killsafety.moc"
