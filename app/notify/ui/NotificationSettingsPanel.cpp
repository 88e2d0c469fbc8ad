/*
 * Builds the reminder controls and nothing more: it connects no signal and reads no setting, so
 * the screens that own a panel do both through its accessors. The heading and the explanation
 * start empty and get their text from the screen, while the check boxes bring their own.
 */
#include "notify/ui/NotificationSettingsPanel.h"

#include "controls/CVStyle.h"
#include "notify/ui/NotificationIntervalEditor.h"
#include "platform/Localized.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

NotificationSettingsPanel::NotificationSettingsPanel(QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // With no spacing of its own, the column gets its gaps from the addSpacing calls: 6 under the
    // heading, 16 above the card.
    column->setSpacing(0);
    m_heading = new QLabel(this);
    m_heading->setObjectName(QString::fromLatin1(CVStyle::kHeadingName));
    m_heading->setWordWrap(true);
    column->addWidget(m_heading);
    column->addSpacing(6);
    m_explanation = new QLabel(this);
    m_explanation->setObjectName(QString::fromLatin1(CVStyle::kExplanationName));
    m_explanation->setWordWrap(true);
    column->addWidget(m_explanation);
    column->addSpacing(16);

    auto *card = new QFrame(this);
    // Set before the card is first polished, so a style sheet rule on the property applies without
    // polishing again.
    card->setProperty("role", QStringLiteral("card"));
    auto *inside = new QVBoxLayout(card);
    inside->setContentsMargins(20, 16, 20, 16);
    inside->setSpacing(12);
    // The check boxes and the interval are children of the card, which deletes them; the members
    // only point to them.
    m_expiredNotificationButton = new QCheckBox(CVLocalizedString("Notify when the certificate expires"), card);
    m_expiredNotificationButton->setObjectName(QStringLiteral("expiredNotificationButton"));
    inside->addWidget(m_expiredNotificationButton);
    m_beforeExpirationNotificationButton = new QCheckBox(CVLocalizedString("Notify before the certificate expires"), card);
    m_beforeExpirationNotificationButton->setObjectName(QStringLiteral("beforeExpirationNotificationButton"));
    inside->addWidget(m_beforeExpirationNotificationButton);
    m_interval = new NotificationIntervalEditor(card);
    // In line with the check box's text, under the box it belongs to.
    m_interval->setContentsMargins(24, 0, 0, 0);
    inside->addWidget(m_interval);
    column->addWidget(card);
}
