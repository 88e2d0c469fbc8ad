#pragma once

#include <QPointer>
#include <QWidget>

class CVNavigationController;

// A screen that lives in a stack. The screen is its own view; the stack calls the appearance
// hooks around every transition.
//
// Screens build their widgets in the constructor and fill them from their data in viewDidLoad(),
// which runs once: after the opener has set the screen's data (dataContext, isUpdate and other
// setters) and before the screen's first viewWillAppear. A stack loads every screen that enters
// it; a screen shown outside any stack loads when it is first shown.
class CVViewController : public QWidget
{
    Q_OBJECT
public:
    explicit CVViewController(QWidget *parent = nullptr);

    CVNavigationController *navigationController() const;
    void setNavigationController(CVNavigationController *navigationController);

    QWidget *view() { return this; }

    bool isViewLoaded() const { return m_viewLoaded; }
    void loadViewIfNeeded();

    virtual void viewWillAppear(bool animated) { Q_UNUSED(animated); }
    virtual void viewDidAppear(bool animated) { Q_UNUSED(animated); }
    virtual void viewWillDisappear(bool animated) { Q_UNUSED(animated); }
    virtual void viewDidDisappear(bool animated) { Q_UNUSED(animated); }

protected:
    virtual void viewDidLoad() {}
    // Called when the screen joins a stack, so a screen can set the stack up to its needs.
    virtual void didMoveToNavigationController() {}
    void showEvent(QShowEvent *event) override;

private:
    QPointer<CVNavigationController> m_navigationController;
    bool m_viewLoaded = false;
};
