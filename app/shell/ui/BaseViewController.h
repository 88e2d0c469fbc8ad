#pragma once

#include "platform/NotificationCenter.h"
#include "shell/AlertSeam.h"
#include "shell/ui/CVViewController.h"

#include <QPointer>
#include <QVariant>

#include <functional>

class BaseMenuViewController;
#include "controls/CVBusyIndicator.h"
#include <QMessageBox>

// The base of every content screen: busy indicator, alerts as sheets on the window, and the
// reactions to launch notifications and to the menu's back button while the screen is shown.
class BaseViewController : public CVViewController
{
    Q_OBJECT
public:
    static constexpr int kIndicatorSize = 50;

    explicit BaseViewController(QWidget *parent = nullptr);
    ~BaseViewController() override;

    bool isUpdate() const { return m_isUpdate; }
    void setIsUpdate(bool isUpdate) { m_isUpdate = isUpdate; }
    bool isReLogin() const { return m_isReLogin; }
    void setIsReLogin(bool isReLogin) { m_isReLogin = isReLogin; }
    int enterCount() const { return m_enterCount; }
    void setEnterCount(int enterCount) { m_enterCount = enterCount; }
    QVariant dataContext() const { return m_dataContext; }
    void setDataContext(const QVariant &dataContext) { m_dataContext = dataContext; }
    QString lastUserID() const { return m_lastUserID; }
    void setLastUserID(const QString &lastUserID) { m_lastUserID = lastUserID; }

    CVBusyIndicator *indicator() const { return m_indicator; }

    void showIndicator();
    void hideIndicator();

    void onError(const QString &message);
    void showInfoWithTitle(const QString &title, const QString &message, const QString &submit, const QString &cancel);
    void showAlertWithTitle(const QString &title, const QString &message, const QString &submit, const QString &cancel,
                            std::function<void(int)> submitAction);
    void showAlertWithTitle(const QString &title, const QString &message, const QString &submit, const QString &cancel,
                            std::function<void(int)> submitAction, std::function<void(int)> cancelAction);
    // Shows a prepared alert as a sheet; completion gets the response when the sheet ends.
    void beginSheetModalAlert(const AlertRequest &alert, std::function<void(int)> completion);
    // The sheet this screen shows, if any.
    QMessageBox *sheet() const { return m_sheet; }

    virtual void submit() {}
    virtual void cancel() {}

    virtual void backButtonPress(const Notification &notification);
    virtual void launchFromLocalNotification(const Notification &notification);
    // Custom-URL commands arrive here for as long as the screen lives.
    virtual void launchFromURL(const Notification &notification) { Q_UNUSED(notification); }
    virtual void handleInteractiveSchemeURLFlow() {}
    void windowWillResize(const Notification &notification);

    void dismissAllViewAndPopToRootViewController();
    BaseMenuViewController *currentMenuViewController() const;

    // The first screen among the view's ancestors (the view itself excluded), or null.
    static CVViewController *getViewControllerFromView(QWidget *view);
    // The first content screen from the view itself upwards, or null.
    static BaseViewController *getViewControllerInView(QWidget *view);

    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

protected:
    virtual void setupUI();
    void didMoveToNavigationController() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void makeIndicator();
    void centerIndicator();
    static void setControlsEnabled(QWidget *root, bool enabled, QWidget *except);

    QPointer<CVBusyIndicator> m_indicator;
    QPointer<QMessageBox> m_sheet;
    bool m_isUpdate = false;
    bool m_isReLogin = false;
    int m_enterCount = 0;
    QVariant m_dataContext;
    QString m_lastUserID;
};
