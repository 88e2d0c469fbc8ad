#include "shell/ui/StartApplyMenuViewController.h"

#include "controls/CVArtwork.h"
#include "controls/CVColor.h"
#include "controls/CVRichTextLabel.h"
#include "platform/Localized.h"
#include "platform/NotificationCenter.h"
#include "shell/ShellNotifications.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

StartApplyMenuViewController::StartApplyMenuViewController(QWidget *parent)
    : BaseMenuViewController(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 32, 24, 32);
    layout->setSpacing(0);

    auto *brand = new QHBoxLayout;
    brand->setSpacing(10);
    auto *icon = new QLabel(this);
    icon->setPixmap(CVArtwork::appIcon(36, devicePixelRatioF()));
    icon->setFixedSize(36, 36);
    auto *name = new QLabel(CVLocalizedString("Corvane"), this);
    name->setStyleSheet(QStringLiteral("color: %1; font-size: 20px; font-weight: 600;").arg(CVColor::kMenuText));
    brand->addWidget(icon);
    brand->addWidget(name, 1);
    layout->addLayout(brand);

    auto *tagline = new QLabel(CVLocalizedString("Client certificates for this device, from application to renewal."), this);
    tagline->setWordWrap(true);
    tagline->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.72); font-size: 13px;"));
    layout->addSpacing(16);
    layout->addWidget(tagline);
    layout->addStretch(1);

    m_settingDescriptionLabel = new CVRichTextLabel(this);
    m_settingDescriptionLabel->setObjectName(QStringLiteral("settingDescriptionLabel"));
    m_settingDescriptionLabel->addImage(QStringLiteral("MacTextSettingItem"),
                                        CVArtwork::settingGlyph(15, CVColor::colorWithHexString(CVColor::kMenuText), 2.0));
    m_settingDescriptionLabel->setPieces({CVLocalizedString("Left Setting Description"), QStringLiteral("MacTextSettingItem"),
                                          CVLocalizedString("Right Setting Description")},
                                         10, CVColor::colorWithHexString(CVColor::kMenuText), 13);
    layout->addWidget(m_settingDescriptionLabel);
    layout->addSpacing(16);

    m_settingButton = new QPushButton(CVLocalizedString("Settings"), this);
    m_settingButton->setObjectName(QStringLiteral("menuButton"));
    m_settingButton->setIcon(QIcon(CVArtwork::settingGlyph(16, CVColor::colorWithHexString(CVColor::kMenuText), 2.0)));
    m_settingButton->setCursor(Qt::PointingHandCursor);
    m_settingButton->setAccessibleName(CVLocalizedString("Settings"));
    m_settingButton->setAccessibleDescription(CVLocalizedString("Opens the settings window."));
    connect(m_settingButton, &QPushButton::clicked, this, &StartApplyMenuViewController::onClickSetting);
    layout->addWidget(m_settingButton);
}

void StartApplyMenuViewController::onClickSetting()
{
    if (m_buttonClickEnabled)
        NotificationCenter::defaultCenter().post(kNotificationOnClickSettingCompleted);
}
