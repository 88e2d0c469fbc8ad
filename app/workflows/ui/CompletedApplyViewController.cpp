/*
 * Closes an application with a heading, an explanation and one button, whose texts and action all
 * follow from m_applyType. The constructor lays the widgets out and viewDidLoad writes the texts,
 * so the type has to be set before the screen loads. A press goes to completedApply, which
 * branches on the same type again: 0 pushes the start-using screen with this screen's data
 * context, and other values return to the root.
 */
#include "workflows/ui/CompletedApplyViewController.h"

#include "platform/Localized.h"
#include "shell/ShellNotifications.h"
#include "shell/ui/CVNavigationController.h"
#include "workflows/ui/CompletionHeading.h"
#include "workflows/ui/StartUsingProceduresViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CompletedApplyViewController::CompletedApplyViewController(QWidget *parent)
    : BaseViewController(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 24);
    column->setSpacing(0);
    const CompletionHeading top = CompletionHeading::add(this, column);
    m_heading = top.heading;
    m_message = top.explanation;
    // This stretch keeps the button row at the bottom of the screen; the one inside the row keeps
    // the button at its end.
    column->addStretch(1);
    auto *bar = new QHBoxLayout;
    bar->addStretch(1);
    m_completedButton = new QPushButton(this);
    m_completedButton->setObjectName(QStringLiteral("completedButton"));
    m_completedButton->setProperty("primary", true);
    // Return presses it wherever the focus is on this screen.
    m_completedButton->setDefault(true);
    m_completedButton->setAutoDefault(true);
    bar->addWidget(m_completedButton);
    column->addLayout(bar);
    connect(m_completedButton, &QPushButton::clicked, this, &CompletedApplyViewController::completedApply);
}

void CompletedApplyViewController::viewDidLoad()
{
    BaseViewController::viewDidLoad();
    switch (m_applyType) {
    case 0:
        m_heading->setText(CVLocalizedString("Your application was approved"));
        m_message->setText(CVLocalizedString("The certificate can be requested now. Start using procedures to install it on this computer."));
        m_completedButton->setText(CVLocalizedString("Start using procedures"));
        break;
    case 1:
    case 2:
        m_heading->setText(CVLocalizedString("Your application was sent"));
        m_message->setText(CVLocalizedString("An administrator will look at it. You can follow it on the start screen."));
        m_completedButton->setText(CVLocalizedString("Back to Top"));
        break;
    case kNoEnrollmentSettings:
        m_heading->setText(CVLocalizedString("No application was sent"));
        m_message->setText(CVLocalizedString("The server has no enrollment settings for this user. Ask your administrator to set them up, then apply again."));
        m_completedButton->setText(CVLocalizedString("Back to Top"));
        break;
    // Any other value, such as the initial -1, leaves the texts as the constructor made them; a
    // press then takes the path back to the root, because only 0 starts the procedure.
    default:
        break;
    }
    // Copied after the switch, so that a screen reader gets the text chosen for this type.
    m_heading->setAccessibleName(m_heading->text());
    m_completedButton->setAccessibleName(m_completedButton->text());
}

void CompletedApplyViewController::viewDidAppear(bool animated)
{
    BaseViewController::viewDidAppear(animated);
    m_completedButton->setFocus(Qt::OtherFocusReason);
}

void CompletedApplyViewController::completedApply()
{
    // The flag also covers direct calls, since the method is public and the disconnect below only
    // silences the button.
    if (m_pressed)
        return;
    m_pressed = true;
    disconnect(m_completedButton, &QPushButton::clicked, this, &CompletedApplyViewController::completedApply);
    if (m_applyType == 0)
        startUsing();
    else
        backToTop();
}

void CompletedApplyViewController::startUsing()
{
    if (!navigationController())
        return;
    auto *screen = new StartUsingProceduresViewController;
    screen->setObjectName(QStringLiteral("StartUsingProceduresViewController"));
    // Set before the push, so that the record is in place whenever the new screen loads.
    screen->setDataContext(dataContext());
    navigationController()->pushViewController(screen, true);
    NotificationCenter::defaultCenter().post(kNotificationPushViewController,
                                             QVariantMap{{QStringLiteral("viewController"), QStringLiteral("StartUsingProceduresMenuViewController")}});
}

void CompletedApplyViewController::backToTop()
{
    if (navigationController())
        navigationController()->popViewControllerToRootAnimated(false);
    // Posted even when there is no navigation controller to pop. Nothing after the pop uses a
    // member of this screen, so the post does not depend on the screen outliving it.
    NotificationCenter::defaultCenter().post(kNotificationPopToRootViewController,
                                             QVariantMap{{QStringLiteral("viewController"), QString()}});
}
