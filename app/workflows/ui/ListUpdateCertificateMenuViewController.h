#pragma once

#include "shell/ui/BaseMenuViewController.h"

class CVStepList;

// The side panel of the renewal list and of the renewal wizard opened from it: the certificate
// choice, then the wizard's steps, with the titles that change with the server's answers. Its
// back button works once the list has enabled it.
class ListUpdateCertificateMenuViewController : public BaseMenuViewController
{
    Q_OBJECT
public:
    explicit ListUpdateCertificateMenuViewController(QWidget *parent = nullptr);

    CVStepList *steps() const { return m_steps; }
    void scrollToIndex(const Notification &notification);

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

private:
    CVStepList *m_steps = nullptr;
};
