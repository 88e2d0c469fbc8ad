/*
 * Builds the application's main window, with a menu stack on the left and a content stack on the
 * right, and keeps a preferences window ready beside it. The constructor installs the style,
 * registers the start screens by name and then builds the window, since both stacks get their root
 * screens from the registry. Menu actions and one notification lead to the preferences window;
 * another notification closes it and puts a new one in its place. An event filter on the window
 * announces size and state changes, and during a start-up probe it also reports the first
 * exposure.
 */
#include "shell/ui/MainWindowController.h"

#include "controls/CVArtwork.h"
#include "controls/CVKeyboardActivation.h"
#include "controls/CVStyle.h"
#include "platform/Localized.h"
#include "platform/NotificationCenter.h"
#include "shell/CVAppDelegate.h"
#include "shell/ShellNotifications.h"
#include "shell/ui/CVNavigationController.h"
#include "shell/ui/CVViewControllerRegistry.h"
#include "shell/ui/StartApplyMenuViewController.h"
#include "shell/ui/StartApplyViewController.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QVBoxLayout>
#include <QWindow>

#include <cstdio>

namespace {

// windowDidLoad() stores the controller under this property as a QObject pointer, and
// controllerForWindow() reads it back as the same type.
const char *const kControllerProperty = "corvaneMainWindowController";

MainWindowController::SettingWindowMaker &settingWindowMaker()
{
    static MainWindowController::SettingWindowMaker maker;
    return maker;
}

// The menu pane: the background image, stretched over the whole pane, behind the menu stack.
class LeftPaneView : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const qreal dpr = devicePixelRatioF();
        // The image is kept until the pane's size or the pixel ratio changes. At ratio 1.5 a 390
        // by 960 pixel image has a device independent size of 260 by 640, so it still fits a pane
        // of that size.
        if (m_background.isNull() || m_background.deviceIndependentSize().toSize() != size()
            || !qFuzzyCompare(m_background.devicePixelRatio(), dpr))
            m_background = CVArtwork::leftPanelBackground(size(), dpr);
        QPainter p(this);
        p.drawPixmap(rect(), m_background);
    }

private:
    QPixmap m_background;
};

// Stands in for the preferences where the program has not made them part of it: an empty window.
class EmptySettingWindowController : public SettingWindowControllerInterface
{
public:
    // The window is a child of the main window for ownership, and the Qt::Window flag makes it a
    // window of its own instead of a part inside the main one.
    explicit EmptySettingWindowController(QWidget *mainWindow)
        : m_window(new QWidget(mainWindow, Qt::Window))
    {
        // Closing just hides it, so showWindowOnTab() can show the same window again.
        m_window->setAttribute(Qt::WA_DeleteOnClose, false);
        m_window->setWindowTitle(CVLocalizedString("Preferences"));
        m_window->resize(640, 460);
    }
    // The main window may have deleted its child already; the guarded pointer is null then and the
    // delete does nothing.
    ~EmptySettingWindowController() override { delete m_window; }

    void showWindowOnTab(int) override
    {
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
    }
    void close() override { m_window->close(); }
    bool isVisible() const override { return m_window && m_window->isVisible(); }

private:
    QPointer<QWidget> m_window;
};

void registerShellClasses()
{
    // A name registered before (a test's stand-in) keeps its maker.
    if (!CVViewControllerRegistry::contains(QStringLiteral("StartApplyViewController")))
        CVViewControllerRegistry::registerClass<StartApplyViewController>(QStringLiteral("StartApplyViewController"));
    if (!CVViewControllerRegistry::contains(QStringLiteral("StartApplyMenuViewController")))
        CVViewControllerRegistry::registerClass<StartApplyMenuViewController>(QStringLiteral("StartApplyMenuViewController"));
}

} // namespace

MainWindowController::MainWindowController(const QString &windowResource)
    : m_windowResource(windowResource)
    , m_window(std::make_unique<QMainWindow>())
{
    CVStyle::installApplicationStyle();
    CVKeyboardActivation::install();
    // Must come before windowDidLoad(), which creates the two root screens by these names.
    registerShellClasses();
    windowDidLoad();
}

MainWindowController::~MainWindowController()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    // Ends the preferences window while the main window it was made with still exists.
    m_setting.reset();
}

