#include "DamagedKeystore.h"
#include "StandInScreens.h"
#include "TestCertificates.h"
#include "TestHome.h"

#include "controls/CVClickView.h"
#include "controls/CVRichTextLabel.h"
#include "controls/CVStyle.h"
#include "platform/NotificationCenter.h"
#include "records/CorvaneKeychain.h"
#include "shell/ShellNotifications.h"
#include "shell/ui/CVNavigationController.h"
#include "shell/ui/MainWindowController.h"
#include "shell/ui/StartApplyMenuViewController.h"
#include "shell/ui/StartApplyViewController.h"
#include "workflows/SystemCertificateRemover.h"

#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

namespace {

// The names come in pairs, a content screen and its menu. An entry whose content screen is not
// registered opens nothing, so a new card needs both names here before a test can follow it.
const QStringList kEntryScreens{"ListUpdateCertificateViewController", "ListUpdateCertificateMenuViewController",
                                "OrbisvApplyViewController", "OrbisvApplyMenuViewController",
                                "ApprovalConfirmDetailViewController", "ApprovalConfirmDetailMenuViewController",
                                "ListApprovalConfirmViewController", "ListApprovalConfirmMenuViewController",
                                "APIDViewController", "APIDMenuViewController"};

// The number makes host, user and date differ: application(2) is orbi2.example.com for user2,
// applied for two days ago. Several records stored together therefore do not share a host and
// user.
StatusRecord application(int n, const QString &status = CorvaneKeychain::kStatusWaitingApproval)
{
    return StatusRecord{{"HostName", QStringLiteral("orbi%1.example.com").arg(n)},
                        {"UserID", QStringLiteral("user%1").arg(n)},
                        {"Status", status},
                        {"ApplyDate", QDateTime::currentDateTime().addDays(-n)}};
}

// Host, user and status are passed both as arguments and inside the record, and they are taken
// from the record so that the two agree. A failing QCOMPARE leaves only this helper; the calling
// test carries on but is marked as failed.
void storeApplications(const QList<StatusRecord> &records)
{
    for (const StatusRecord &r : records)
        QCOMPARE(CorvaneKeychain::setStatusDictionary(r.value("HostName").toString(), r.value("UserID").toString(),
                                                      r.value("Status").toString(), QString(), r),
                 0);
}

// Stands in for the helper: the removal ends after a given number of checks.
class StandInRemover : public SystemCertificateRemover
{
public:
    // Nothing in this class counts checksLeft down. The tests do it in their waitOneStep service,
    // so a removal takes exactly two waits: 2, 1, 0.
    void removeCertificateAction(const QByteArray &der) override
    {
        removed << der;
        checksLeft = 2;
    }
    // The test is for exactly zero, which is also the value before any removal has begun. Stepping
    // past zero would make the removal look unfinished again.
    bool isHelperToolConnectionEnd() const override { return checksLeft == 0; }
    QList<QByteArray> removed;
    int checksLeft = 0;
};

} // namespace

class TestStartApply : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void approvalAreaFollowsApplicationRecords_data();
    void approvalAreaFollowsApplicationRecords();
    void keychainDeleteReevaluatesApprovalArea();
    void approvalRowShowsHostWithoutPort();
    void entriesOpenTheirScreens_data();
    void entriesOpenTheirScreens();
    void doubleClickOpensOneScreen();
    void tabReachesTheCardsInReadingOrder();
    void keysOnAFocusedCardOpenItsScreen_data();
    void keysOnAFocusedCardOpenItsScreen();
    void entryWithoutItsScreenOpensNothingAndStaysUsable();
    void apidsAreShortenedToThirtyCharacters_data();
    void apidsAreShortenedToThirtyCharacters();
    void clickViewsCanBeSwitchedOff();
    void settingsButtonOpensPreferences();
    void renewedCertificateIsDeleted_data();
    void renewedCertificateIsDeleted();
    void renewalAnnouncedOnAnotherThreadIsHandledOnMainThread();
    void unreadableKeystoreKeepsTheRenewedCertificate_data();
    void unreadableKeystoreKeepsTheRenewedCertificate();

