/*
 * Shows how far an enrollment has come in a seven-step side list. Once the panel has appeared,
 * each ScrollToIndexOrbisv notification goes through scrollToIndex(): the model turns the page
 * number, two flags and the presence of a device-note form into a state, and showStepListState()
 * draws it. That last method and contactHasNoteFormName() are static, so the renewal panel uses
 * them as well.
 */
#include "workflows/ui/OrbisvApplyMenuViewController.h"

#include "controls/CVStepList.h"
#include "platform/Localized.h"
#include "shell/CVAppDelegate.h"
#include "workflows/OrbisvApplyModel.h"
#include "workflows/OrbisvApplyNotifications.h"
#include "workflows/OrbisvApplyRecords.h"

OrbisvApplyMenuViewController::OrbisvApplyMenuViewController(QWidget *parent)
    : BaseMenuViewController(parent)
{
    QStringList titles;
    for (const char *key : {"Server address", "Certificate store", "User ID/Password", "Destination Email Address",
                            "Reason for Apply", "Confirm Content", "Confirm Content"})
        titles << CVLocalizedString(key);
    m_steps = addStepList(titles);
    // Steps 5 and 6 have the same title; with step 6 hidden, one confirm step is visible until a
    // posted state says otherwise.
    m_steps->setStepHidden(6, true);
    m_steps->setCurrentStep(0);
}

void OrbisvApplyMenuViewController::viewWillAppear(bool animated)
{
    BaseMenuViewController::viewWillAppear(animated);
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // Taking the old observer away first keeps it at one, however often the panel appears.
    center.removeObserver(this, ScrollToIndexOrbisv);
    center.addObserver(this, ScrollToIndexOrbisv, [this](const Notification &n) { scrollToIndex(n); });
}

void OrbisvApplyMenuViewController::scrollToIndex(const Notification &notification)
{
    const QVariantMap &info = notification.userInfo;
    // The note form is not part of the notification: it is looked up in the shared contact at this
    // moment, so an answer that came since the last step counts.
    showStepListState(m_steps, OrbisvApplyModel::stepListState(info.value(QStringLiteral("index")).toInt(),
                                                               info.value(QStringLiteral("isInvitation")).toBool(),
                                                               info.value(QStringLiteral("isAutoApproval")).toBool(),
                                                               contactHasNoteFormName()));
}

bool OrbisvApplyMenuViewController::contactHasNoteFormName()
{
    CVAppDelegate *delegate = CVAppDelegate::shareDelegate();
    // Only the presence of the key matters, so an empty form name counts as well; without a
    // delegate the answer is false.
    return delegate && delegate->contact().contains(ContactKey::kNoteFormName);
}

void OrbisvApplyMenuViewController::showStepListState(CVStepList *steps, const ApplyStepListState &state)
{
    // The loop runs over titleKeys and reads hidden at the same positions, so hidden needs at
    // least as many entries, and the step list as many steps. Steps beyond them keep their state.
    for (qsizetype i = 0; i < state.titleKeys.size(); ++i) {
        if (!state.titleKeys.at(i).isEmpty())
            steps->setStepTitle(int(i), CVLocalizedString(state.titleKeys.at(i).toUtf8().constData()));
        steps->setStepHidden(int(i), state.hidden.at(i));
    }
    steps->setCurrentStep(state.emphasized);
}
