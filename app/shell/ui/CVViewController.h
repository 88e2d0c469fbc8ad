#pragma once

#include <QPointer>
#include <QWidget>

class CVNavigationController;

// A screen that lives in a stack. The screen is its own view; the stack calls the appearance
// hooks around every transition.
class CVViewController : public QWidget
{
    Q_OBJECT
public:
    explicit CVViewController(QWidget *parent = nullptr);

    CVNavigationController *navigationController() const;
    void setNavigationController(CVNavigationController *navigationController);

    QWidget *view() { return this; }

    virtual void viewWillAppear(bool animated) { Q_UNUSED(animated); }
    virtual void viewDidAppear(bool animated) { Q_UNUSED(animated); }
    virtual void viewWillDisappear(bool animated) { Q_UNUSED(animated); }
    virtual void viewDidDisappear(bool animated) { Q_UNUSED(animated); }

protected:
    // Called when the screen joins a stack, so a screen can set the stack up to its needs.
    virtual void didMoveToNavigationController() {}

private:
    QPointer<CVNavigationController> m_navigationController;
};