private:
    void makeWindow(StartApplyModel::Queries queries = {});
    // Usable only after makeWindow(), since it goes through m_window. The cast succeeds because
    // makeWindow() registers a factory that returns this type for the root screen.
    StartApplyViewController *start() const
    {
        return qobject_cast<StartApplyViewController *>(m_window->contentNavigationController()->rootViewController());
    }
    CVNavigationController *content() const { return m_window->contentNavigationController(); }
    CVNavigationController *menus() const { return m_window->menuNavigationController(); }

    std::unique_ptr<TestHome> m_home;
    // Declared after m_home and so destroyed before it, the same order that cleanup() follows.
    std::unique_ptr<MainWindowController> m_window;
};

void TestStartApply::init()
{
    m_home = std::make_unique<TestHome>();
    CVNavigationController::setTransitionDuration(20);
    registerStandIns(kEntryScreens);
    journal().clear();
}

// The window goes first, while the home directory and the registered factory it was built on still
// exist.
void TestStartApply::cleanup()
{
    m_window.reset();
    CVViewControllerRegistry::unregisterClass(QStringLiteral("StartApplyViewController"));
    // settingsButtonOpensPreferences() installs a maker that refers to one of its local variables.
    // Clearing it here keeps later tests from calling it.
    MainWindowController::setSettingWindowMaker({});
    m_home.reset();
}

void TestStartApply::makeWindow(StartApplyModel::Queries queries)
{
    // The factory has to be in place before the controller is constructed, because the window
    // looks up its first screen by class name. It keeps its own copy of the queries, as it may run
    // after the caller's are gone.
    CVViewControllerRegistry::registerClass(QStringLiteral("StartApplyViewController"),
                                            [queries] { return new StartApplyViewController(queries); });
    m_window = std::make_unique<MainWindowController>(QStringLiteral("MainWindow200"));
    m_window->showWindow(nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(m_window->window()));
}

// An installed certificate alone does not open the area, while a single waiting or rejected
// application does. The last row checks that several records still give one area of the same
// height.
void TestStartApply::approvalAreaFollowsApplicationRecords_data()
{
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<bool>("shown");
    QTest::newRow("none") << QStringList{} << false;
    QTest::newRow("installed only") << QStringList{CorvaneKeychain::kStatusInstalled} << false;
    QTest::newRow("one waiting") << QStringList{CorvaneKeychain::kStatusWaitingApproval} << true;
    QTest::newRow("one rejected") << QStringList{CorvaneKeychain::kStatusRejected} << true;
    QTest::newRow("four of them") << QStringList{CorvaneKeychain::kStatusWaitingApproval, CorvaneKeychain::kStatusWithdrawn,
                                                 CorvaneKeychain::kStatusFailure, CorvaneKeychain::kStatusRejected}
                                  << true;
}

void TestStartApply::approvalAreaFollowsApplicationRecords()
{
    QFETCH(QStringList, statuses);
    QFETCH(bool, shown);
    QList<StatusRecord> records;
    for (int i = 0; i < statuses.size(); ++i)
        records << application(i, statuses.at(i));
    storeApplications(records);
    makeWindow();

    // The constraint is compared in both cases, but the widget's real height only when it is
    // shown, since a hidden widget is not laid out and its height says nothing.
    QCOMPARE(start()->applyConfirmButtonHeightConstraint(), shown ? 285 : 0);
    QCOMPARE(start()->confirmApplyView()->isVisible(), shown);
    if (shown)
        QCOMPARE(start()->confirmApplyView()->height(), 285);
}

