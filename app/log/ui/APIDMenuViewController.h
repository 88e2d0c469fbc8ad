#pragma once

#include "shell/ui/BaseMenuViewController.h"

class QLabel;

// The side panel of the APID screen: where the user is, and what the two APIDs stand for.
class APIDMenuViewController : public BaseMenuViewController
{
    Q_OBJECT
public:
    explicit APIDMenuViewController(QWidget *parent = nullptr);

    QLabel *descriptionLabel() const { return m_descriptionLabel; }

private:
    QLabel *m_descriptionLabel = nullptr;
};
