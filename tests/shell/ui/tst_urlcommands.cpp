// Custom-URL commands through the delegate to the screens of a real main window: what each
// command opens and logs, with screens stacked above the root or just leaving the stack, and the
// interactive flow from a link made by openssl.
#include "StandInScreens.h"
#include "shell/InteractiveLinks.h"
#include "workflows/ui/RenewalFixture.h"

#include "log/CVLogger.h"
#include "shell/CVInteractiveSchemeURLManager.h"
#include "shell/ShellNotifications.h"
#include "workflows/InteractiveLink.h"
#include "workflows/OrbisvApplyNotifications.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <memory>

namespace {

const QString kRoot = QStringLiteral("StartApplyViewController");
// Screens and menus are compared by objectName, so these two must equal the names that the root
// pair carries in the window.
const QString kRootMenu = QStringLiteral("StartApplyMenuViewController");

// The link's screens held before they start their own work, which would reach the link's server.
class HeldWizard : public OrbisvApplyViewController
{
protected:
    // The empty override doesn't call the parent, so the wizard opens on the stack and can be
    // inspected while its load step does nothing.
    void viewDidLoad() override {}
};
class HeldList : public ListUpdateCertificateViewController
{
public:
    // The qualified call skips the list's own override and runs only the base screen's part of
    // appearing. Calling the direct parent here would start the list's work.
    void viewDidAppear(bool animated) override { BaseViewController::viewDidAppear(animated); }
};

// The activity log's lines from the moment this is made: "[TAG] message" of the lines about URLs.
class UrlLogLines
{
public:
    // Flushing first puts earlier buffered lines into the file, so they lie before the recorded
    // size and don't count as new. With no log file yet the size is 0 and reading starts at the
    // beginning.
    UrlLogLines()
    {
        CVLogger::logCenter()->flush();
        m_start = QFileInfo(CVLogger::activityLogFilePath()).size();
    }
    // Can be called repeatedly: each call flushes, opens the file afresh and reads from the same
    // start offset. A file that can't be opened or positioned gives an empty list.
    QStringList lines() const
    {
        CVLogger::logCenter()->flush();
        QFile file(CVLogger::activityLogFilePath());
        QStringList result;
        if (!file.open(QIODevice::ReadOnly) || !file.seek(m_start))
            return result;
        for (const QString &line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)) {
            // Cuts whatever precedes the tag: in "12:00 [INFO] x" the match is at 5, so the text
            // from 6 on, "[INFO] x", is kept. Without a match, -1 + 1 is 0 and the whole line
            // stays.
            const QString tagged = line.mid(line.indexOf(" [") + 1);
            if (tagged.contains("OpenURLCommand") || tagged.contains("Error:Command"))
                result << tagged;
        }
        return result;
    }

private:
    qint64 m_start = 0;
};

// Every post that moves the menu pane, as "name:menu".
class MenuChanges
{
public:
    // The observers capture this, so the object must stay at its address; the QObject member
    // already rules out copying it.
    MenuChanges()
    {
        for (const QString &name : {kNotificationPushViewController, kNotificationPushAndRemoveStackViewController,
                                    kNotificationPopViewController, kNotificationPopToRootViewController}) {
            NotificationCenter::defaultCenter().addObserver(&m_owner, name, [this](const Notification &n) {
                // A post that names no menu is recorded with nothing after the colon, which is how
                // the pop to the root appears in the expectations below.
                posts << n.name + ':' + n.userInfo.value("viewController").toString();
            });
        }
    }
    QStringList posts;

private:
    QObject m_owner;
};

// Lists the stack from the root up to the visible screen, so comparing the result checks order as
// well as content.
QStringList names(const CVNavigationController *stack)
{
    QStringList list;
    for (CVViewController *vc : stack->viewControllers())
        list << vc->objectName();
    return list;
}

} // namespace

// Qt Test calls init and cleanup around every data row, so each row gets a new window holding the
// root, A and B. A test then sends one URL through open, waits for the stack to settle with
// waitForStack, and compares the stacks, the menu posts and the log.
class TestUrlCommands : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void commandOnAStackOfThree_data();
    void commandOnAStackOfThree();
    void updateOpensTheForcedRenewalWizard();
    void updateFillsTheRenewalWizard();
    void screensLeavingTheStackDoNotAct_data();
    void screensLeavingTheStackDoNotAct();
    void interactiveLink_data();
    void interactiveLink();

