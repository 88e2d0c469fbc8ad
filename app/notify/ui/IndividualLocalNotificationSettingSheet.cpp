/*
 * Builds a window-modal dialog around one settings panel and a Done button, and turns the ways of
 * closing it into a single signal. The accessors pass on the panel's own widgets, so whoever opens
 * the dialog fills and reads them directly; no setting is stored here. Nothing in this code hides
 * the dialog: it stays visible until the receiver of dismissRequested() hides it.
 */
#include "notify/ui/IndividualLocalNotificationSettingSheet.h"

#include "controls/CVStyle.h"
#include "notify/ui/NotificationSettingsPanel.h"
#include "platform/Localized.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

IndividualLocalNotificationSettingSheet::IndividualLocalNotificationSettingSheet(QWidget *parent)
    : QDialog(parent, Qt::Sheet)
{
    setObjectName(QStringLiteral("IndividualLocalNotificationSettingWindow"));
    setWindowModality(Qt::WindowModal);
    setWindowTitle(CVLocalizedString("Reminder settings"));
    setMinimumWidth(440);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(32, 24, 32, 24);
    column->setSpacing(24);
    m_panel = new NotificationSettingsPanel(this);
    column->addWidget(m_panel);
    auto *bar = new QHBoxLayout;
    bar->addStretch(1);
    m_done = new QPushButton(CVLocalizedString("Done"), this);
    m_done->setObjectName(QStringLiteral("doneButton"));
    m_done->setProperty(CVStyle::kPrimaryProperty, true);
    // As the default button, Done also answers Enter, which takes the same path through accept().
    m_done->setDefault(true);
    bar->addWidget(m_done);
    column->addLayout(bar);
    connect(m_done, &QPushButton::clicked, this, &IndividualLocalNotificationSettingSheet::accept);
}

QLabel *IndividualLocalNotificationSettingSheet::headingLabel() const
{
    return m_panel->heading();
}

QLabel *IndividualLocalNotificationSettingSheet::expiryLabel() const
{
    return m_panel->explanation();
}

QCheckBox *IndividualLocalNotificationSettingSheet::expiredNotificationButton() const
{
    return m_panel->expiredNotificationButton();
}

QCheckBox *IndividualLocalNotificationSettingSheet::beforeExpirationNotificationButton() const
{
    return m_panel->beforeExpirationNotificationButton();
}

NotificationIntervalEditor *IndividualLocalNotificationSettingSheet::dateIntervalEditor() const
{
    return m_panel->dateIntervalEditor();
}

// Leaves out QDialog::accept(), which would hide the dialog before its values were read.
void IndividualLocalNotificationSettingSheet::accept()
{
    emit dismissRequested();
}

// Escape arrives here through QDialog's key handling. The base version is left out for the same
// reason as in accept().
void IndividualLocalNotificationSettingSheet::reject()
{
    emit dismissRequested();
}

// Does not call QDialog::closeEvent(), which calls reject() on a visible dialog and would emit the
// request a second time.
void IndividualLocalNotificationSettingSheet::closeEvent(QCloseEvent *event)
{
    // The controller hides the sheet once it has taken the values; the close itself waits.
    event->ignore();
    emit dismissRequested();
}
