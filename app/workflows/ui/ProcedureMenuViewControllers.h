#pragma once

#include "shell/ui/BaseMenuViewController.h"

// The side panels of the screens after the wizard. They only show where the user is on the way
// from the application to the installed certificate.
class ProcedureMenuViewController : public BaseMenuViewController
{
    Q_OBJECT
public:
    ProcedureMenuViewController(int currentStep, QWidget *parent = nullptr);

    // There is no way back from these steps: they lead on, or to the start screen.
    void viewWillAppear(bool animated) override;
};

class CompletedApplyMenuViewController : public ProcedureMenuViewController
{
    Q_OBJECT
public:
    explicit CompletedApplyMenuViewController(QWidget *parent = nullptr) : ProcedureMenuViewController(0, parent) {}
};

class StartUsingProceduresMenuViewController : public ProcedureMenuViewController
{
    Q_OBJECT
public:
    explicit StartUsingProceduresMenuViewController(QWidget *parent = nullptr) : ProcedureMenuViewController(1, parent) {}
};

class CompletedStartUsingProceduresMenuViewController : public ProcedureMenuViewController
{
    Q_OBJECT
public:
    explicit CompletedStartUsingProceduresMenuViewController(QWidget *parent = nullptr) : ProcedureMenuViewController(2, parent) {}
};
