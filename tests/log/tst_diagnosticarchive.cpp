#include "log/CVLogger.h"

#include "DiagnosticArchive.h"
#include "TestHome.h"
#include "platform/AppPaths.h"
#include "platform/CVUtil.h"
#include "platform/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTest>
#include <QThreadPool>

// The diagnostic archive through CVLogger::zipArchive with stand-in sources: what it holds, what
// is left of earlier runs, snapshots whose source has no answer, and the one announcement.

using DiagnosticArchive::Receiver;

namespace {

const QByteArray kPendingList =
    "[\n    {\n        \"CertSha1\": \"0123456789ABCDEF0123456789ABCDEF01234567\"\n    }\n]\n";
const QString kCertificates = QStringLiteral("[\n    {\n        \"CN\": \"Laptop\"\n    }\n]\n");
const QString kLoginAPID = QStringLiteral("0a1b2c3d4e5f60718293a4b5c6d7e8f901234567");
const QString kSystemAPID = QStringLiteral("fedcba9876543210fedcba9876543210fedcba98");
const QDateTime kMoment(QDate(2024, 3, 5), QTime(14, 7, 9));

// The sources of a healthy application; the pending reminders are answered from another thread,
// as the notification centre does.
DiagnosticSources standIns()
{
    DiagnosticSources sources;
    sources.getAllNotificationData = [](DiagnosticSources::NotificationListHandler handler) {
        QThreadPool::globalInstance()->start([handler] { handler(kPendingList); });
    };
    sources.getListCertificate = [] { return std::optional<QString>(kCertificates); };
    sources.getLoginAPID = [] { return std::optional<QString>(kLoginAPID); };
    sources.getSystemAPID = [] { return std::optional<QString>(kSystemAPID); };
    return sources;
}

bool writeFile(const QString &path, const QByteArray &bytes, const QDateTime &modified = {})
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
        return false;
    return !modified.isValid() || file.setFileTime(modified, QFileDevice::FileModificationTime);
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

QStringList outputNames()
{
    QStringList names;
    for (const QString &path : CVLogger::logCenter()->outputFiles())
        names.append(QFileInfo(path).fileName());
    return sorted(names);
}

QString archivePathAt(const QDateTime &moment)
{
    return CVLogger::activityLogZipDirPath() + QStringLiteral("/vcv_mac") + CVUtil::getFullVersionString()
           + QStringLiteral("_diag_") + moment.toString(QStringLiteral("yyyyMMddHHmmss")) + QStringLiteral(".zip");
}

} // namespace

class TestDiagnosticArchive : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void archiveHoldsLogsAndSnapshots();
    void twoRunsLeaveOnlyTheSecond();
    void snapshotsWithoutAnswer_data();
    void snapshotsWithoutAnswer();
    void archiveThatCannotBeWrittenIsStillAnnounced();
};

void TestDiagnosticArchive::initTestCase()
{
    QVERIFY2(QFileInfo(DiagnosticArchive::kUnzip).isExecutable(), "unzip is needed to read the archives");
    CVLogger::setConsoleSink([](const QString &) {});
    CVLogger::logCenter();
}

void TestDiagnosticArchive::cleanup()
{
    QThreadPool::globalInstance()->waitForDone();
    Clock::reset();
}

void TestDiagnosticArchive::cleanupTestCase()
{
    CVLogger::setConsoleSink(nullptr);
}

