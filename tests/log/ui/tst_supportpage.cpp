// The support page of the real preferences window, opened by the main window's Info item: its
// texts, the policy and the acknowledgements in the desktop's viewers, and the diagnostic archive
// made on a worker thread while the page's indicator turns, then saved where the (answered) save
// dialog says, read back with unzip. A save that cannot be written is logged, said in an alert and
// leaves nothing behind; that case runs as an unprivileged user, since root may write anywhere.

#include "ActivityLogLines.h"
#include "DiagnosticArchive.h"
#include "TestHome.h"
#include "ThrowawayUser.h"
#include "shell/ui/MainWindowFixture.h"

#include "controls/CVBusyIndicator.h"
#include "log/CVLogger.h"
#include "log/ui/SupportScreens.h"
#include "log/ui/SupportViewController.h"
#include "notify/DiagnosticArchiveSources.h"
#include "platform/AppInfo.h"
#include "platform/AppPaths.h"
#include "shell/AlertSeam.h"
#include "shell/ui/CVSavePanel.h"
#include "shell/ui/PreferenceScreens.h"
#include "shell/ui/SettingWindowController.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const kUnwritableTarget = "CORVANE_TEST_UNWRITABLE_TARGET";
const QString kNotice = QStringLiteral(
    "Diagnostic information that you send includes information of your devices and usage situation of the application. "
    "We do not use those information for identifying users. We use the diagnostic information to improve stability of "
    "our applications and the quality of our services. All of the information is used on the basis of our Privacy "
    "Policy.");
const QString kSaveFailed = QStringLiteral("The diagnostic information could not be saved");

// The page's formats, as the string tables give them.
class SupportTexts : public QTranslator
{
public:
    QString translate(const char *, const char *source, const char *, int) const override
    {
        if (qstrcmp(source, "Version Format") == 0)
            return QStringLiteral("Version %@");
        if (qstrcmp(source, "Copyright") == 0)
            return QStringLiteral("\u00A9 Velmora");
        return {};
    }
    bool isEmpty() const override { return false; }
};

// Stands in for the desktop's viewers: the URLs it was asked to open.
class Opener : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

// The application's sources with the pending reminders held back until the test answers them,
// from the main thread: an archive that waited on the main thread would never get its answer.
struct HeldReminders
{
    DiagnosticSources sources()
    {
        DiagnosticSources held = DiagnosticArchiveSources::application();
        held.getAllNotificationData = [this](DiagnosticSources::NotificationListHandler handler) {
            QMetaObject::invokeMethod(
                qApp, [this, handler] { waiting = handler; }, Qt::QueuedConnection);
        };
        return held;
    }
    void answer()
    {
        DiagnosticSources::NotificationListHandler handler = std::exchange(waiting, nullptr);
        handler("[]");
    }
    DiagnosticSources::NotificationListHandler waiting;
};

QStringList alertTitles()
{
    QStringList titles;
    for (const AlertRequest &alert : AlertSeam::shownAlerts())
        titles << alert.messageText;
    return titles;
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

} // namespace

class TestSupportPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void infoOpensThePageWithVersionAndCopyright();
    void policyAndAcknowledgementsOpenInTheirViewers();
    void cancellingTheNoticeMakesNoArchive();
    void archiveIsMadeWhileTheWindowTurnsAndSaved_data();
    void archiveIsMadeWhileTheWindowTurnsAndSaved();
    void archiveThatCouldNotBeMadeIsNotSaved();
    void closedPageIsLeftAloneByALateArchive();
    void unwritableFolderKeepsWhatItHeld_data();
    void unwritableFolderKeepsWhatItHeld();
    void unwritableFolderClient();

private:
    SupportViewController *openPage();
    // The notice answered with OK and the archive under way, with its reminders held.
    void startArchive(SupportViewController *page, HeldReminders &held);

    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<MainWindowFixture> m_fixture;
    std::unique_ptr<QTemporaryDir> m_saveDir;
};

void TestSupportPage::initTestCase()
{
    CVLogger::setConsoleSink([](const QString &) {});
}

