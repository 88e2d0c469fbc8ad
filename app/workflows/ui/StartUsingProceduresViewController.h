#pragma once

#include "shell/ui/BaseViewController.h"
#include "workflows/StartUsingProcedure.h"

#include <QPointer>

class CVBusyIndicator;
class QLabel;

// Turns an application that may be used now into an installed certificate while the user
// watches a progress indicator; it runs once, from its loading, and has no Back of its own.
class StartUsingProceduresViewController : public BaseViewController
{
    Q_OBJECT
public:
    explicit StartUsingProceduresViewController(QWidget *parent = nullptr);
    ~StartUsingProceduresViewController() override;

    // Replaces the outside services before the screen loads (tests).
    void setServices(StartUsingProcedure::Services services) { m_services = std::move(services); }
    StartUsingProcedure *procedure() const { return m_procedure; }
    CVBusyIndicator *progressIndicator() const { return m_progress; }

    void registrationDevice();
    void setupNotification();

    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void backButtonPress(const Notification &notification) override;

protected:
    void viewDidLoad() override;

private:
    void pushCompleted(const StatusRecord &record);
    void showFailure(const QString &text);
    // The alert for a SCEP CA other than the remembered one; answer(true) goes on with it.
    void confirmChangedCA(const QString &remembered, const QString &received, const std::function<void(bool)> &answer);
    void leaveForApprovalScreens();

    StartUsingProcedure::Services m_services = StartUsingProcedure::Services::defaults();
    QPointer<StartUsingProcedure> m_procedure;
    CVBusyIndicator *m_progress = nullptr;
};
