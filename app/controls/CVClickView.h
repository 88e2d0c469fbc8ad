#pragma once

#include <QFrame>

// A clickable card: white, rounded, with a soft shadow; the whole card highlights on hover, shows
// a pointing hand and reports a click when the mouse is released inside it. It takes focus with
// Tab, shows a focus ring in the accent colour when focus came from the keyboard, and reports a
// click when Space, Return or Enter is released on it. Assistive technology sees a button named
// by the card's accessible name, whose press action clicks it.
class CVClickView : public QFrame
{
    Q_OBJECT
public:
    explicit CVClickView(QWidget *parent = nullptr);

    // Reports a click, as the mouse or the keyboard would; nothing while disabled.
    void click();
    bool showsFocusRing() const { return hasFocus() && m_keyboardFocus; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    static bool isActivationKey(const QKeyEvent *event);

    bool m_hovered = false;
    bool m_pressed = false;
    int m_pressedKey = 0;
    bool m_keyboardFocus = false;
};
