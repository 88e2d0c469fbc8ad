#include "shell/ui/SettingWindowController.h"

#include "controls/CVArtwork.h"
#include "controls/CVColor.h"
#include "controls/CVKeyboardActivation.h"
#include "controls/CVStyle.h"
#include "platform/Localized.h"
#include "records/CorvaneKeychain.h"
#include "shell/ui/BaseViewController.h"
#include "shell/ui/CVNavigationController.h"
#include "shell/ui/CVViewControllerRegistry.h"
#include "shell/ui/ListSettingCertificateViewController.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

constexpr int kImageSize = 32;
constexpr int kCaptionHeight = 20;
constexpr int kItemPadding = 8;
constexpr int kToolbarMargin = 8;
// The selected item's tint: light grey at 30 percent.
constexpr qreal kTintOpacity = 0.3;

// The toolbar's images, drawn in the accent colour so they stay sharp at any pixel ratio.
QPixmap drawnImage(SettingToolbarItem::Image image, int size, qreal dpr)
{
    if (image == SettingToolbarItem::Image::Certificates)
        return CVArtwork::certificateImage(size, dpr);
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = CVColor::colorWithHexString(CVColor::kAccent);
    const qreal s = size;
    if (image == SettingToolbarItem::Image::Notification) {
        // A bell: dome, rim and clapper.
        QPainterPath bell;
        bell.moveTo(s * 0.20, s * 0.72);
        bell.cubicTo(s * 0.28, s * 0.62, s * 0.26, s * 0.50, s * 0.28, s * 0.40);
        bell.cubicTo(s * 0.31, s * 0.24, s * 0.40, s * 0.17, s * 0.50, s * 0.17);
        bell.cubicTo(s * 0.60, s * 0.17, s * 0.69, s * 0.24, s * 0.72, s * 0.40);
        bell.cubicTo(s * 0.74, s * 0.50, s * 0.72, s * 0.62, s * 0.80, s * 0.72);
        bell.closeSubpath();
        p.fillPath(bell, accent);
        p.setBrush(accent);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(s * 0.50, s * 0.81), s * 0.08, s * 0.08);
        p.drawEllipse(QPointF(s * 0.50, s * 0.14), s * 0.05, s * 0.05);
    } else {
        // A ring with a question mark: help and information.
        p.setPen(QPen(accent, s * 0.08));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(s * 0.5, s * 0.5), s * 0.40, s * 0.40);
        QFont font = p.font();
        font.setPixelSize(int(s * 0.52));
        font.setBold(true);
        p.setFont(font);
        p.setPen(accent);
        p.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, QStringLiteral("?"));
    }
    return pixmap;
}

// Stands in for a tab whose screen is not part of this build.
class PlaceholderTabScreen : public BaseViewController
{
public:
    explicit PlaceholderTabScreen(const QString &caption)
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(32, 24, 32, 24);
        auto *heading = new QLabel(caption, this);
        heading->setObjectName(QString::fromLatin1(CVStyle::kHeadingName));
        heading->setAccessibleName(caption);
        auto *explanation = new QLabel(CVLocalizedString("This page is not available in this version."), this);
        explanation->setObjectName(QString::fromLatin1(CVStyle::kExplanationName));
        explanation->setWordWrap(true);
        column->addWidget(heading);
        column->addSpacing(6);
        column->addWidget(explanation);
        column->addStretch(1);
    }
};

} // namespace

SettingWindow::SettingWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("SettingWindow"));
    // Keys reach the window from whatever has focus inside it: a list or a field leaves Escape
    // and Ctrl+W alone, so the window closes however the user got there.
    for (const QKeySequence &keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto *shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            hide();
            QWidget::close();
        });
    }
}

bool SettingWindow::keyDown(QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool control = modifiers & Qt::ControlModifier;
    if ((control && event->key() == Qt::Key_W) || (!control && event->key() == Qt::Key_Escape)) {
        hide();
        QWidget::close();
        return true;
    }
    // Other Ctrl keys have no meaning here.
    return control;
}