void TestStartApply::approvalRowShowsHostWithoutPort()
{
    StatusRecord record = application(1);
    // This replaces the host that application(1) set, and storeApplications() reads it back, so
    // the port is in the stored key as well as in the record. Only the display is expected to drop
    // it.
    record.insert("HostName", "orbi.example.com:8443");
    storeApplications({record});
    makeWindow();
    QStringList shown;
    for (const QLabel *label : start()->confirmApplyView()->findChildren<QLabel *>())
        shown << label->text();
    QVERIFY2(shown.contains("orbi.example.com"), qPrintable(shown.join(" | ")));
    // All labels are joined before the search, so the port may not turn up in a label of its own
    // either.
    QVERIFY2(!shown.join(" ").contains("8443"), qPrintable(shown.join(" | ")));
}

void TestStartApply::keychainDeleteReevaluatesApprovalArea()
{
    storeApplications({application(1)});
    makeWindow();
    QVERIFY(start()->confirmApplyView()->isVisible());
    QCOMPARE(CorvaneKeychain::deleteStatusDictionary(QStringLiteral("orbi1.example.com"), QStringLiteral("user1")), 0);
    QVERIFY(start()->confirmApplyView()->isVisible()); // nothing told the screen yet
    NotificationCenter::defaultCenter().post(kNotificationKeyChainDelete);
    // The notification is posted on the main thread and handled before post() returns, so the
    // result can be read without waiting.
    QVERIFY(!start()->confirmApplyView()->isVisible());
    QCOMPARE(start()->applyConfirmButtonHeightConstraint(), 0);
}

// The target of "apply" depends on whether a server certificate is installed, and that of
// "confirm" on the number of applications: one opens its detail, two open the list. The APID row
// sets both conditions to show that neither affects that card.
void TestStartApply::entriesOpenTheirScreens_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("hasOrbisvCertificate");
    QTest::addColumn<int>("applications");
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QString>("menu");
    QTest::newRow("apply, nothing installed") << "apply" << false << 0 << "OrbisvApplyViewController" << "OrbisvApplyMenuViewController";
    QTest::newRow("apply, server certificate installed")
        << "apply" << true << 0 << "ListUpdateCertificateViewController" << "ListUpdateCertificateMenuViewController";
    QTest::newRow("approvals, one") << "confirm" << false << 1 << "ApprovalConfirmDetailViewController"
                                    << "ApprovalConfirmDetailMenuViewController";
    QTest::newRow("approvals, two") << "confirm" << false << 2 << "ListApprovalConfirmViewController"
                                    << "ListApprovalConfirmMenuViewController";
    QTest::newRow("APID") << "apid" << true << 2 << "APIDViewController" << "APIDMenuViewController";
}

void TestStartApply::entriesOpenTheirScreens()
{
    QFETCH(QString, entry);
    QFETCH(bool, hasOrbisvCertificate);
    QFETCH(int, applications);
    QFETCH(QString, screen);
    QFETCH(QString, menu);
    QList<StatusRecord> records;
    for (int i = 0; i < applications; ++i)
        records << application(i);
    storeApplications(records);
    StartApplyModel::Queries queries;
    // Only this query is replaced, so the branch taken by the apply card can be chosen without a
    // certificate in a keystore.
    queries.checkHasOrbisvCertificate = [hasOrbisvCertificate] { return hasOrbisvCertificate; };
    makeWindow(queries);

    CVClickView *area = entry == "apply" ? start()->startApplyView() : entry == "confirm" ? start()->confirmApplyView() : start()->APIDView();
    QTest::mouseClick(area, Qt::LeftButton);

    // Both stacks have grown by the time the click returns, even if the transition is still
    // running. They are expected to move in step, one menu for each screen.
    QCOMPARE(content()->viewControllers().size(), 2);
    auto *opened = qobject_cast<BaseViewController *>(content()->currentViewController());
    QCOMPARE(opened->objectName(), screen);
    QCOMPARE(menus()->viewControllers().size(), 2);
    auto *openedMenu = qobject_cast<BaseMenuViewController *>(menus()->currentViewController());
    QCOMPARE(openedMenu->objectName(), menu);
    if (screen == "ApprovalConfirmDetailViewController") {
        // The one record travels to the screen and to its menu.
        QCOMPARE(opened->dataContext().toMap().value("UserID").toString(), QStringLiteral("user0"));
        QCOMPARE(openedMenu->dataContext(), opened->dataContext());
    } else {
        // Neither the list nor the other screens get a single record handed over, so their data
        // context stays unset.
        QVERIFY(!opened->dataContext().isValid());
    }
}

