/*
 * Ties the controls of a NotificationSettingsPanel to GlobalNotificationSettings. Loading the page
 * fills the controls; after that each change by the user, and leaving the page, ends in save(),
 * which reads all the controls again. The widgets are the page's only state, so there is no second
 * copy to keep in step.
 */
#include "notify/ui/NotificationSettingViewController.h"

#include "notify/GlobalNotificationSettings.h"
#include "notify/ui/NotificationIntervalEditor.h"
#include "notify/ui/NotificationSettingsPanel.h"
#include "platform/Localized.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

NotificationSettingViewController::NotificationSettingViewController(QWidget *parent)
    : BaseViewController(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    m_panel = new NotificationSettingsPanel(this);
    m_panel->heading()->setText(CVLocalizedString("Reminders"));
    m_panel->heading()->setAccessibleName(m_panel->heading()->text());
    m_panel->explanation()->setText(
        CVLocalizedString("Certificates installed from now on remind you with these settings. A certificate already "
                          "installed keeps its own: change them from its row in the certificate list."));
    column->addWidget(m_panel);
    column->addStretch(1);
    // clicked, not toggled: setChecked in viewDidLoad would emit toggled and save while the page
    // is still being filled.
    connect(expiredNotificationButton(), &QCheckBox::clicked, this,
            &NotificationSettingViewController::onClickExpiratedNotificationButton);
    connect(beforeExpirationNotificationButton(), &QCheckBox::clicked, this,
            &NotificationSettingViewController::onClickBeforeExpirationNotificationButton);
}

QCheckBox *NotificationSettingViewController::expiredNotificationButton() const
{
    return m_panel->expiredNotificationButton();
}

QCheckBox *NotificationSettingViewController::beforeExpirationNotificationButton() const
{
    return m_panel->beforeExpirationNotificationButton();
}

NotificationIntervalEditor *NotificationSettingViewController::dateIntervalEditor() const
{
    return m_panel->dateIntervalEditor();
}

void NotificationSettingViewController::viewDidLoad()
{
    BaseViewController::viewDidLoad();
    const GlobalNotificationSettings settings = GlobalNotificationSettings::load();
    expiredNotificationButton()->setChecked(settings.expireNotificationFlg);
    beforeExpirationNotificationButton()->setChecked(settings.beforeNotificationFlg);
    dateIntervalEditor()->setInterval(settings.dateInterval);
    // setChecked emits no clicked, so the interval's enabling has to be brought in line by hand
    // here.
    updateEnabling();
    // Connected on loading, so viewDidLoad must run once only: a second connection would make
    // every edit save twice.
    connect(dateIntervalEditor(), &NotificationIntervalEditor::intervalEdited, this, &NotificationSettingViewController::save);
}

void NotificationSettingViewController::onClickExpiratedNotificationButton()
{
    save();
}

void NotificationSettingViewController::onClickBeforeExpirationNotificationButton()
{
    updateEnabling();
    save();
}

void NotificationSettingViewController::updateEnabling()
{
    // The interval counts only for the reminder before expiry.
    dateIntervalEditor()->setEditable(beforeExpirationNotificationButton()->isChecked());
}

void NotificationSettingViewController::save()
{
    // Nothing is shown before the page has loaded, so there is nothing of the user's to keep.
    if (!isViewLoaded())
        return;
    // Starts from a fresh object, not from load(): a member that is not set below goes into save()
    // with its default value.
    GlobalNotificationSettings settings;
    settings.expireNotificationFlg = expiredNotificationButton()->isChecked();
    settings.beforeNotificationFlg = beforeExpirationNotificationButton()->isChecked();
    // Read even when the reminder before expiry is off. Disabling the editor does not clear its
    // text, so the number of days is kept for when the box is ticked again.
    settings.dateInterval = dateIntervalEditor()->interval();
    settings.save();
}

void NotificationSettingViewController::viewWillDisappear(bool animated)
{
    BaseViewController::viewWillDisappear(animated);
    save();
}

void NotificationSettingViewController::hideEvent(QHideEvent *event)
{
    // The preferences window shows its pages without a stack: leaving the page is its hiding.
    BaseViewController::hideEvent(event);
    // May follow viewWillDisappear, and Qt also sends hide events when a window is minimised.
    // Repeating the save only writes the controls' current values again.
    save();
}
