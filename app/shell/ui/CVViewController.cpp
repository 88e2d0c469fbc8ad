/*
 * Keeps a screen's link to its stack and runs viewDidLoad() once, whether loadViewIfNeeded() is
 * first called from outside or by a show event.
 */
#include "shell/ui/CVViewController.h"

#include "shell/ui/CVNavigationController.h"

CVViewController::CVViewController(QWidget *parent)
    : QWidget(parent)
{
}

void CVViewController::setNavigationController(CVNavigationController *navigationController)
{
    // Setting the same stack again does nothing, and null clears the link without calling the
    // hook.
    if (m_navigationController == navigationController)
        return;
    m_navigationController = navigationController;
    if (navigationController)
        didMoveToNavigationController();
}

CVNavigationController *CVViewController::navigationController() const
{
    return m_navigationController.data();
}

void CVViewController::loadViewIfNeeded()
{
    if (m_viewLoaded)
        return;
    // Marked first, so a screen that pushes or shows something from viewDidLoad is not loaded twice.
    m_viewLoaded = true;
    viewDidLoad();
}

void CVViewController::showEvent(QShowEvent *event)
{
    loadViewIfNeeded();
    QWidget::showEvent(event);
}