// The double click delivers a second press while the first screen is opening, and the click on the
// other card comes before the transition is awaited. All of it may open just one screen and one
// menu, so both stacks stop at 2.
void TestStartApply::doubleClickOpensOneScreen()
{
    makeWindow();
    QTest::mouseDClick(start()->startApplyView(), Qt::LeftButton);
    QTest::mouseClick(start()->APIDView(), Qt::LeftButton);
    QCOMPARE(content()->viewControllers().size(), 2);
    QCOMPARE(menus()->viewControllers().size(), 2);
    QTRY_VERIFY(!content()->isTransitioning());

    // Back on the start screen, the entries answer again.
    NotificationCenter::defaultCenter().post(kNotificationPopViewController);
    NotificationCenter::defaultCenter().post(kNotificationBackButtonPress);
    QTRY_VERIFY(!content()->isTransitioning());
    QCOMPARE(content()->viewControllers().size(), 1);
    // The guard set by the first click must be released by the return to this screen; left on, it
    // would swallow the click that follows.
    QVERIFY(!start()->preventDoubleClick());
    QTest::mouseClick(start()->APIDView(), Qt::LeftButton);
    QCOMPARE(content()->currentViewController()->objectName(), QStringLiteral("APIDViewController"));
}

void TestStartApply::tabReachesTheCardsInReadingOrder()
{
    // The approval card is hidden when there are no applications, and a hidden widget cannot take
    // focus by Tab. The stored record is what makes it the third stop.
    storeApplications({application(1)});
    makeWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window->window()));
    // The screen came on with its heading focused; Tab goes on from there.
    QWidget *focus = QApplication::focusWidget();
    QVERIFY(focus);
    QCOMPARE(focus->objectName(), QString::fromLatin1(CVStyle::kHeadingName));
    QList<QWidget *> reached;
    for (int i = 0; i < 4; ++i) {
        // Each key goes to whichever widget has the focus at that moment, so the list records the
        // real chain: apply, APID, approvals, then the settings button in the menu pane.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached << QApplication::focusWidget();
    }
    const QList<QWidget *> cards{start()->startApplyView(), start()->APIDView(), start()->confirmApplyView()};
    QCOMPARE(reached.mid(0, 3), cards);
    // Round again into the menu pane, whose button reads out what it does.
    auto *menu = qobject_cast<StartApplyMenuViewController *>(menus()->currentViewController());
    QCOMPARE(reached.at(3), menu->settingButton());
    QCOMPARE(menu->settingButton()->accessibleName(), QStringLiteral("Settings"));
    QVERIFY(!menu->settingButton()->accessibleDescription().isEmpty());
    // Each card reads out by its title and explanation.
    for (QWidget *card : cards) {
        QVERIFY(!card->accessibleName().isEmpty());
        QVERIFY(!card->accessibleDescription().isEmpty());
    }
    QCOMPARE(start()->startApplyView()->accessibleName(), QStringLiteral("Apply for a certificate"));
}

void TestStartApply::keysOnAFocusedCardOpenItsScreen_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("presses");
    QTest::newRow("Return") << int(Qt::Key_Return) << 1;
    QTest::newRow("Space") << int(Qt::Key_Space) << 1;
    QTest::newRow("Enter") << int(Qt::Key_Enter) << 1;
    QTest::newRow("Return twice") << int(Qt::Key_Return) << 2;
}