private:
    // The URL as the platform delivers it; returns once its command was posted.
    void open(const QString &url);
    void waitForStack(const QStringList &expected);
    CVNavigationController *content() const { return m_fixture->content(); }
    CVNavigationController *menus() const { return m_fixture->window()->menuNavigationController(); }
    StartApplyViewController *start() const { return qobject_cast<StartApplyViewController *>(content()->rootViewController()); }

    std::unique_ptr<WizardFixture> m_fixture;
    // QPointer turns null when its screen is destroyed, which lets the tests tell a screen that
    // has merely left the stack from one that is gone.
    QPointer<CVViewController> m_a;
    QPointer<CVViewController> m_b;
};

void TestUrlCommands::init()
{
    m_fixture = std::make_unique<WizardFixture>();
    // Transitions need some length here: the tests with leaving screens check that the slide is
    // still running right after the pop.
    CVNavigationController::setTransitionDuration(60);
    CVAppDelegate::Collaborators collaborators;
    // Fills in the collaborators before they are moved into the delegate, and all of it before the
    // window opens.
    CVInteractiveSchemeURLManager::installAsInteractiveLinkSource(collaborators);
    m_fixture->delegate().setCollaborators(std::move(collaborators));
    // Must come before the create calls and the menu posts below, since both refer to these
    // screens by class name.
    registerStandIns({"ScreenA", "ScreenB", "MenuAMenuViewController", "MenuBMenuViewController"});
    m_fixture->openWindow();
    // Root and two screens above it, each with its menu, as the user left them.
    m_a = CVViewControllerRegistry::create("ScreenA");
    m_b = CVViewControllerRegistry::create("ScreenB");
    for (const auto &[screen, menu] : {std::pair(m_a.data(), "MenuAMenuViewController"), std::pair(m_b.data(), "MenuBMenuViewController")}) {
        // Pushed without animation so that the stack is final at once and the comparisons below
        // need no waiting.
        content()->pushViewController(screen, false);
        // The menu pane follows a post, not the content stack, so each screen needs its own post
        // to bring its menu along.
        NotificationCenter::defaultCenter().post(kNotificationPushViewController, {{"viewController", QString::fromLatin1(menu)}});
    }
    QCOMPARE(names(content()), (QStringList{kRoot, "ScreenA", "ScreenB"}));
    QCOMPARE(names(menus()), (QStringList{kRootMenu, "MenuAMenuViewController", "MenuBMenuViewController"}));
}

void TestUrlCommands::cleanup()
{
    // The window and its screens go first, while the registrations and the link source they may
    // use still exist.
    m_fixture.reset();
    // Runs after every row, so the APID screens registered for one row can't make them available
    // to the next.
    for (const char *name : {"APIDViewController", "APIDMenuViewController"})
        CVViewControllerRegistry::unregisterClass(name);
    // The link provider and the shared manager outlive the fixture, so they are reset by hand to
    // keep one row's link out of the next.
    InteractiveLinkSource::setProvider({}, {});
    CVInteractiveSchemeURLManager::sharedInstance()->clearData();
}

void TestUrlCommands::open(const QString &url)
{
    int posted = 0;
    QObject observer;
    // Registered before the URL is handed over, so the post is counted whether it comes during the
    // call or later from the event loop.
    NotificationCenter::defaultCenter().addObserver(&observer, kNotificationLaunchFromURL,
                                                    [&posted](const Notification &) { ++posted; });
    m_fixture->delegate().handleURLEvent(url);
    // Runs the event loop until the post arrives. On a timeout the macro marks the test failed and
    // returns from this helper only, not from its caller.
    QTRY_COMPARE(posted, 1);
}

void TestUrlCommands::waitForStack(const QStringList &expected)
{
    QTRY_COMPARE(names(content()), expected);
    // The names can already match while the slide is still running, so the end of the transition
    // is awaited separately.
    QTRY_VERIFY(!content()->isTransitioning());
}

