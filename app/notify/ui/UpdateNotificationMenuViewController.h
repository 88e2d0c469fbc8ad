#pragma once

#include "shell/ui/BaseMenuViewController.h"

// The side panel beside a reminder's landing screen: the way from the certificate to renew to its
// successor, at its first step. The back button leaves the landing screen as any menu's does.
class UpdateNotificationMenuViewController : public BaseMenuViewController
{
    Q_OBJECT
public:
    explicit UpdateNotificationMenuViewController(QWidget *parent = nullptr);
};