// Focus is looked up again for each press. With two presses, the second goes wherever the first
// has moved the focus, with no wait in between, and must not push another screen: the stack stays
// at 2.
void TestStartApply::keysOnAFocusedCardOpenItsScreen()
{
    QFETCH(int, key);
    QFETCH(int, presses);
    makeWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window->window()));
    start()->APIDView()->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < presses; ++i)
        QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key));
    QCOMPARE(content()->viewControllers().size(), 2);
    QCOMPARE(content()->currentViewController()->objectName(), QStringLiteral("APIDViewController"));
    QCOMPARE(menus()->currentViewController()->objectName(), QStringLiteral("APIDMenuViewController"));
}

void TestStartApply::entryWithoutItsScreenOpensNothingAndStaysUsable()
{
    // Only the content screen is taken out; its menu is still registered. The menu stack must stay
    // at 1 all the same, since a menu without its screen would put the two stacks out of step.
    CVViewControllerRegistry::unregisterClass(QStringLiteral("APIDViewController"));
    makeWindow();
    QTest::mouseClick(start()->APIDView(), Qt::LeftButton);
    QCOMPARE(content()->viewControllers().size(), 1);
    QCOMPARE(menus()->viewControllers().size(), 1);
    // The failed attempt must not leave the double-click guard on, or the working card clicked
    // next would not respond.
    QVERIFY(!start()->preventDoubleClick());
    QTest::mouseClick(start()->startApplyView(), Qt::LeftButton);
    QCOMPARE(content()->viewControllers().size(), 2);
}

void TestStartApply::apidsAreShortenedToThirtyCharacters_data()
{
    QTest::addColumn<QString>("apid");
    QTest::addColumn<QString>("shown");
    // Forty characters, cut to "0123456789abcdef0123456789abcd" for display. Values of thirty
    // characters or fewer pass through whole, because left(30) returns the entire string when it
    // is shorter.
    const QString full = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
    QTest::newRow("forty") << full << full.left(30);
    QTest::newRow("thirty") << full.left(30) << full.left(30);
    QTest::newRow("twelve") << full.left(12) << full.left(12);
    QTest::newRow("empty") << QString() << QString();
}

void TestStartApply::apidsAreShortenedToThirtyCharacters()
{
    QFETCH(QString, apid);
    QFETCH(QString, shown);
    StartApplyModel::Queries queries;
    queries.getSystemAPID = [apid] { return apid; };
    // Adding forty more characters makes the login value at least that long in every row and
    // different from the system value as a whole. With the twelve-character APID the login field
    // shows those twelve followed by eighteen f's, so mixing up the two fields would be noticed.
    const QString loginAPID = apid + QStringLiteral("ffffffffffffffffffffffffffffffffffffffff");
    queries.getLoginAPID = [loginAPID] { return loginAPID; };
    // The fields are filled during construction, so the queries must be complete before this line.
    // No window is needed to read them.
    StartApplyViewController screen(queries);
    QCOMPARE(screen.systemAPIDTextField()->text(), shown);
    QCOMPARE(screen.loginAPIDTextField()->text(), loginAPID.left(30));
    QVERIFY(screen.systemAPIDTextField()->isReadOnly());
}