void MainWindowController::windowDidLoad()
{
    QMainWindow *w = m_window.get();
    w->setObjectName(m_windowResource);
    w->setProperty(kControllerProperty, QVariant::fromValue(static_cast<QObject *>(this)));
    // The title stays for the task bar; the window shows no title text of its own.
    w->setWindowTitle(CVLocalizedString("Corvane"));
    w->setWindowIcon(CVArtwork::appIconSet());
    w->setMinimumSize(820, 560);
    w->resize(960, 640);
    w->setPalette(CVStyle::lightPalette());

    auto *central = new QWidget(w);
    auto *row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_leftContentView = new LeftPaneView(central);
    m_leftContentView->setObjectName(QStringLiteral("leftContentView"));
    m_leftContentView->setFixedWidth(kMenuPaneWidth);
    auto *leftLayout = new QVBoxLayout(m_leftContentView);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    m_menuNavigationController = new BaseMenuNavigationViewController(m_leftContentView);
    leftLayout->addWidget(m_menuNavigationController);

    m_rightContentView = new QWidget(central);
    m_rightContentView->setObjectName(QStringLiteral("rightContentView"));
    auto *rightLayout = new QVBoxLayout(m_rightContentView);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    m_contentNavigationController = new CVNavigationController(m_rightContentView);
    rightLayout->addWidget(m_contentNavigationController);

    row->addWidget(m_leftContentView);
    row->addWidget(m_rightContentView, 1);
    w->setCentralWidget(central);

    setupApplicationMenu();

    if (CVAppDelegate *delegate = CVAppDelegate::shareDelegate())
        delegate->setWindow(w);
    // The maker is asked here, during construction, so one set later takes effect when
    // dismissSettingWindow() next makes a window.
    m_setting = makeSettingWindow();

    // The roots come with the window: the start screen and its menu.
    m_menuNavigationController->setupRootViewController(
        CVViewControllerRegistry::create(QStringLiteral("StartApplyMenuViewController")));
    m_contentNavigationController->setupRootViewController(
        CVViewControllerRegistry::create(QStringLiteral("StartApplyViewController")));

    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.addObserver(this, kNotificationOnClickSettingCompleted, [this](const Notification &) { onClickPreferences(); });
    center.addObserver(this, kNotificationLaunchFromLocalNotification, [this](const Notification &) { dismissSettingWindow(); });
    // Installed last, so resizing during the set-up above posts no notification.
    w->installEventFilter(this);
}

void MainWindowController::setupApplicationMenu()
{
    // The application menu: reached with the mouse, with Alt and the menu's letter, or straight
    // through its entries' shortcuts.
    QMenu *menu = m_window->menuBar()->addMenu(QStringLiteral("&") + CVLocalizedString("Corvane"));
    menu->setObjectName(QStringLiteral("applicationMenu"));
    m_preferencesAction = menu->addAction(CVLocalizedString("Preferences"));
    m_preferencesAction->setObjectName(QStringLiteral("preferencesAction"));
    m_preferencesAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    m_preferencesAction->setShortcutContext(Qt::WindowShortcut);
    m_infoAction = menu->addAction(CVLocalizedString("Info"));
    m_infoAction->setObjectName(QStringLiteral("infoAction"));
    m_infoAction->setShortcut(QKeySequence(Qt::Key_F1));
    m_infoAction->setShortcutContext(Qt::WindowShortcut);
    connect(m_preferencesAction, &QAction::triggered, this, &MainWindowController::onClickPreferences);
    connect(m_infoAction, &QAction::triggered, this, &MainWindowController::onClickInfo);
}

std::unique_ptr<SettingWindowControllerInterface> MainWindowController::makeSettingWindow()
{
    // A maker that is not set or returns null leads to the empty window below, so the result is
    // not null.
    if (settingWindowMaker()) {
        if (auto made = settingWindowMaker()(m_window.get()))
            return made;
    }
    return std::make_unique<EmptySettingWindowController>(m_window.get());
}

void MainWindowController::setSettingWindowMaker(SettingWindowMaker maker)
{
    settingWindowMaker() = std::move(maker);
}

MainWindowController *MainWindowController::controllerForWindow(const QWidget *window)
{
    if (!window)
        return nullptr;
    // A window without the property yields an invalid QVariant, whose QObject pointer is null, and
    // the cast of null is null.
    return qobject_cast<MainWindowController *>(window->property(kControllerProperty).value<QObject *>());
}

void MainWindowController::showWindow(QObject *sender)
{
    Q_UNUSED(sender);
    // The start-up benchmark learns when the first window is on screen from one line on
    // standard error; without its variable nothing is watched.
    static const bool probe = qEnvironmentVariableIsSet("CORVANE_STARTUP_PROBE");
    if (probe && !m_window->isVisible()) {
        // winId() makes the native window at once; without it windowHandle() would still be null
        // before the first show and the filter would have nothing to watch.
        m_window->winId();
        if (QWindow *handle = m_window->windowHandle())
            handle->installEventFilter(this);
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

QObject *MainWindowController::windowObject()
{
    return m_window.get();
}

void MainWindowController::onClickPreferences()
{
    if (m_setting)
        m_setting->showWindowOnTab(SettingWindowControllerInterface::kTabGeneral);
}

void MainWindowController::onClickInfo()
{
    if (m_setting)
        m_setting->showWindowOnTab(SettingWindowControllerInterface::kTabInfo);
}

void MainWindowController::dismissSettingWindow()
{
    // The old window is closed first and destroyed by the assignment below, after its successor
    // has been made.
    if (m_setting)
        m_setting->close();
    // The next opening starts fresh.
    m_setting = makeSettingWindow();
}

bool MainWindowController::eventFilter(QObject *watched, QEvent *event)
{
    // The handle is compared with the watched object first, so a null handle is not dereferenced.
    // Expose events also come when a window gets hidden, which is why isExposed() is asked.
    if (event->type() == QEvent::Expose && watched == m_window->windowHandle() && m_window->windowHandle()->isExposed()) {
        // One report is enough, so the filter leaves the native window; the one on m_window stays.
        watched->removeEventFilter(this);
        std::fputs("corvane: first window shown\n", stderr);
        std::fflush(stderr);
    }
    // Filters run before the window handles the event itself, so the notification goes out before
    // the layout has followed. Returning the base result lets the event continue.
    if (watched == m_window.get() && (event->type() == QEvent::Resize || event->type() == QEvent::WindowStateChange))
        NotificationCenter::defaultCenter().post(NotificationWindowWillResize);
    return QObject::eventFilter(watched, event);
}
