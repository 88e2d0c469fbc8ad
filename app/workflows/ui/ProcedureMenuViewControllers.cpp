#include "workflows/ui/ProcedureMenuViewControllers.h"

#include "controls/CVStepList.h"
#include "platform/Localized.h"

ProcedureMenuViewController::ProcedureMenuViewController(int currentStep, QWidget *parent)
    : BaseMenuViewController(parent)
{
    CVStepList *steps = addStepList({CVLocalizedString("Application"), CVLocalizedString("Installation"),
                                     CVLocalizedString("Done")});
    steps->setCurrentStep(currentStep);
}
