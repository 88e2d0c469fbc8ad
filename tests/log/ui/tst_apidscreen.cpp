// The APID screen in a real main window: opened from the start screen's APID card and by the
// "apid" link, both APIDs whole, the copy as plain UTF-8 text on the clipboard and the mail as a
// mailto: link that the desktop's mail program (stood in for here) would open.

#include "ActivityLogLines.h"
#include "shell/ui/MenuChanges.h"
#include "workflows/ui/WizardFixture.h"

#include "log/CVLogger.h"
#include "log/ui/APIDMenuViewController.h"
#include "log/ui/APIDViewController.h"
#include "log/ui/SupportScreens.h"
#include "shell/ShellNotifications.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QToolButton>
#include <QTranslator>
#include <QUrlQuery>

namespace {

const QString kFormat = QStringLiteral("ユーザー: %@\nシステム: %@");
const QString kSubject = QStringLiteral("APID & device = this one");

// The APID texts as the string tables give them, with characters beyond ASCII and the ones a
// link must encode.
class APIDTexts : public QTranslator
{
public:
    QString translate(const char *, const char *source, const char *, int) const override
    {
        if (qstrcmp(source, "APIDTextCopy") == 0)
            return kFormat;
        if (qstrcmp(source, "APID Email Subject") == 0)
            return kSubject;
        return {};
    }
    bool isEmpty() const override { return false; }
};

// Stands in for the desktop's mail program.
class MailOpener : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

} // namespace

class TestAPIDScreen : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startScreenCardOpensTheScreen();
    void copyGivesTheTextAsUTF8();
    void mailOpensAMailtoLinkWithTheText();
    void apidLinkReplacesTheStack();

private:
    // The screen opened from the start screen's APID card, with the string tables' texts.
    APIDViewController *openFromStart();
    CVNavigationController *menus() const { return m_fixture->window()->menuNavigationController(); }
    QString expectedText() const
    {
        return QStringLiteral("ユーザー: %1\nシステム: %2")
            .arg(CorvaneKeychain::getLoginAPID(), CorvaneKeychain::getSystemAPID());
    }

    std::unique_ptr<WizardFixture> m_fixture;
    APIDTexts m_texts;
};

void TestAPIDScreen::init()
{
    m_fixture = std::make_unique<WizardFixture>();
    SupportScreens::registerAll();
    QCoreApplication::installTranslator(&m_texts);
    m_fixture->openWindow();
}

void TestAPIDScreen::cleanup()
{
    QCoreApplication::removeTranslator(&m_texts);
    m_fixture.reset();
}

APIDViewController *TestAPIDScreen::openFromStart()
{
    auto *start = qobject_cast<StartApplyViewController *>(m_fixture->content()->rootViewController());
    if (!start)
        return nullptr;
    QTest::mouseClick(start->APIDView(), Qt::LeftButton);
    return qobject_cast<APIDViewController *>(m_fixture->current());
}

void TestAPIDScreen::startScreenCardOpensTheScreen()
{
    const MenuChanges changes;
    APIDViewController *screen = openFromStart();
    QVERIFY(screen);
    QCOMPARE(MenuChanges::names(m_fixture->content()), (QStringList{"StartApplyViewController", "APIDViewController"}));
    QTRY_COMPARE(MenuChanges::names(menus()), (QStringList{"StartApplyMenuViewController", "APIDMenuViewController"}));
    QCOMPARE(changes.posts, QStringList{kNotificationPushViewController + ":APIDMenuViewController"});
    QVERIFY(qobject_cast<APIDMenuViewController *>(menus()->currentViewController())->backButton()->isVisible());
    // Both APIDs whole, the user's complete with its user half.
    QCOMPARE(CorvaneKeychain::getLoginAPID().size(), 40);
    QCOMPARE(screen->loginAPIDTextField()->text(), CorvaneKeychain::getLoginAPID());
    QCOMPARE(screen->systemAPIDTextField()->text(), CorvaneKeychain::getSystemAPID());
    QVERIFY(screen->loginAPIDTextField()->isReadOnly() && screen->systemAPIDTextField()->isReadOnly());
    QVERIFY(!screen->copiedLabel()->isVisible());
}

