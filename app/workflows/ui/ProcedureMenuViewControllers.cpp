/*
 * Shows a side panel with three steps and marks the current one, counted from 0, so 1 is
 * Installation.
 */
#include "workflows/ui/ProcedureMenuViewControllers.h"

#include "controls/CVStepList.h"
#include "platform/Localized.h"

#include <QToolButton>

ProcedureMenuViewController::ProcedureMenuViewController(int currentStep, QWidget *parent)
    : BaseMenuViewController(parent)
{
    CVStepList *steps = addStepList({CVLocalizedString("Application"), CVLocalizedString("Installation"),
                                     CVLocalizedString("Done")});
    steps->setCurrentStep(currentStep);
}

void ProcedureMenuViewController::viewWillAppear(bool animated)
{
    BaseMenuViewController::viewWillAppear(animated);
    // Hidden after the base class has run, so its handling cannot bring the button back.
    backButton()->hide();
}