void TestStartApply::clickViewsCanBeSwitchedOff()
{
    int settingsOpened = 0;
    QObject owner;
    NotificationCenter::defaultCenter().addObserver(&owner, kNotificationOnClickSettingCompleted,
                                                    [&settingsOpened](const Notification &) { ++settingsOpened; });
    makeWindow();
    auto *menu = qobject_cast<StartApplyMenuViewController *>(menus()->currentViewController());
    QVERIFY(menu);

    // The switch is set on the start screen but reaches the settings button in the menu pane too,
    // which is why both are clicked while it is off.
    start()->setClickViewEnabled(false);
    QTest::mouseClick(start()->startApplyView(), Qt::LeftButton);
    QTest::mouseClick(menu->settingButton(), Qt::LeftButton);
    QCOMPARE(content()->viewControllers().size(), 1);
    QCOMPARE(settingsOpened, 0);

    start()->setClickViewEnabled(true);
    // The settings button is tried before the card, because opening a screen puts another menu
    // over the one that holds this button.
    QTest::mouseClick(menu->settingButton(), Qt::LeftButton);
    QCOMPARE(settingsOpened, 1);
    QTest::mouseClick(start()->startApplyView(), Qt::LeftButton);
    QCOMPARE(content()->viewControllers().size(), 2);
}

void TestStartApply::settingsButtonOpensPreferences()
{
    QList<int> tabs;
    // Records the tab numbers in a list owned by the test, so they can still be read whatever
    // happens to the window object. It reports itself visible once a tab has been shown.
    class Settings : public SettingWindowControllerInterface
    {
    public:
        explicit Settings(QList<int> *tabs) : m_tabs(tabs) {}
        void showWindowOnTab(int tab) override { *m_tabs << tab; }
        void close() override {}
        bool isVisible() const override { return !m_tabs->isEmpty(); }

    private:
        QList<int> *m_tabs;
    };
    MainWindowController::setSettingWindowMaker([&tabs](QWidget *) { return std::make_unique<Settings>(&tabs); });
    makeWindow();
    auto *menu = qobject_cast<StartApplyMenuViewController *>(menus()->currentViewController());
    // Qt puts this character in plain text wherever a rich text document holds an inline object
    // such as an image, so finding it shows that the description has one embedded.
    QVERIFY(menu->settingDescriptionLabel()->plainText().contains(QChar::ObjectReplacementCharacter));
    QTest::mouseClick(menu->settingButton(), Qt::LeftButton);
    // One click opens the preferences exactly once, on tab 0.
    QCOMPARE(tabs, QList<int>{0});
}

// KeyChain is the store named in the announcement, and FromKeyChain, unless it is "NULL", is the
// store the old certificate came from and takes precedence. With "system" and "user" the login
// certificate is deleted; with "user" and "system" the remover is used.
void TestStartApply::renewedCertificateIsDeleted_data()
{
    QTest::addColumn<QVariantMap>("info");
    QTest::addColumn<QList<QByteArray>>("identities");
    QTest::addColumn<QStringList>("expected");

    // Plain text is enough here: the cleanup finds the certificate by the SHA-1 of its bytes and
    // does not have to parse them.
    const QByteArray oldCert("old certificate");
    const QByteArray other("other certificate");
    const QString oldSha1 = CorvaneKeychain::sha1ByData(oldCert);
    const QList<QByteArray> both{other, oldCert};
    QTest::newRow("no renewed certificate named") << QVariantMap{{"kSHA1Attrs", ""}, {"KeyChain", "user"}, {"FromKeyChain", "NULL"}}
                                                  << both << QStringList{};
    // The status record is deleted although no identity matches. With no certificate removed there
    // is nothing to refresh, so the list ends there.
    QTest::newRow("gone from the keystores")
        << QVariantMap{{"kSHA1Attrs", oldSha1}, {"KeyChain", "user"}, {"FromKeyChain", "NULL"}} << QList<QByteArray>{other}
        << QStringList{"status " + oldSha1};
    QTest::newRow("login keystore") << QVariantMap{{"kSHA1Attrs", oldSha1}, {"KeyChain", "user"}, {"FromKeyChain", "NULL"}} << both
                                    << QStringList{"status " + oldSha1, "login old certificate", "refresh"};
    QTest::newRow("System keystore") << QVariantMap{{"kSHA1Attrs", oldSha1}, {"KeyChain", "system"}, {"FromKeyChain", "NULL"}}
                                     << both << QStringList{"status " + oldSha1, "wait", "wait", "system old certificate", "refresh"};
    QTest::newRow("re-enrolled into the other store")
        << QVariantMap{{"kSHA1Attrs", oldSha1}, {"KeyChain", "system"}, {"FromKeyChain", "user"}} << both
        << QStringList{"status " + oldSha1, "login old certificate", "refresh"};
    // The fingerprint matches the first and the third identity, yet the expected list holds one
    // removal: a single certificate is deleted, not one for each match.
    QTest::newRow("the last of two matches")
        << QVariantMap{{"kSHA1Attrs", oldSha1}, {"KeyChain", "user"}, {"FromKeyChain", "system"}}
        << QList<QByteArray>{oldCert, other, oldCert}
        << QStringList{"status " + oldSha1, "wait", "wait", "system old certificate", "refresh"};
}

