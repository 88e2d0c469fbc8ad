#pragma once

#include "platform/NotificationCenter.h"
#include "shell/ui/CVViewController.h"

#include <QStringList>
#include <QVariant>

#include <functional>

class CVStepList;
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
    // While an action is set, the back button calls it instead of backButtonPress(); an empty
    // function gives the button back its usual work.
    void setBackButtonAction(std::function<void()> action) { m_backButtonAction = std::move(action); }
    // A disabled back button is greyed out and ignores clicks and keys.
    void setBackButtonEnabled(bool enabled);
    // While the screen beside the menu waits for an answer, its back button waits too, whatever
    // setBackButtonEnabled says.
    void setBackButtonBlocked(bool blocked);

    // The pane's step list, made on the first call in its standard place: below the back button,
    // in line with it, across the pane less the same margin on the right. Later calls set the
    // steps of the same list. A menu's own layout leaves the top kStepListTop + the list's
    // height free.
    CVStepList *addStepList(const QStringList &steps);
    CVStepList *stepList() const { return m_stepList; }

    static constexpr int kPaneMargin = 16;
    static constexpr int kBackButtonHeight = 32;
    static constexpr int kStepListTop = kPaneMargin + kBackButtonHeight + 16;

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
    void resizeEvent(QResizeEvent *event) override;

private:
    void onBackButton();
    void placeStepList();
    void applyBackButtonState();

    QToolButton *m_backButton = nullptr;
    CVStepList *m_stepList = nullptr;
    std::function<void()> m_backButtonAction;
    bool m_backButtonEnabled = true;
    bool m_backButtonBlocked = false;
    bool m_isUpdate = false;
    QVariant m_dataContext;
};