void TestSupportPage::init()
{
    if (qEnvironmentVariableIsSet(kUnwritableTarget))
        return; // the client's half runs without a main window
    m_home = std::make_unique<TestHome>();
    m_saveDir = std::make_unique<QTemporaryDir>();
    AlertSeam::reset();
    CVSavePanel::reset();
    CVNavigationController::setTransitionDuration(0);
    PreferenceScreens::registerAll();
    SupportScreens::registerAll();
    m_fixture = std::make_unique<MainWindowFixture>();
    QVERIFY(QTest::qWaitForWindowExposed(m_fixture->controller->window()));
    // The archive lists the journal only once it exists.
    CVLogger::logCenter()->logNotification("Add Notification: test");
}

void TestSupportPage::cleanup()
{
    m_fixture.reset();
    MainWindowController::setSettingWindowMaker({});
    for (const char *name : {"SupportViewController", "APIDViewController", "APIDMenuViewController"})
        CVViewControllerRegistry::unregisterClass(QString::fromLatin1(name));
    AlertSeam::reset();
    CVSavePanel::reset();
    m_saveDir.reset();
    m_home.reset();
}

SupportViewController *TestSupportPage::openPage()
{
    m_fixture->controller->infoAction()->trigger();
    auto *setting = dynamic_cast<SettingWindowController *>(m_fixture->controller->setting());
    if (!setting || !QTest::qWaitForWindowExposed(setting->window()))
        return nullptr;
    auto *page = qobject_cast<SupportViewController *>(setting->supportViewController());
    return page && setting->currentView() == page ? page : nullptr;
}

void TestSupportPage::startArchive(SupportViewController *page, HeldReminders &held)
{
    page->setArchiveSources(held.sources());
    AlertSeam::answerNext(kAlertFirstButtonReturn);
    QTest::mouseClick(page->createDiagButton(), Qt::LeftButton);
    QTRY_COMPARE(AlertSeam::shownAlerts().size(), 1);
    const AlertRequest notice = AlertSeam::shownAlerts().first();
    QCOMPARE(notice.messageText, QString());
    QCOMPARE(notice.informativeText, kNotice);
    QCOMPARE(notice.buttonTitles, (QStringList{"OK", "cancel"}));
    QTRY_VERIFY(page->isArchiving());
    QVERIFY(!page->createDiagButton()->isEnabled());
    // The reminders are asked for from the archive's thread; the page turns meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(held.waiting, 10000);
    QVERIFY(page->progressIndicator()->isVisible());
    QVERIFY(page->progressIndicator()->isAnimating());
}

void TestSupportPage::infoOpensThePageWithVersionAndCopyright()
{
    SupportViewController *opened = openPage();
    QVERIFY(opened);
    QVERIFY(opened->createDiagButton()->isEnabled());
    QVERIFY(!opened->progressIndicator()->isVisible());

    SupportTexts texts;
    QCoreApplication::installTranslator(&texts);
    SupportViewController page;
    QCoreApplication::removeTranslator(&texts);
    QCOMPARE(page.versionTextField()->text(), "Version " + AppInfo::shortVersion());
    QCOMPARE(page.copyrightTextField()->text(), QStringLiteral("\u00A9 Velmora"));
    QCOMPARE(page.openPolicyButton()->text(), QStringLiteral("Privacy Policy"));
    QVERIFY(page.openPolicyButton()->font().underline());
}