void TestStartApply::renewedCertificateIsDeleted()
{
    QFETCH(QVariantMap, info);
    QFETCH(QList<QByteArray>, identities);
    QFETCH(QStringList, expected);
    StartApplyViewController screen{StartApplyModel::Queries()};
    QStringList log;
    StandInRemover remover;
    RenewedCertificateCleanup::Services services;
    services.deleteStatusDictionary = [&log](const QString &sha1) { log << "status " + sha1; };
    services.getStatusDictionary = [] { return QVariantMap{{"k", QVariantMap{{"Challenge", "secret"}}}}; };
    services.allIdentity = [identities] { return identities; };
    services.deleteLoginCertificate = [&log](const QByteArray &der) {
        log << "login " + QString::fromLatin1(der);
        return true;
    };
    services.systemRemover = &remover;
    services.waitOneStep = [&log, &remover] {
        log << "wait";
        --remover.checksLeft;
    };
    services.refreshLocalNotification = [&log] { log << "refresh"; };
    screen.setCleanupServices(services);

    NotificationCenter::defaultCenter().post(kNotificationUpdateCert, info);
    // The remover keeps its own list, so its entries are merged in before the refresh: "status",
    // "wait", "wait", "refresh" gets the removal at index 3. The waits themselves show that the
    // removal had started, because only the removal sets the counter that they run down.
    for (const QByteArray &der : std::as_const(remover.removed))
        log.insert(log.indexOf("refresh"), "system " + QString::fromLatin1(der));
    QCOMPARE(log, expected);
}

void TestStartApply::renewalAnnouncedOnAnotherThreadIsHandledOnMainThread()
{
    StartApplyViewController screen{StartApplyModel::Queries()};
    QThread *handledOn = nullptr;
    RenewedCertificateCleanup::Services services;
    // Deleting the status record is the first thing the cleanup does with a named certificate, so
    // the thread is noted here. The empty identity list then ends the work.
    services.deleteStatusDictionary = [&handledOn](const QString &) { handledOn = QThread::currentThread(); };
    services.allIdentity = [] { return QList<QByteArray>(); };
    screen.setCleanupServices(services);

    std::unique_ptr<QThread> worker(QThread::create([] {
        NotificationCenter::defaultCenter().post(kNotificationUpdateCert, {{"kSHA1Attrs", "AB"}, {"KeyChain", "user"}});
    }));
    worker->start();
    // Blocks the main thread without running its events, so the handler cannot have run there yet.
    // That wait() returns at all shows that post() does not hold the worker until the main thread
    // has answered. The QTRY below then runs the events that deliver the notification.
    worker->wait();
    QTRY_COMPARE(handledOn, QThread::currentThread());
}

// Each row pairs the store that holds the certificate with the store that is damaged. Where the
// two flags differ, the certificate's own store can still be read and the other one cannot; in the
// last row both are the login store.
void TestStartApply::unreadableKeystoreKeepsTheRenewedCertificate_data()
{
    QTest::addColumn<bool>("inSystem"); // the keystore that holds the renewed certificate
    QTest::addColumn<bool>("damageSystem");

    QTest::newRow("login certificate, System keystore unreadable") << false << true;
    QTest::newRow("System certificate, login keystore unreadable") << true << false;
    QTest::newRow("its own keystore unreadable") << false << false;
}

