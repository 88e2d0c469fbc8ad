#pragma once

#include "shell/ui/BaseMenuViewController.h"

class CVRichTextLabel;
class QPushButton;

// The start screen's side panel: a short text about the settings and the button that opens them.
class StartApplyMenuViewController : public BaseMenuViewController
{
    Q_OBJECT
public:
    explicit StartApplyMenuViewController(QWidget *parent = nullptr);

    CVRichTextLabel *settingDescriptionLabel() const { return m_settingDescriptionLabel; }
    QPushButton *settingButton() const { return m_settingButton; }
    // With NO the button stays on screen but does nothing (while a link is being handled).
    void setButtonClickEnabled(bool flag) { m_buttonClickEnabled = flag; }
    bool buttonClickEnabled() const { return m_buttonClickEnabled; }

private:
    void onClickSetting();

    CVRichTextLabel *m_settingDescriptionLabel = nullptr;
    QPushButton *m_settingButton = nullptr;
    bool m_buttonClickEnabled = true;
};