void SettingWindow::keyPressEvent(QKeyEvent *event)
{
    if (keyDown(event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

SettingToolbarItem::SettingToolbarItem(const QString &identifier, Image image, const QString &caption, QWidget *parent)
    : QAbstractButton(parent)
    , m_identifier(identifier)
    , m_image(image)
{
    setObjectName(identifier);
    setText(caption);
    setAccessibleName(caption);
    setCheckable(true); // assistive technology hears which tab is chosen
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void SettingToolbarItem::setSelected(bool selected)
{
    m_selected = selected;
    setChecked(selected);
    update();
}

QSize SettingToolbarItem::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(text()) + 4 + 2 * kItemPadding, kImageSize + kCaptionHeight + 2 * kItemPadding};
}

void SettingToolbarItem::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, 0);
    if (m_selected) {
        // Rounded top corners, square bottom: the tab sits on the content below.
        QPainterPath container;
        const qreal radius = 6;
        container.moveTo(r.left(), r.bottom());
        container.lineTo(r.left(), r.top() + radius);
        container.quadTo(r.left(), r.top(), r.left() + radius, r.top());
        container.lineTo(r.right() - radius, r.top());
        container.quadTo(r.right(), r.top(), r.right(), r.top() + radius);
        container.lineTo(r.right(), r.bottom());
        container.closeSubpath();
        QColor tint = CVColor::colorWithHexString(CVColor::kSecondaryText);
        tint.setAlphaF(kTintOpacity);
        p.fillPath(container, tint);
    }
    if (hasFocus()) {
        p.setPen(QPen(CVColor::colorWithHexString(CVColor::kAccent), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 6, 6);
    }
    const qreal dpr = devicePixelRatioF();
    p.drawPixmap(QPointF((width() - kImageSize) / 2.0, kItemPadding), drawnImage(m_image, kImageSize, dpr));
    p.setPen(CVColor::colorWithHexString(m_selected ? CVColor::kText : CVColor::kSecondaryText));
    QFont font = p.font();
    font.setWeight(m_selected ? QFont::DemiBold : QFont::Normal);
    p.setFont(font);
    p.drawText(QRectF(0, kItemPadding + kImageSize, width(), kCaptionHeight), Qt::AlignCenter, text());
}

SettingWindowController::SettingWindowController(QWidget *mainWindow)
    : m_mainWindow(mainWindow)
    , m_window(new SettingWindow(mainWindow))
{
    windowDidLoad();
}

SettingWindowController::~SettingWindowController()
{
    delete m_window;
}

void SettingWindowController::windowDidLoad()
{
    SettingWindow *w = m_window;
    // Linux task bars show the window's title, so it keeps one.
    w->setWindowTitle(CVLocalizedString("Preferences"));
    w->setWindowIcon(CVArtwork::appIconSet());
    w->setPalette(CVStyle::lightPalette());
    w->setMinimumSize(640, 480);
    w->resize(760, 560);

    auto *column = new QVBoxLayout(w);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_toolbar = new QWidget(w);
    m_toolbar->setObjectName(QStringLiteral("settingToolbar"));
    column->addWidget(m_toolbar);
    auto *separator = new QFrame(w);
    separator->setFixedHeight(1);
    separator->setAutoFillBackground(true);
    QPalette line = separator->palette();
    line.setColor(QPalette::Window, CVColor::colorWithHexString(CVColor::kCardBorder));
    separator->setPalette(line);
    column->addWidget(separator);
    m_contentArea = new QWidget(w);
    m_contentArea->setObjectName(QStringLiteral("settingContent"));
    auto *content = new QVBoxLayout(m_contentArea);
    content->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_contentArea, 1);

    m_certificatesViewController = new ListSettingCertificateViewController;
    m_notificationViewController =
        makeTabScreen(QStringLiteral("NotificationSettingViewController"), CVLocalizedString("Notification"));
    m_supportViewController = makeTabScreen(QStringLiteral("SupportViewController"), CVLocalizedString("Support"));
    for (CVViewController *screen : {static_cast<CVViewController *>(m_certificatesViewController),
                                     m_notificationViewController, m_supportViewController}) {
        screen->setParent(m_contentArea);
        screen->hide();
    }
    setupToolbar();
}

CVViewController *SettingWindowController::makeTabScreen(const QString &className, const QString &caption)
{
    if (CVViewController *screen = CVViewControllerRegistry::create(className))
        return screen;
    auto *placeholder = new PlaceholderTabScreen(caption);
    placeholder->setObjectName(className);
    return placeholder;
}

void SettingWindowController::setupToolbar()
{
    auto *row = new QHBoxLayout(m_toolbar);
    row->setContentsMargins(kToolbarMargin, kToolbarMargin, kToolbarMargin, 0);
    row->setSpacing(4);
    m_certificates = new SettingToolbarItem(kCertificatesIdentifier, SettingToolbarItem::Image::Certificates,
                                            CVLocalizedString("Certificates"), m_toolbar);
    m_notification = new SettingToolbarItem(kNotificationIdentifier, SettingToolbarItem::Image::Notification,
                                            CVLocalizedString("Notification"), m_toolbar);
    m_support = new SettingToolbarItem(kSupportIdentifier, SettingToolbarItem::Image::Support, CVLocalizedString("Support"),
                                       m_toolbar);
    for (SettingToolbarItem *item : {m_certificates, m_notification, m_support}) {
        sizeToolbarItem(item);
        row->addWidget(item, 0, Qt::AlignBottom);
    }
    row->addStretch(1);
    connect(m_certificates, &QAbstractButton::clicked, this, &SettingWindowController::selectCertificates);
    connect(m_notification, &QAbstractButton::clicked, this, &SettingWindowController::selectNotification);
    connect(m_support, &QAbstractButton::clicked, this, &SettingWindowController::selectSupport);
    initSelectTab(0, false);
}