void TestAPIDScreen::copyGivesTheTextAsUTF8()
{
    APIDViewController *screen = openFromStart();
    QVERIFY(screen);
    QGuiApplication::clipboard()->clear();
    const ActivityLogLines log({"] APID: ", "OpenURLCommand"});
    QTest::mouseClick(screen->copyButton(), Qt::LeftButton);

    // The login APID first, then the machine's, in UTF-8 bytes exactly.
    const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
    QVERIFY(copied);
    QCOMPARE(copied->data("text/plain;charset=utf-8"), expectedText().toUtf8());
    QCOMPARE(copied->text(), expectedText());
    QCOMPARE(log.lines(), QStringList{"[INFO] APID: Copied"});
    QVERIFY(screen->copiedLabel()->isVisible());
}

void TestAPIDScreen::mailOpensAMailtoLinkWithTheText()
{
    APIDViewController *screen = openFromStart();
    QVERIFY(screen);
    MailOpener mail;
    QDesktopServices::setUrlHandler("mailto", &mail, "open");
    const ActivityLogLines log({"] APID: ", "OpenURLCommand"});
    QTest::mouseClick(screen->mailButton(), Qt::LeftButton);
    QDesktopServices::unsetUrlHandler("mailto");

    QCOMPARE(mail.opened.size(), 1);
    const QUrl url = mail.opened.first();
    QCOMPARE(url.scheme(), QStringLiteral("mailto"));
    QCOMPARE(url.path(), QString()); // no recipients
    // Each text stays whole in its field, line break and "&" included.
    const QUrlQuery query(url);
    QCOMPARE(query.queryItems(QUrl::FullyDecoded).size(), 2);
    QCOMPARE(query.queryItemValue("subject", QUrl::FullyDecoded), kSubject);
    QCOMPARE(query.queryItemValue("body", QUrl::FullyDecoded), expectedText());
    QCOMPARE(log.lines(), QStringList{"[INFO] APID: Show Send APID"});
}

void TestAPIDScreen::apidLinkReplacesTheStack()
{
    // The enrollment wizard above the start screen, as the user left it.
    QPointer<OrbisvApplyViewController> before(m_fixture->openWizard());
    QVERIFY(before);
    QTRY_COMPARE(MenuChanges::names(menus()),
                 (QStringList{"StartApplyMenuViewController", "OrbisvApplyMenuViewController"}));
    const MenuChanges changes;
    const ActivityLogLines log({"] APID: ", "OpenURLCommand"});

    int posted = 0;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(&observer, kNotificationLaunchFromURL,
                                                    [&posted](const Notification &) { ++posted; });
    m_fixture->delegate().handleURLEvent("velmora-cv://apid");
    QTRY_COMPARE(posted, 1);

    // The root and a new APID screen, the menu moved once.
    QTRY_VERIFY(!before);
    QTRY_COMPARE(MenuChanges::names(m_fixture->content()),
                 (QStringList{"StartApplyViewController", "APIDViewController"}));
    QTRY_VERIFY(!m_fixture->content()->isTransitioning());
    QCOMPARE(MenuChanges::names(menus()), (QStringList{"StartApplyMenuViewController", "APIDMenuViewController"}));
    QCOMPARE(changes.posts, QStringList{kNotificationPushAndRemoveStackViewController + ":APIDMenuViewController"});
    auto *screen = qobject_cast<APIDViewController *>(m_fixture->current());
    QVERIFY(screen);
    QCOMPARE(screen->systemAPIDTextField()->text(), CorvaneKeychain::getSystemAPID());
    QCOMPARE(log.lines(), QStringList{"[INFO] OpenURLCommand:APID"});
}

QTEST_MAIN(TestAPIDScreen)
#include "tst_apidscreen.moc"
