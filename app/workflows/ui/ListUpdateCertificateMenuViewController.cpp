/*
 * Keeps a six-step side list in line with the renewal page on show. The constructor builds the
 * steps with Back switched off, and each appearance resets the two confirm steps and subscribes to
 * ScrollToIndexUpdateOrbisv. From then on scrollToIndex() turns every such notification into
 * titles, visibility and emphasis, using the drawing code of the enrollment panel.
 */
#include "workflows/ui/ListUpdateCertificateMenuViewController.h"

#include "controls/CVStepList.h"
#include "platform/Localized.h"
#include "workflows/OrbisvApplyNotifications.h"
#include "workflows/ui/OrbisvApplyMenuViewController.h"
#include "workflows/UpdateCertificateModel.h"

namespace {
constexpr int kNoteConfirmLabel = 4;
constexpr int kConfirmLabel = 5;
} // namespace

ListUpdateCertificateMenuViewController::ListUpdateCertificateMenuViewController(QWidget *parent)
    : BaseMenuViewController(parent)
{
    QStringList titles;
    for (const char *key : {"Certificate to renew", "Password", "Destination Email Address", "Reason for Apply",
                            "Confirm Content", "Confirm Content"})
        titles << CVLocalizedString(key);
    m_steps = addStepList(titles);
    m_steps->setCurrentStep(0);
    // Leaving works once the list says so.
    setBackButtonEnabled(false);
}

void ListUpdateCertificateMenuViewController::viewWillAppear(bool animated)
{
    BaseMenuViewController::viewWillAppear(animated);
    // Steps 4 and 5 carry the same title, so one of them stays hidden: the list starts with five
    // visible steps, 0 to 4, until a notification brings another state.
    m_steps->setStepHidden(kNoteConfirmLabel, false);
    m_steps->setStepHidden(kConfirmLabel, true);
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // Removed first, so that a panel that appears again still has one observer.
    center.removeObserver(this, ScrollToIndexUpdateOrbisv);
    center.addObserver(this, ScrollToIndexUpdateOrbisv, [this](const Notification &n) { scrollToIndex(n); });
}

void ListUpdateCertificateMenuViewController::viewDidAppear(bool animated)
{
    BaseMenuViewController::viewDidAppear(animated);
    m_steps->setStepTitle(kNoteConfirmLabel, CVLocalizedString("Confirm Content"));
}

void ListUpdateCertificateMenuViewController::scrollToIndex(const Notification &notification)
{
    const QVariantMap &info = notification.userInfo;
    // A key the sender leaves out reads as 0 or false: after a post of index 1 alone, both flags
    // are false.
    OrbisvApplyMenuViewController::showStepListState(
        m_steps, UpdateCertificateModel::stepListState(info.value(QStringLiteral("index")).toInt(),
                                                       info.value(QStringLiteral("isInvitation")).toBool(),
                                                       info.value(QStringLiteral("isAutoApproval")).toBool(),
                                                       OrbisvApplyMenuViewController::contactHasNoteFormName()));
}
