#pragma once

#include <QObject>

class QKeyEvent;

// Return and Enter press the focused push or tool button, as Space does. Qt does this only for
// buttons in dialogs; the application's windows want it for every button. Dialogs keep their
// own handling (their default button).
class CVKeyboardActivation : public QObject
{
    Q_OBJECT
public:
    // Once per application; harmless to repeat.
    static void install();
    // Return or Enter, with no modifier but the keypad's.
    static bool isReturnKey(const QKeyEvent *event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};
