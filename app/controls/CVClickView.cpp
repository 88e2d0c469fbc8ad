/*
 * Paints the card and turns mouse, keyboard and assistive input into the same clicked() signal.
 * All three routes end in click(), which checks that the card is enabled. The event handlers
 * record hover, press and focus state and ask for a repaint, and paintEvent() picks fill and
 * border from that state. A factory installed with the first card gives assistive technology its
 * view of the card.
 */
#include "controls/CVClickView.h"

#include "controls/CVColor.h"
#include "controls/CVKeyboardActivation.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

// The card as assistive technology sees it: a push button.
class ClickViewAccessible : public QAccessibleWidget
{
public:
    explicit ClickViewAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::Button)
    {
    }

    QStringList actionNames() const override
    {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &actionName) override
    {
        if (actionName == pressAction())
            static_cast<CVClickView *>(widget())->click();
        else
            QAccessibleWidget::doAction(actionName);
    }
};

QAccessibleInterface *clickViewAccessibleFactory(const QString &className, QObject *object)
{
    // Qt asks with each class name up the inheritance chain, so subclasses of the card are served
    // too. The text must match the class's name; null leaves the object to other factories.
    if (className == QLatin1String("CVClickView") && object && object->isWidgetType())
        return new ClickViewAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

CVClickView::CVClickView(QWidget *parent)
    : QFrame(parent)
{
    // A static initialiser runs once, so however many cards exist, the factory is installed a
    // single time.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(clickViewAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(14);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(16, 24, 40, 28));
    setGraphicsEffect(shadow);
}

void CVClickView::click()
{
    if (isEnabled())
        emit clicked();
}

void CVClickView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool ring = showsFocusRing();
    // The ring is drawn inside the card, so the shadow and the neighbours stay where they are.
    const qreal inset = ring ? 1.0 : 0.5;
    // The inset is half the pen's width (0.5 for 1, 1.0 for 2), so the stroke stays wholly inside
    // the widget and is not clipped.
    const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QPainterPath path;
    path.addRoundedRect(r, 10, 10);
    const bool highlighted = isEnabled() && (m_hovered || m_pressed);
    p.fillPath(path, CVColor::colorWithHexString(highlighted ? CVColor::kCardHover : CVColor::kCardBackground));
    p.setPen(QPen(CVColor::colorWithHexString(highlighted || ring ? CVColor::kAccent : CVColor::kCardBorder), ring ? 2 : 1));
    p.drawPath(path);
}

void CVClickView::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QFrame::enterEvent(event);
}

void CVClickView::leaveEvent(QEvent *event)
{
    m_hovered = false;
    // Drops a mouse press in progress. A held key still clicks, because its release checks
    // m_pressedKey instead.
    m_pressed = false;
    update();
    QFrame::leaveEvent(event);
}

void CVClickView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        update();
        event->accept();
        return;
    }
    QFrame::mousePressEvent(event);
}

void CVClickView::mouseReleaseEvent(QMouseEvent *event)
{
    // A release counts only after a press that began here. The state is reset before click(), so
    // slots connected to clicked() find the card already released.
    if (event->button() == Qt::LeftButton && m_pressed) {
        m_pressed = false;
        update();
        event->accept();
        if (rect().contains(event->position().toPoint()))
            click();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

bool CVClickView::isActivationKey(const QKeyEvent *event)
{
    // Space must come without modifiers, while Return and Enter may carry the keypad's.
    return CVKeyboardActivation::isReturnKey(event) || (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier);
}

void CVClickView::keyPressEvent(QKeyEvent *event)
{
    if (isActivationKey(event)) {
        // A held key repeats its press; the card clicks once, on release.
        if (!event->isAutoRepeat()) {
            // Remembers which key went down, so pressing Return and then releasing Space does not
            // click.
            m_pressedKey = event->key();
            m_pressed = true;
            update();
        }
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}

void CVClickView::keyReleaseEvent(QKeyEvent *event)
{
    // A key pressed elsewhere before focus arrived does not match m_pressedKey, so its release is
    // no click.
    if (isActivationKey(event) && !event->isAutoRepeat() && event->key() == m_pressedKey) {
        m_pressedKey = 0;
        m_pressed = false;
        update();
        event->accept();
        click();
        return;
    }
    QFrame::keyReleaseEvent(event);
}

void CVClickView::focusInEvent(QFocusEvent *event)
{
    // A click focuses the card too, but only keyboard users need to see where focus is.
    m_keyboardFocus = event->reason() != Qt::MouseFocusReason;
    update();
    QFrame::focusInEvent(event);
}

void CVClickView::focusOutEvent(QFocusEvent *event)
{
    m_keyboardFocus = false;
    // Losing focus cancels a held key; its release will go to another widget.
    m_pressedKey = 0;
    m_pressed = false;
    update();
    QFrame::focusOutEvent(event);
}

void CVClickView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange) {
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
    QFrame::changeEvent(event);
}
