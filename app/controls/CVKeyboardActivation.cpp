/*
 * A single event filter on the application sees key events before their targets do. For Return or
 * Enter on an enabled button that activatableButton() accepts, it swallows the event and works the
 * button itself; everything else passes through.
 */
#include "controls/CVKeyboardActivation.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>

namespace {

QAbstractButton *activatableButton(QObject *watched)
{
    if (!watched->isWidgetType())
        return nullptr;
    auto *button = qobject_cast<QAbstractButton *>(watched);
    if (!button || !(qobject_cast<QPushButton *>(button) || qobject_cast<QToolButton *>(button)))
        return nullptr;
    // One dialog anywhere among the ancestors is enough to leave the button alone.
    for (QWidget *w = button; w; w = w->parentWidget()) {
        if (qobject_cast<QDialog *>(w))
            return nullptr;
    }
    return button;
}

} // namespace

bool CVKeyboardActivation::isReturnKey(const QKeyEvent *event)
{
    // Enter on the keypad arrives with KeypadModifier set, so that bit is masked out first.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    return mods == Qt::NoModifier && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter);
}

void CVKeyboardActivation::install()
{
    auto *app = QCoreApplication::instance();
    // The filter is a direct child of the application, which both marks it as installed and
    // deletes it in the end.
    if (!app || app->findChild<CVKeyboardActivation *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    app->installEventFilter(new CVKeyboardActivation(app));
}

bool CVKeyboardActivation::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if (!isReturnKey(key))
        return false;
    QAbstractButton *button = activatableButton(watched);
    if (!button || !button->isEnabled())
        return false;
    // Like Space: down on the press, clicked on the release, once however long the key is held.
    if (type == QEvent::KeyPress) {
        if (!key->isAutoRepeat())
            button->setDown(true);
        return true;
    }
    // A button that is not down saw no press here, so the release is swallowed without a click.
    if (key->isAutoRepeat() || !button->isDown())
        return true;
    button->setDown(false);
    button->click();
    return true;
}