void TestUrlCommands::commandOnAStackOfThree_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("apidScreens"); // the APID screen and its menu exist
    QTest::addColumn<QStringList>("logLines");
    QTest::addColumn<QString>("opened"); // empty: the stack stays
    QTest::addColumn<QString>("menu");

    const QString none;
    QTest::newRow("certificates") << "velmora-cv://Certificates" << false
                                  << QStringList{"[INFO] OpenURLCommand:Certificates"} << none << none;
    // The log line carries the command's own spelling, CertDetails, whatever case the URL used,
    // and leaves out the query.
    QTest::newRow("certdetails") << "velmora-cv://certdetails?sha1=AB" << false
                                 << QStringList{"[INFO] OpenURLCommand:CertDetails"} << none << none;
    // An escaped value and a parameter without "=" must not keep the command from being
    // recognised.
    QTest::newRow("requests") << "velmora-cv://Requests?Foo=a%20b&x" << false
                              << QStringList{"[INFO] OpenURLCommand:Requests"} << none << none;
    QTest::newRow("contact: nothing at all") << "velmora-cv://CONTACT" << false << QStringList() << none << none;
    QTest::newRow("unknown command") << "velmora-cv://foo" << false << QStringList{"[ERRR] Error:Command Not Found"} << none
                                     << none;
    // The command is logged even though no screen is registered to open, so the log line alone
    // doesn't show that something opened.
    QTest::newRow("apid without its screen") << "velmora-cv://apid" << false << QStringList{"[INFO] OpenURLCommand:APID"}
                                             << none << none;
    QTest::newRow("apid") << "velmora-cv://APID" << true << QStringList{"[INFO] OpenURLCommand:APID"}
                          << "APIDViewController" << "APIDMenuViewController";
    QTest::newRow("orbisvconnect") << "velmora-cv://OrbisvConnect" << false
                                   << QStringList{"[INFO] OpenURLCommand:OrbisvConnect"} << "OrbisvApplyViewController"
                                   << "OrbisvApplyMenuViewController";
    // The menu is the renewal list's, although the screen that opens is the wizard.
    QTest::newRow("update") << "velmora-cv://update?Key=v" << false << QStringList{"[INFO] OpenURLCommand:Update"}
                            << "UpdateCertificateViewController" << "ListUpdateCertificateMenuViewController";
}

void TestUrlCommands::commandOnAStackOfThree()
{
    QFETCH(QString, url);
    QFETCH(bool, apidScreens);
    QFETCH(QStringList, logLines);
    QFETCH(QString, opened);
    QFETCH(QString, menu);
    if (apidScreens)
        registerStandIns({"APIDViewController", "APIDMenuViewController"});
    // Both recorders start after init has pushed its screens and menus, so they hold only what
    // this command causes.
    const UrlLogLines log;
    const MenuChanges changes;

    // Root, A and B all hear the command; one of them runs it.
    open(url);
    if (opened.isEmpty()) {
        waitForStack({kRoot, "ScreenA", "ScreenB"});
        QCOMPARE(changes.posts, QStringList());
        QCOMPARE(names(menus()), (QStringList{kRootMenu, "MenuAMenuViewController", "MenuBMenuViewController"}));
    } else {
        waitForStack({kRoot, opened});
        // Comparing the whole list also proves the post was made once: a second of the three
        // listeners acting would add a second entry.
        QCOMPARE(changes.posts, QStringList{kNotificationPushAndRemoveStackViewController + ':' + menu});
        QCOMPARE(names(menus()), (QStringList{kRootMenu, menu}));
        // Screens taken off the stack are destroyed later from the event loop, hence the wait.
        QTRY_VERIFY(!m_a && !m_b);
    }
    QCOMPARE(log.lines(), logLines);
}

void TestUrlCommands::updateOpensTheForcedRenewalWizard()
{
    QList<QVariantMap> scrolls;
    QObject observer;
    // Must be observing before the URL is opened, because the wizard can ask for the scroll while
    // it is being opened.
    NotificationCenter::defaultCenter().addObserver(&observer, ScrollToIndexUpdateOrbisv,
                                                    [&scrolls](const Notification &n) { scrolls << n.userInfo; });
    open("velmora-cv://update?Key=v&Other=a%2Bb");
    waitForStack({kRoot, "UpdateCertificateViewController"});
    auto *wizard = qobject_cast<UpdateCertificateViewController *>(content()->currentViewController());
    QVERIFY(wizard);
    QVERIFY(wizard->isForceUpdate());
    // Parameters outside the record's known keys keep their lower-cased names, Key becoming "key",
    // while values are percent-decoded: "a%2Bb" gives "a+b".
    QCOMPARE(wizard->dataContext().toMap().value("key"), QVariant("v"));
    QCOMPARE(wizard->dataContext().toMap().value("other"), QVariant("a+b"));
    QVERIFY(!scrolls.isEmpty());
    QCOMPARE(scrolls.first(), (QVariantMap{{"index", 1}}));
}

