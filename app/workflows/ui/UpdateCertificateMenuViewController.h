#pragma once

#include "shell/ui/BaseMenuViewController.h"

// The side panel named for the renewal wizard; it shows only the pane's back button.
class UpdateCertificateMenuViewController : public BaseMenuViewController
{
    Q_OBJECT
public:
    explicit UpdateCertificateMenuViewController(QWidget *parent = nullptr)
        : BaseMenuViewController(parent)
    {
    }
};
