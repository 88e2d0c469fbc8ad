#pragma once

#include "controls/CVBusyIndicator.h"
#include "platform/NotificationCenter.h"
#include "shell/AlertSeam.h"
#include "shell/ui/CVViewController.h"

#include <QMessageBox>
#include <QPointer>
#include <QVariant>

#include <functional>

class BaseMenuViewController;

// The base of every content screen: busy indicator, alerts as sheets on the window, and the
// reactions to launch notifications and to the menu's back button while the screen is shown.
//
// Busy state: showIndicator disables the screen as a whole, so every control in it is disabled,
// those the screen adds or changes while busy included, and hideIndicator gives each control
// back its own state. Qt keeps a widget's own enabled state apart from the one it inherits:
// a Next button disabled before stays disabled, and a control the screen enabled or disabled
// while busy keeps that latest choice; nothing has to be tracked. The busy state ends with
// hideIndicator, or when the screen reappears after being covered while busy (the work that
// made it busy observes its outcome only while the screen is shown, so it may never end it).
//
// Appearance: on viewDidAppear the screen's heading (the visible label named
// CVStyle::kHeadingName) takes keyboard focus, so screen readers announce it (its accessible
// name is its text) and the next Tab goes to the screen's first control.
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
    bool isBusy() const { return m_busy; }

    void onError(const QString &message);
    void showInfoWithTitle(const QString &title, const QString &message, const QString &submit, const QString &cancel);
    void showAlertWithTitle(const QString &title, const QString &message, const QString &submit, const QString &cancel,
                            std::function<void(int)> submitAction);
    void showAlertWithTitle(const QString &title, const QString &message, const QString &submit, const QString &cancel,
                            std::function<void(int)> submitAction, std::function<void(int)> cancelAction);
    // Shows a prepared alert as a sheet; completion gets the response when the sheet ends. While
    // the window shows another sheet the alert waits for it (CVSheetQueue).
    void beginSheetModalAlert(const AlertRequest &alert, std::function<void(int)> completion);
    // The sheet of this screen on the window, if one is on screen now.
    QMessageBox *sheet() const;

    virtual void submit() {}
    virtual void cancel() {}

    virtual void backButtonPress(const Notification &notification);
    virtual void launchFromLocalNotification(const Notification &notification);

    // Custom-URL commands ("command" and "dict" of kNotificationLaunchFromURL) arrive here for as
    // long as the screen lives. Every screen of the window hears each command, those covered by
    // others and those just popped and not yet gone included; the root of the main window's
    // stack alone runs it, so a command writes its log line once and a command that replaces the
    // stack leaves the root and one new screen, with one change of the menu pane.
    virtual void launchFromURL(const Notification &notification);
    // The interactive link, on the root screen: closes what is open above it, checks the link
    // and, half a second later, opens the renewal list (with Orbi-sv certificates installed) or
    // the enrollment wizard, both in interactive mode.
    virtual void handleInteractiveSchemeURLFlow();

    // The commands' table, by index; 0 for a command that is not in it.
    enum URLCommand {
        URLCommandNotFound = 0,
        URLCommandCertificates = 1,
        URLCommandCertDetails = 2,
        URLCommandOrbisvConnect = 3,
        URLCommandContact = 4,
        URLCommandUpdate = 5,
        URLCommandRequests = 6,
        URLCommandAPID = 7,
        URLCommandInteractive = 8,
    };
    // The delay between the interactive link's check and the screen it opens, in milliseconds.
    static constexpr int kInteractiveFlowDelay = 500;

    void windowWillResize(const Notification &notification);

    // Closes the preferences, pops the window's content stack to its root (a page stack inside a
    // screen is never taken for it) and ends the sheet on screen; alerts still waiting are
    // dropped without their completions.
    void dismissAllViewAndPopToRootViewController();
    BaseMenuViewController *currentMenuViewController() const;

    // The first screen among the view's ancestors (the view itself excluded), or null.
    static CVViewController *getViewControllerFromView(QWidget *view);
    // The first content screen from the view itself upwards, or null.
    static BaseViewController *getViewControllerInView(QWidget *view);

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // Gives the heading keyboard focus; runs on every appearance. A screen whose heading changes
    // while it stays shown (a wizard turning a page) calls it again.
    void announceHeading();

protected:
    virtual void setupUI();
    void didMoveToNavigationController() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The stack that URL commands and closing everything act on: the main window's content stack
    // (never a page stack inside a screen), or the screen's own outside a main window.
    CVNavigationController *windowStack() const;
    // True for the root of the main window's content stack.
    bool isURLCommandReceiver() const;
    // The stack becomes its root and the screen; the menu pane follows with the named menu. A
    // screen that could not be made changes nothing.
    void replaceStackWithScreen(CVViewController *screen, const QString &menu);
    void makeIndicator();
    void centerIndicator();
    void endBusyState();
    void blockMenuBack(bool blocked);

    QPointer<CVBusyIndicator> m_indicator;
    bool m_busy = false;
    bool m_coveredWhileBusy = false;
    bool m_enabledBeforeBusy = true;
    QPointer<QWidget> m_focusBeforeBusy;
    bool m_isUpdate = false;
    bool m_isReLogin = false;
    int m_enterCount = 0;
    QVariant m_dataContext;
    QString m_lastUserID;
};
