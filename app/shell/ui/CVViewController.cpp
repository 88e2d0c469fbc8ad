#include "shell/ui/CVViewController.h"

#include "shell/ui/CVNavigationController.h"

CVViewController::CVViewController(QWidget *parent)
    : QWidget(parent)
{
}

void CVViewController::setNavigationController(CVNavigationController *navigationController)
{
    m_navigationController = navigationController;
    if (navigationController)
        didMoveToNavigationController();
}

CVNavigationController *CVViewController::navigationController() const
{
    return m_navigationController.data();
}
