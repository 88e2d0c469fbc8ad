#pragma once

#include "platform/NotificationCenter.h"
#include "shell/ui/CVViewController.h"

#include <QVariant>

class QToolButton;

// The base of every menu screen of the menu pane. While it is its stack's current screen it
// carries out the navigation notifications on that stack, so the menu pane follows the content.
class BaseMenuViewController : public CVViewController
{
    Q_OBJECT
public:
    explicit BaseMenuViewController(QWidget *parent = nullptr);

    bool isUpdate() const { return m_isUpdate; }
    void setIsUpdate(bool isUpdate) { m_isUpdate = isUpdate; }
    QVariant dataContext() const { return m_dataContext; }
    void setDataContext(const QVariant &dataContext) { m_dataContext = dataContext; }

    void setupNotification();
    // The chevron "Back" at the top left of the pane; shown on every menu above the root.
    QToolButton *backButton() const { return m_backButton; }
    virtual void backButtonPress();

    void pushViewController(const Notification &notification);
    void pushAndRemoveStackViewController(const Notification &notification);
    void popViewController(const Notification &notification);
    void popToRootViewController(const Notification &notification);

    // The named menu with the notification's "dataContext" and "isUpdate", or null when no menu
    // class has that name.
    static BaseMenuViewController *menuFromNotification(const Notification &notification);

    void viewWillAppear(bool animated) override;

protected:
    virtual void setupUI();
    bool isCurrentMenu() const;

private:
    QToolButton *m_backButton = nullptr;
    bool m_isUpdate = false;
    QVariant m_dataContext;
};