void TestSupportPage::policyAndAcknowledgementsOpenInTheirViewers()
{
    Opener opener;
    for (const char *scheme : {"file", "https"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &opener, "open");
    SupportViewController *page = openPage();
    QVERIFY(page);
    QTest::mouseClick(page->openPolicyButton(), Qt::LeftButton);
    QTest::mouseClick(page->libraryButton(), Qt::LeftButton);
    for (const char *scheme : {"file", "https"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));

    QCOMPARE(opener.opened.size(), 2);
    QCOMPARE(opener.opened.at(0), QUrl(SupportViewController::kPrivacyPolicyURL));
    QVERIFY(opener.opened.at(1).isLocalFile());
    // The document names every library Corvane links and carries each licence's text.
    const QString document = QString::fromUtf8(contents(opener.opened.at(1).toLocalFile()));
    QVERIFY(document.startsWith("<!DOCTYPE html>"));
    for (const char *expected : {"Qt 6", "OpenSSL", "zlib", "minizip", "libplist", "GNU LESSER GENERAL PUBLIC LICENSE",
                                 "Version 3, 29 June 2007", "Version 2.1, February 1999", "GNU GENERAL PUBLIC LICENSE",
                                 "Apache License", "Permission is granted to anyone to use this software"})
        QVERIFY2(document.contains(QString::fromLatin1(expected)), expected);
    QVERIFY(AlertSeam::shownAlerts().isEmpty());
}

void TestSupportPage::cancellingTheNoticeMakesNoArchive()
{
    SupportViewController *page = openPage();
    QVERIFY(page);
    const ActivityLogLines log({"] Diag: "});
    AlertSeam::answerNext(kAlertSecondButtonReturn);
    QTest::mouseClick(page->createDiagButton(), Qt::LeftButton);
    QTRY_COMPARE(AlertSeam::shownAlerts().size(), 1);
    // Longer than the delay an OK starts the archive after.
    QTest::qWait(SupportViewController::kArchiveDelay + 200);
    QVERIFY(!page->isArchiving());
    QVERIFY(page->createDiagButton()->isEnabled());
    QVERIFY(!page->progressIndicator()->isVisible());
    QCOMPARE(log.lines(), QStringList());
    QVERIFY(CVSavePanel::shownPanels().isEmpty());
    QVERIFY(QDir(CVLogger::activityLogZipDirPath()).entryList(QDir::Files).isEmpty());
}

void TestSupportPage::archiveIsMadeWhileTheWindowTurnsAndSaved_data()
{
    QTest::addColumn<QString>("saveAs"); // empty: the dialog is cancelled
    QTest::addColumn<bool>("existing");  // a file is at that place already
    QTest::newRow("new file") << "diagnostics.zip" << false;
    QTest::newRow("over an existing file") << "diagnostics.zip" << true;
    QTest::newRow("cancelled") << QString() << false;
}

void TestSupportPage::archiveIsMadeWhileTheWindowTurnsAndSaved()
{
    QFETCH(QString, saveAs);
    QFETCH(bool, existing);
    const QString target = saveAs.isEmpty() ? QString() : m_saveDir->filePath(saveAs);
    if (existing) {
        QFile previous(target);
        QVERIFY(previous.open(QIODevice::WriteOnly));
        previous.write("an older archive");
    }
    CVSavePanel::answerNext(saveAs.isEmpty() ? std::nullopt : std::optional<QString>(target));
    SupportViewController *page = openPage();
    QVERIFY(page);
    const ActivityLogLines log({"] Diag: "});

    HeldReminders held;
    startArchive(page, held);
    if (QTest::currentTestFailed())
        return;
    held.answer();
    QTRY_COMPARE_WITH_TIMEOUT(CVSavePanel::shownPanels().size(), 1, 30000);
    QTRY_VERIFY(!page->isArchiving());
    QVERIFY(!page->progressIndicator()->isVisible());
    QVERIFY(page->createDiagButton()->isEnabled());

    // The dialog proposes the archive's own name and allows zip archives only.
    const QStringList archives = QDir(CVLogger::activityLogZipDirPath()).entryList({"*.zip"}, QDir::Files);
    QCOMPARE(archives.size(), 1);
    const QString archive = CVLogger::activityLogZipDirPath() + '/' + archives.first();
    const SavePanelRequest request = CVSavePanel::shownPanels().first();
    QCOMPARE(request.nameFieldStringValue, archives.first());
    QVERIFY(request.nameFieldStringValue.startsWith("vcv_mac"));
    QCOMPARE(request.allowedFileTypes, QStringList{"zip"});
    QVERIFY(request.canCreateDirectories);

    const QStringList expectedLog{"[INFO] Diag: Create Diagnostics Snapshot", "[INFO] Diag: Zip archiving successful",
                                  saveAs.isEmpty() ? "[INFO] Diag: Cancel" : "[INFO] Diag: Save"};
    QTRY_COMPARE(log.lines(), expectedLog);
    QVERIFY(AlertSeam::shownAlerts().size() == 1); // the notice alone
    if (saveAs.isEmpty()) {
        QCOMPARE(QDir(m_saveDir->path()).entryList(QDir::Files | QDir::Hidden), QStringList());
        return;
    }
    // The copy is the archive, whole, alone in its folder, owner-only.
    QCOMPARE(contents(target), contents(archive));
    QCOMPARE(QDir(m_saveDir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{saveAs});
    QCOMPARE(QFileInfo(target).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
             QFileDevice::Permissions());
    const QStringList names = DiagnosticArchive::entryNames(target);
    for (const QString &name :
         {CVLogger::activityLogFileName(), QStringLiteral("notification.log"), QStringLiteral("info.txt"),
          QStringLiteral("notification.txt"), QStringLiteral("certificate.txt")})
        QVERIFY2(names.contains(name), qPrintable(names.join(", ")));
    for (const QString &name : names)
        QVERIFY2(!name.contains('/'), qPrintable(name));
    QCOMPARE(DiagnosticArchive::entry(target, "notification.txt"), QByteArray("[]"));
    // The archive's log ends with the line that started it.
    QVERIFY(DiagnosticArchive::entry(target, CVLogger::activityLogFileName())
                .contains("[INFO] Diag: Create Diagnostics Snapshot"));
}

void TestSupportPage::archiveThatCouldNotBeMadeIsNotSaved()
{
    // A file where the archive folder belongs: the archive cannot be written, even by root.
    QVERIFY(QDir().mkpath(AppPaths::libraryDirectory()));
    QFile blocker(CVLogger::activityLogZipDirPath());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString target = m_saveDir->filePath("diagnostics.zip");
    CVSavePanel::answerNext(target);
    AlertSeam::answerNext(kAlertFirstButtonReturn); // the notice
    AlertSeam::answerNext(kAlertFirstButtonReturn); // the failure
    SupportViewController *page = openPage();
    QVERIFY(page);
    page->setArchiveSources(DiagnosticArchiveSources::application());
    const ActivityLogLines log({"] Diag: "});
    QTest::mouseClick(page->createDiagButton(), Qt::LeftButton);

    QTRY_COMPARE_WITH_TIMEOUT(AlertSeam::shownAlerts().size(), 2, 30000);
    QCOMPARE(alertTitles().last(), kSaveFailed);
    QCOMPARE(AlertSeam::shownAlerts().last().style, AlertRequest::Style::Critical);
    const QStringList lines = log.lines();
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(1), QStringLiteral("[INFO] Diag: Zip archiving successful"));
    QVERIFY2(lines.at(2).startsWith("[ERRR] Diag: Save Error: "), qPrintable(lines.at(2)));
    QVERIFY(AlertSeam::shownAlerts().last().informativeText.endsWith(
        lines.at(2).mid(QStringLiteral("[ERRR] Diag: Save Error: ").size())));
    QCOMPARE(QDir(m_saveDir->path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestSupportPage::closedPageIsLeftAloneByALateArchive()
{
    SupportViewController *page = openPage();
    QVERIFY(page);
    HeldReminders held;
    startArchive(page, held);
    if (QTest::currentTestFailed())
        return;
    QPointer<SupportViewController> gone(page);
    m_fixture.reset(); // the window, its preferences and the page
    QVERIFY(!gone);
    const ActivityLogLines log({"] Diag: "});
    held.answer();
    // The archive is made and announced to nobody: no dialog, no line of the page.
    QTRY_COMPARE_WITH_TIMEOUT(QDir(CVLogger::activityLogZipDirPath()).entryList({"*.zip"}, QDir::Files).size(), 1,
                              30000);
    QTest::qWait(200);
    QVERIFY(CVSavePanel::shownPanels().isEmpty());
    QCOMPARE(log.lines(), QStringList());
}

void TestSupportPage::unwritableFolderKeepsWhatItHeld_data()
{
    QTest::addColumn<bool>("existing");
    QTest::newRow("new file") << false;
    QTest::newRow("over a file the user may not replace") << true;
}

// The save goes into a folder of root's that the user may only read; a file there may already
// be in the place. The page runs as the throwaway user (its half below) and says whether it saw
// the failure; nothing in the folder changes.
void TestSupportPage::unwritableFolderKeepsWhatItHeld()
{
    QFETCH(bool, existing);
    if (!ThrowawayUser::available())
        QSKIP("needs root and setpriv to run the page as another user");
    QTemporaryDir base;
    QVERIFY(::chmod(QFile::encodeName(base.path()).constData(), 0755) == 0);
    const QString folder = base.filePath("root-only");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
    const QString target = folder + "/diagnostics.zip";
    const QByteArray previous("an older archive of root's");
    if (existing) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(previous);
        file.close();
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                    | QFileDevice::ReadOther));
    }
    const QString home = base.filePath("home");
    QVERIFY(QDir().mkpath(home + "/runtime"));
    QVERIFY(::chmod(QFile::encodeName(home + "/runtime").constData(), 0700) == 0);
    for (const QString &path : QStringList{home, home + "/runtime"})
        QVERIFY(ThrowawayUser::giveTo(path));

    QProcess page;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("CORVANE_HOME", home);
    environment.insert("HOME", home);
    environment.insert("XDG_RUNTIME_DIR", home + "/runtime");
    environment.insert("XDG_CONFIG_HOME", home + "/config");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert(QString::fromLatin1(kUnwritableTarget), target);
    page.setProcessEnvironment(environment);
    page.setProcessChannelMode(QProcess::MergedChannels);
    ThrowawayUser::start(page, QCoreApplication::applicationFilePath(), {"unwritableFolderClient"});
    QVERIFY(page.waitForFinished(90000));
    const QString output = QString::fromLocal8Bit(page.readAll());
    QVERIFY2(page.exitStatus() == QProcess::NormalExit && page.exitCode() == 0, qPrintable(output));
    QVERIFY2(output.contains("PASS   : TestSupportPage::unwritableFolderClient()"), qPrintable(output));

    // No copy, no half of one, no file beside it: the folder holds what it held.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             existing ? QStringList{"diagnostics.zip"} : QStringList());
    if (existing)
        QCOMPARE(contents(target), previous);
}

void TestSupportPage::unwritableFolderClient()
{
    if (!qEnvironmentVariableIsSet(kUnwritableTarget))
        QSKIP("the page's half of unwritableFolderKeepsWhatItHeld, run by it as another user");
    QCOMPARE(::getuid(), ThrowawayUser::kUid);
    const QString target = qEnvironmentVariable(kUnwritableTarget);
    CVNavigationController::setTransitionDuration(0);
    SupportViewController page;
    page.resize(640, 480);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    CVLogger::logCenter()->logNotification("Add Notification: test");
    const ActivityLogLines log({"] Diag: "});
    CVSavePanel::answerNext(target);
    AlertSeam::answerNext(kAlertFirstButtonReturn); // the notice
    AlertSeam::answerNext(kAlertFirstButtonReturn); // the failure
    QTest::mouseClick(page.createDiagButton(), Qt::LeftButton);

    QTRY_COMPARE_WITH_TIMEOUT(AlertSeam::shownAlerts().size(), 2, 30000);
    QCOMPARE(alertTitles().last(), kSaveFailed);
    const QStringList lines = log.lines();
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines.at(2).startsWith("[ERRR] Diag: Save Error: " + target), qPrintable(lines.at(2)));
    // The archive itself was made: only its copy could not be written.
    QCOMPARE(QDir(CVLogger::activityLogZipDirPath()).entryList({"*.zip"}, QDir::Files).size(), 1);
}

QTEST_MAIN(TestSupportPage)
#include "tst_supportpage.moc"