void TestUrlCommands::updateFillsTheRenewalWizard()
{
    // The record's keys as a link writes them, in any case: the query arrives lower-cased.
    open("velmora-cv://update?HostName=127.0.0.1:1&USERID=alice&KeyChain=user");
    waitForStack({kRoot, "UpdateCertificateViewController"});
    auto *wizard = qobject_cast<UpdateCertificateViewController *>(content()->currentViewController());
    QVERIFY(wizard);
    const QVariantMap record = wizard->dataContext().toMap();
    QCOMPARE(record.value("HostName"), QVariant("127.0.0.1:1"));
    // Known keys get the record's spelling back: USERID arrives as "userid" and is stored as
    // "UserID".
    QCOMPARE(record.value("UserID"), QVariant("alice"));
    QCOMPARE(record.value("KeyChain"), QVariant("user"));
    QCOMPARE(wizard->httpsURL(), QStringLiteral("127.0.0.1:1"));
    QCOMPARE(wizard->inputUserIdView()->userID()->text(), QStringLiteral("alice"));
    // The link supplies the user ID but no password, so the wizard can't go on until one is typed.
    QVERIFY(!wizard->nextButton()->isEnabled());
    WizardFixture::type(wizard->inputUserIdView()->password(), QStringLiteral("secret"));
    QVERIFY(wizard->nextButton()->isEnabled());
}

void TestUrlCommands::screensLeavingTheStackDoNotAct_data()
{
    QTest::addColumn<int>("leave"); // 0: B slides out, 1: A and B slide out to the root, 2: B popped at once

    QTest::newRow("B sliding out") << 0;
    QTest::newRow("A and B sliding out to the root") << 1;
    QTest::newRow("B popped without animation, not yet destroyed") << 2;
}

void TestUrlCommands::screensLeavingTheStackDoNotAct()
{
    QFETCH(int, leave);
    if (leave == 1)
        content()->popViewControllerToRootAnimated(true);
    else
        content()->popViewControllerAnimated(leave == 0);
    // Still there, still observing: the command reaches them too.
    QVERIFY(m_b);
    // The immediate pop has no transition to check; in the other two cases the slide must still be
    // running when the command is sent.
    QVERIFY(leave == 2 || content()->isTransitioning());
    const UrlLogLines log;
    const MenuChanges changes;

    open("velmora-cv://orbisvconnect");
    waitForStack({kRoot, "OrbisvApplyViewController"});
    // A single entry shows that the leaving screens stayed passive. The pops above don't appear,
    // as the recorder was made after them.
    QCOMPARE(changes.posts, QStringList{kNotificationPushAndRemoveStackViewController + ":OrbisvApplyMenuViewController"});
    QCOMPARE(log.lines(), QStringList{"[INFO] OpenURLCommand:OrbisvConnect"});
    QTRY_VERIFY(!m_a && !m_b);
}

void TestUrlCommands::interactiveLink_data()
{
    QTest::addColumn<QByteArray>("parameters");
    QTest::addColumn<int>("certificateSerial"); // 0: none installed
    QTest::addColumn<QString>("opened");        // empty: the link is refused

    const QByteArray server = "host=127.0.0.1&https-port=1&user=alice";
    QTest::newRow("no serial, no certificate: enrollment wizard") << server << 0 << "OrbisvApplyViewController";
    // Without a serial in the link, an installed certificate for the same server and user decides
    // between the list and the enrollment wizard.
    QTest::newRow("no serial, a certificate: renewal list") << server << 31 << "ListUpdateCertificateViewController";
    // Hexadecimal 1F is 1 * 16 + 15 = 31.
    QTest::newRow("1F matches the decimal serial 31") << server + "&sn=1F" << 31 << "ListUpdateCertificateViewController";
    QTest::newRow("leading zeros do not count") << server + "&sn=001F" << 31 << "ListUpdateCertificateViewController";
    // The text "31" matches as decimal digits too; read as hexadecimal it would be 49.
    QTest::newRow("decimal serial as written") << server + "&sn=31" << 31 << "ListUpdateCertificateViewController";
    // Only the case differs from the accepted "1F", so the hexadecimal comparison is
    // case-sensitive.
    QTest::newRow("1f does not match 31") << server + "&sn=1f" << 31 << QString();
    QTest::newRow("serial without a certificate") << server + "&sn=1F" << 0 << QString();
    QTest::newRow("link refused (no user)") << QByteArray("host=127.0.0.1&https-port=1") << 0 << QString();
}