void TestDiagnosticArchive::archiveHoldsLogsAndSnapshots()
{
    TestHome home;
    Clock::setNow(kMoment);
    CVLogger *log = CVLogger::logCenter();
    const QString logDir = CVLogger::activityLogDirPath();
    QVERIFY(AppPaths::makePrivateDirectory(logDir));
    const QString older = QStringLiteral("vcv_mac1001_20240301.log");
    QVERIFY(writeFile(logDir + QLatin1Char('/') + older, "older day\n", kMoment.addDays(-4)));
    // Neither a folder nor a link belongs in the archive; the link's target could be any file.
    QVERIFY(QDir().mkpath(logDir + QStringLiteral("/folder")));
    QVERIFY(writeFile(home.path() + QStringLiteral("/elsewhere.pem"), "-----BEGIN PRIVATE KEY-----\n"));
    QVERIFY(QFile::link(home.path() + QStringLiteral("/elsewhere.pem"), logDir + QStringLiteral("/linked.log")));
    log->logNotification("journal line");
    // Not yet written by the writer thread: the archive writes what is queued before it reads.
    log->info("Diag: Create Diagnostics Snapshot");

    Receiver receiver;
    log->zipArchive(&receiver, standIns());

    const QString zip = archivePathAt(kMoment);
    QCOMPARE(receiver.paths(), QStringList{zip});
    QVERIFY(receiver.threads().constFirst() != QThread::currentThread()); // the answering thread
    QCOMPARE(QFile::permissions(zip) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    const QStringList names = DiagnosticArchive::entryNames(zip);
    QCOMPARE(sorted(names), sorted({older, CVLogger::activityLogFileName(), QStringLiteral("notification.log"),
                                    QStringLiteral("info.txt"), QStringLiteral("notification.txt"),
                                    QStringLiteral("certificate.txt")}));
    QCOMPARE(names.mid(names.size() - 3), (QStringList{"info.txt", "notification.txt", "certificate.txt"}));
    QCOMPARE(DiagnosticArchive::methods(zip), QStringList(names.size(), QStringLiteral("Defl:N")));

    QVERIFY(DiagnosticArchive::entry(zip, CVLogger::activityLogFileName())
                .endsWith(" [INFO] Diag: Create Diagnostics Snapshot\n"));
    QCOMPARE(DiagnosticArchive::entry(zip, older), QByteArray("older day\n"));
    QCOMPARE(DiagnosticArchive::entry(zip, "notification.log"), QByteArray("journal line\n"));
    QCOMPARE(DiagnosticArchive::entry(zip, "notification.txt"), kPendingList);
    QCOMPARE(DiagnosticArchive::entry(zip, "certificate.txt"), kCertificates.toUtf8());
    const QList<QByteArray> info = DiagnosticArchive::entry(zip, "info.txt").split('\n');
    QCOMPARE(info.size(), 11); // ten lines and the empty text after the last line feed
    QCOMPARE(info.at(1), "APID(User): " + kLoginAPID.toUtf8());
    QCOMPARE(info.at(2), "APID(System): " + kSystemAPID.toUtf8());
    QCOMPARE(info.at(3), QByteArray("System Time: 2024/03/05 14:07:09"));
}

void TestDiagnosticArchive::twoRunsLeaveOnlyTheSecond()
{
    TestHome home;
    Clock::setNow(kMoment);
    CVLogger *log = CVLogger::logCenter();
    log->info("first");
    Receiver receiver;
    log->zipArchive(&receiver, standIns());
    Clock::advance(61 * 1000);
    QVERIFY(writeFile(CVLogger::activityLogZipDirPath() + QStringLiteral("/stray.txt"), "left by hand"));
    log->zipArchive(&receiver, standIns());

    const QString second = archivePathAt(kMoment.addSecs(61));
    QCOMPARE(receiver.paths(), (QStringList{archivePathAt(kMoment), second}));
    QCOMPARE(outputNames(), sorted({QStringLiteral("info.txt"), QStringLiteral("notification.txt"),
                                    QStringLiteral("certificate.txt"), QFileInfo(second).fileName()}));
}

void TestDiagnosticArchive::snapshotsWithoutAnswer_data()
{
    QTest::addColumn<QString>("pendingList"); // "twice", "never" or "none" (no source)
    QTest::addColumn<bool>("certificatesKnown");
    QTest::addColumn<QStringList>("snapshots");

    const QStringList all = {QStringLiteral("info.txt"), QStringLiteral("notification.txt"),
                             QStringLiteral("certificate.txt")};
    QTest::newRow("list answered twice") << "twice" << true << all;
    // Neither an unanswered list nor unreadable certificates may read as "none".
    QTest::newRow("list never answered") << "never" << true
                                         << QStringList{QStringLiteral("info.txt"), QStringLiteral("certificate.txt")};
    QTest::newRow("no list source") << "none" << true
                                    << QStringList{QStringLiteral("info.txt"), QStringLiteral("certificate.txt")};
    QTest::newRow("certificates unreadable")
        << "twice" << false << QStringList{QStringLiteral("info.txt"), QStringLiteral("notification.txt")};
}

void TestDiagnosticArchive::snapshotsWithoutAnswer()
{
    QFETCH(QString, pendingList);
    QFETCH(bool, certificatesKnown);
    QFETCH(QStringList, snapshots);

    TestHome home;
    Clock::setNow(kMoment);
    DiagnosticSources sources = standIns();
    sources.notificationAnswerTimeout = std::chrono::milliseconds(200);
    DiagnosticSources::NotificationListHandler kept;
    if (pendingList == "twice") {
        sources.getAllNotificationData = [](DiagnosticSources::NotificationListHandler handler) {
            handler(kPendingList);
            handler("[]");
        };
    } else if (pendingList == "never") {
        sources.getAllNotificationData = [&kept](DiagnosticSources::NotificationListHandler handler) {
            kept = std::move(handler);
        };
    } else {
        sources.getAllNotificationData = nullptr;
    }
    if (!certificatesKnown)
        sources.getListCertificate = [] { return std::optional<QString>(); };

    Receiver receiver;
    CVLogger::logCenter()->zipArchive(&receiver, sources);
    if (kept)
        kept(kPendingList); // an answer after the archive was made without it changes nothing

    const QString zip = archivePathAt(kMoment);
    QCOMPARE(receiver.paths(), QStringList{zip});
    QStringList names = DiagnosticArchive::entryNames(zip);
    names.removeIf([](const QString &name) { return name.endsWith(QLatin1String(".log")); });
    QCOMPARE(names, snapshots);
    QCOMPARE(outputNames(), sorted(snapshots + QStringList{QFileInfo(zip).fileName()}));
    if (snapshots.contains("notification.txt"))
        QCOMPARE(DiagnosticArchive::entry(zip, "notification.txt"), kPendingList);
}

void TestDiagnosticArchive::archiveThatCannotBeWrittenIsStillAnnounced()
{
    TestHome home;
    Clock::setNow(kMoment);
    // A file where the archive directory's parent should be: no snapshot and no zip can be made.
    QVERIFY(writeFile(AppPaths::libraryDirectory(), "not a folder"));

    Receiver receiver;
    CVLogger::logCenter()->zipArchive(&receiver, standIns());

    QCOMPARE(receiver.paths(), QStringList{archivePathAt(kMoment)});
    QVERIFY(!QFileInfo::exists(archivePathAt(kMoment)));
    QCOMPARE(QFileInfo(AppPaths::libraryDirectory()).size(), qint64(12));
}

QTEST_GUILESS_MAIN(TestDiagnosticArchive)
#include "tst_diagnosticarchive.moc"
