#pragma once

#include "shell/ui/BaseMenuViewController.h"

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

    void viewWillAppear(bool animated) override;

private:
    CVStepList *m_steps = nullptr;
};
