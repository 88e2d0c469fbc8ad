#pragma once

#include "shell/ui/BaseMenuViewController.h"
#include "workflows/OrbisvApplyModel.h"

class CVStepList;

// The enrollment wizard's side panel: its steps, the current one emphasized, and the titles of
// the steps that change with the server's answers.
class OrbisvApplyMenuViewController : public BaseMenuViewController
{
    Q_OBJECT
public:
    explicit OrbisvApplyMenuViewController(QWidget *parent = nullptr);

    CVStepList *steps() const { return m_steps; }
    void scrollToIndex(const Notification &notification);

    // Titles, visibility and emphasis of a step list as the state says; an empty title key
    // leaves its label as it is.
    static void showStepListState(CVStepList *steps, const ApplyStepListState &state);
    // Whether the server named a device-note form for the enrollment in progress.
    static bool contactHasNoteFormName();

    void viewWillAppear(bool animated) override;

private:
    CVStepList *m_steps = nullptr;
};
