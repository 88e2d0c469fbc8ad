/*
 * Gives the side menu a list of four steps and marks the first, index 0; nothing here moves the
 * mark on.
 */
#include "notify/ui/UpdateNotificationMenuViewController.h"

#include "controls/CVStepList.h"
#include "platform/Localized.h"

UpdateNotificationMenuViewController::UpdateNotificationMenuViewController(QWidget *parent)
    : BaseMenuViewController(parent)
{
    CVStepList *steps = addStepList({CVLocalizedString("Certificate to renew"), CVLocalizedString("Application"),
                                     CVLocalizedString("Installation"), CVLocalizedString("Done")});
    steps->setCurrentStep(0);
}