void TestStartApply::unreadableKeystoreKeepsTheRenewedCertificate()
{
    // The real registry and keystores: the renewed certificate and its record (with the fields
    // the legacy removal by fingerprint matches) are there, and a keystore does not decode.
    // Neither the record nor the certificate goes on that account.
    QFETCH(bool, inSystem);
    QFETCH(bool, damageSystem);
    QTemporaryDir systemRoot;
    // The system root is process-wide. It is put back before the first check on the outcome,
    // because a failing check returns from the function at once.
    const QString previousRoot = Keystore::systemRoot();
    Keystore::setSystemRoot(systemRoot.path());
    const TestCertificates::Key key = TestCertificates::makeKey();
    const QByteArray certificate = TestCertificates::der(
        TestCertificates::makeCertificate("renewed", key.get(), nullptr, nullptr, false, 7).get());
    const QString sha1 = CorvaneKeychain::sha1ByData(certificate);
    const QString store = inSystem ? "system" : "user";
    const StatusRecord record{{"HostName", "orbi.example.com"},
                              {"UserID", "bob"},
                              {"Status", "INSTALLED"},
                              {"KeyChain", store},
                              {"kSHA1Attrs", sha1},
                              {"url", "orbi.example.com"},
                              {"user", "bob"},
                              {"sha1", sha1},
                              {"status", "INSTALLED"}};
    Keystore holder = inSystem ? Keystore::system() : Keystore::login();
    QCOMPARE(holder.addIdentity(certificate, TestCertificates::keyPem(key.get()), "renewed"), 0);
    QCOMPARE(CorvaneKeychain::setStatusDictionary("orbi.example.com", "bob", "INSTALLED", sha1, record), 0);
    // The damage comes after the identity and its record have been stored, since both have to be
    // there for the cleanup to have something it could wrongly delete.
    TemporarilyDamagedKeystore damaged(damageSystem ? Keystore::system() : Keystore::login());
    QVERIFY(damaged.isDamaged());

    StandInRemover remover;
    int refreshes = 0;
    RenewedCertificateCleanup::Services services = RenewedCertificateCleanup::defaultServices();
    services.systemRemover = &remover;
    services.waitOneStep = [&remover] { --remover.checksLeft; };
    services.refreshLocalNotification = [&refreshes] { ++refreshes; };
    const int index =
        RenewedCertificateCleanup(services).deleteAtUpdateCert({{"kSHA1Attrs", sha1}, {"KeyChain", store}});
    // The order matters: whether the damaged keystore was left untouched can be told only before
    // restore(), and the identity can be looked up only after it, as the holder may be the damaged
    // store. The results are kept in variables and checked once the root is back.
    const bool leftAsItWas = damaged.leftAsItWas();
    damaged.restore();
    KeystoreIdentity left;
    const bool identityLeft = holder.findIdentity(sha1, &left) == 0;
    const bool recordLeft = CorvaneKeychain::getStatusDictionary(sha1).has_value();
    Keystore::setSystemRoot(previousRoot);

    // An index of -1 means that no certificate was picked for deletion. The checks after it
    // confirm this from the stores themselves, from the remover and from the refresh count.
    QCOMPARE(index, -1);
    QVERIFY(leftAsItWas);
    QVERIFY(recordLeft);
    QVERIFY(identityLeft);
    QVERIFY(remover.removed.isEmpty());
    QCOMPARE(refreshes, 0);
}

// Widgets need the QApplication that this macro creates. All tests share that one process, so
// registrations and settings made by one last until cleanup() undoes them.
QTEST_MAIN(TestStartApply)
#include "tst_startapply.moc"