void SettingWindowController::sizeToolbarItem(SettingToolbarItem *item)
{
    // As wide as its caption needs, plus 4 px.
    item->setFixedSize(item->sizeHint());
}

bool SettingWindowController::isVisible() const
{
    return m_window && m_window->isVisible();
}

void SettingWindowController::initSelectTab(int tab, bool animated)
{
    SettingToolbarItem *item = nullptr;
    CVViewController *screen = nullptr;
    switch (tab) {
    case 0:
        CorvaneKeychain::updateCertificateStatus();
        m_certificatesViewController->loadData();
        item = m_certificates;
        screen = m_certificatesViewController;
        break;
    case 1:
        item = m_notification;
        screen = m_notificationViewController;
        break;
    case 2:
        item = m_support;
        screen = m_supportViewController;
        break;
    default:
        return;
    }
    m_currentToolbarItemIdentifier = item->identifier();
    activateViewController(screen, animated);
    tint(item);
}

void SettingWindowController::selectCertificates()
{
    if (m_currentToolbarItemIdentifier != kCertificatesIdentifier)
        initSelectTab(0, true);
}

void SettingWindowController::selectNotification()
{
    if (m_currentToolbarItemIdentifier != kNotificationIdentifier)
        initSelectTab(1, true);
}

void SettingWindowController::selectSupport()
{
    if (m_currentToolbarItemIdentifier != kSupportIdentifier)
        initSelectTab(2, true);
}

void SettingWindowController::activateViewController(CVViewController *viewController, bool animate)
{
    QPointer<QWidget> previous = m_currentView;
    if (previous == viewController)
        return;
    auto *old = qobject_cast<CVViewController *>(previous.data());
    viewController->loadViewIfNeeded();
    if (old)
        old->viewWillDisappear(animate);
    viewController->viewWillAppear(animate);
    auto *layout = static_cast<QVBoxLayout *>(m_contentArea->layout());
    if (previous) {
        layout->removeWidget(previous);
        previous->hide();
    }
    // The tab's screen fills the content area and follows the window's size.
    layout->addWidget(viewController);
    viewController->show();
    m_currentView = viewController;
    const int duration = CVNavigationController::transitionDuration();
    if (animate && duration > 0) {
        auto *fade = new QGraphicsOpacityEffect(viewController);
        viewController->setGraphicsEffect(fade);
        auto *animation = new QPropertyAnimation(fade, "opacity", viewController);
        animation->setDuration(duration);
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        QPointer<CVViewController> shown(viewController);
        connect(animation, &QPropertyAnimation::finished, viewController, [shown] {
            if (shown)
                shown->setGraphicsEffect(nullptr);
        });
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
    viewController->viewDidAppear(animate);
    if (old)
        old->viewDidDisappear(animate);
}

void SettingWindowController::tint(SettingToolbarItem *selected)
{
    for (SettingToolbarItem *item : {m_certificates, m_notification, m_support})
        item->setSelected(item == selected);
}

void SettingWindowController::showTintColorCertificatesItem()
{
    tint(m_certificates);
}

void SettingWindowController::showTintColorNotificationSettingItem()
{
    tint(m_notification);
}

void SettingWindowController::showTintColorProductInformationItem()
{
    tint(m_support);
}

void SettingWindowController::showPreferencesWindow(int tab)
{
    if (!m_window)
        return;
    initSelectTab(tab, false);
    SettingWindow *w = m_window;
    // Transparent until placed, so it never shows at its old place first.
    w->setWindowOpacity(0.0);
    placeOverMainWindow();
    w->show();
    // Its frame is known once it is shown.
    placeOverMainWindow();
    w->raise();
    w->activateWindow();
    w->setWindowOpacity(1.0);
}

void SettingWindowController::placeOverMainWindow()
{
    if (!m_mainWindow || !m_window)
        return;
    // Centred: the main window's origin plus half the difference of the two sizes.
    const QRect main = m_mainWindow->frameGeometry();
    const QSize size = m_window->frameGeometry().size();
    const QPoint origin(main.x() + (main.width() - size.width()) / 2, main.y() + (main.height() - size.height()) / 2);
    if (m_window->frameGeometry().topLeft() != origin)
        m_window->move(origin);
}

void SettingWindowController::dismissSetting()
{
    if (!m_window)
        return;
    m_window->hide();
    m_window->QWidget::close();
}