void TestUrlCommands::interactiveLink()
{
    QFETCH(QByteArray, parameters);
    QFETCH(int, certificateSerial);
    QFETCH(QString, opened);
    // Registered before the link is opened, so that the flow creates the held versions by class
    // name.
    CVViewControllerRegistry::registerClass("OrbisvApplyViewController", [] { return new HeldWizard; });
    CVViewControllerRegistry::registerClass("ListUpdateCertificateViewController", [] { return new HeldList; });
    if (certificateSerial)
        QVERIFY(!RenewalFixture::placeCertificate("127.0.0.1:1", "alice", certificateSerial).isEmpty());
    // The answer is queued in advance because the refusal alert comes up while open is still
    // running.
    if (opened.isEmpty())
        AlertSeam::answerNext(kAlertFirstButtonReturn);
    const UrlLogLines log;
    const MenuChanges changes;

    const QString code = QStringLiteral("link-code");
    // The same code goes into making the payload and into the link's separate code part.
    open(InteractiveLinks::link({InteractiveLinks::payload(parameters, code), "code=" + code}));
    // Everything above the root closes first.
    QCOMPARE(names(content()), QStringList{kRoot});
    QCOMPARE(log.lines(), QStringList{"[INFO] OpenURLCommand:Interactive"});

    if (opened.isEmpty()) {
        QCOMPARE(AlertSeam::shownAlerts().size(), 1);
        QCOMPARE(AlertSeam::shownAlerts().constFirst().informativeText, QStringLiteral("This URL is not available"));
        // Nothing opens later either.
        QTest::qWait(BaseViewController::kInteractiveFlowDelay + 300);
        waitForStack({kRoot});
        QCOMPARE(changes.posts, QStringList{kNotificationPopToRootViewController + ':'});
        // After a refusal the start screen's entries must work again.
        QVERIFY(!start()->preventDoubleClick());
        return;
    }

    // Meanwhile the start screen's entries open nothing.
    QVERIFY(start()->preventDoubleClick());
    // Simulates a tap during the delay between closing the old screens and opening the new one.
    start()->touchStartApply();
    QCOMPARE(names(content()), QStringList{kRoot});

    const QString menu = opened == "OrbisvApplyViewController" ? QStringLiteral("OrbisvApplyMenuViewController")
                                                                : QStringLiteral("ListUpdateCertificateMenuViewController");
    waitForStack({kRoot, opened});
    // The order matters: the pop to the root, which names no menu, comes before the push that
    // brings the new screen's menu.
    QCOMPARE(changes.posts, (QStringList{kNotificationPopToRootViewController + ':',
                                         kNotificationPushAndRemoveStackViewController + ':' + menu}));
    QCOMPARE(names(menus()), (QStringList{kRootMenu, menu}));
    QVERIFY(!start()->preventDoubleClick());
    // The two screens expose interactive mode differently, the list through a method and the
    // wizard through its model, so the check depends on which one opened.
    if (auto *list = qobject_cast<ListUpdateCertificateViewController *>(content()->currentViewController()))
        QVERIFY(list->isInteractiveMode());
    else
        QVERIFY(qobject_cast<OrbisvApplyViewController *>(content()->currentViewController())->model().isInteractiveMode);
    // What the screen reads is the link.
    const std::optional<InteractiveLink> link = InteractiveLinkSource::interactiveSchemeURL();
    QVERIFY(link);
    // The user comes from the payload's parameters and the code from the link's other part, so
    // both halves are checked.
    QCOMPARE(link->user, QStringLiteral("alice"));
    QCOMPARE(link->code, code);
}

// Supplies main; the moc output is included below because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_MAIN(TestUrlCommands)
#include "tst_urlcommands.moc"
