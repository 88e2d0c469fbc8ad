/*
 * Shows one certificate record and hands it on to a wizard. The constructor builds the labels
 * without the certificate's values; viewDidLoad fills them from dataContext, so the record has to
 * be set before the view loads. The button reads dataContext again, lets UpdateNotificationRoute
 * choose between enrollment and renewal, pushes that wizard on the navigation stack and posts the
 * name of the menu that goes with it.
 */
#include "notify/ui/UpdateNotificationViewController.h"

#include "controls/CVStyle.h"
#include "controls/CVValueLabel.h"
#include "notify/UpdateNotificationRoute.h"
#include "platform/Localized.h"
#include "platform/StringFormat.h"
#include "records/CorvaneKeychain.h"
#include "shell/ShellNotifications.h"
#include "shell/ui/CVNavigationController.h"
#include "workflows/ApprovalConfirmModel.h"
#include "workflows/ListUpdateCertificateModel.h"
#include "workflows/OrbisvApplyNotifications.h"
#include "workflows/ui/CompletionHeading.h"
#include "workflows/ui/OrbisvApplyViewController.h"
#include "workflows/ui/UpdateCertificateViewController.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

using namespace StatusRecordKey;

UpdateNotificationViewController::UpdateNotificationViewController(QWidget *parent)
    : BaseViewController(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 24);
    column->setSpacing(0);
    const CompletionHeading top = CompletionHeading::add(this, column);
    // Only the heading is kept, as its text needs the certificate's name and waits for
    // viewDidLoad; the explanation is the same for every certificate.
    m_heading = top.heading;
    m_heading->setWordWrap(true);
    top.explanation->setText(
        CVLocalizedString("Apply for its renewal now. The new certificate replaces this one once it is installed."));
    column->addSpacing(16);

    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("certificateCard"));
    auto *texts = new QVBoxLayout(card);
    texts->setContentsMargins(20, 16, 20, 16);
    texts->setSpacing(2);
    m_commonName = new QLabel(card);
    m_commonName->setProperty("role", QStringLiteral("rowTitle"));
    m_detail = new QLabel(card);
    m_detail->setProperty("role", QStringLiteral("rowDetail"));
    m_status = new QLabel(card);
    CVValueLabel::setCaption(m_commonName, CVLocalizedString("Name"));
    CVValueLabel::setCaption(m_status, CVLocalizedString("Status"));
    texts->addWidget(m_commonName);
    texts->addWidget(m_detail);
    texts->addWidget(m_status);
    column->addWidget(card);
    column->addStretch(1);

    auto *bar = new QHBoxLayout;
    bar->addStretch(1);
    m_updateButton = new QPushButton(CVLocalizedString("Renew"), this);
    m_updateButton->setObjectName(QStringLiteral("updateButton"));
    m_updateButton->setProperty(CVStyle::kPrimaryProperty, true);
    m_updateButton->setDefault(true);
    m_updateButton->setAutoDefault(true);
    bar->addWidget(m_updateButton);
    column->addLayout(bar);
    connect(m_updateButton, &QPushButton::clicked, this, &UpdateNotificationViewController::updateCertificate);
}

void UpdateNotificationViewController::viewDidLoad()
{
    BaseViewController::viewDidLoad();
    // A dataContext that holds no map gives an empty record. The lookups below then return empty
    // strings instead of failing.
    const StatusRecord record = dataContext().toMap();
    const QString commonName = record.value(kCNAttrs).toString();
    m_heading->setText(CVFormat(QStringView(CVLocalizedString("Certificate renewal is required")), commonName));
    m_heading->setAccessibleName(m_heading->text());
    CVValueLabel::setText(m_commonName, commonName);

    // Two parallel lists: whatever is added to detail needs its caption at the same place. With a
    // store and a host the label reads "store · host" under the caption "Certificate store, Server
    // address"; with the host alone, both hold just the one part.
    QStringList detail;
    QStringList captions;
    // The stored value is itself the key of the text shown. The UTF-8 bytes are a temporary, so
    // their pointer is good only within this statement.
    const QString store = CVLocalizedString(record.value(kKeyChain).toString().toUtf8().constData());
    if (!store.isEmpty()) {
        detail << store;
        captions << CVLocalizedString("Certificate store");
    }
    const QString host = ApprovalConfirmModel::hostWithoutPort(record.value(kHostName).toString());
    // The host is shown only if the button would lead to the renewal wizard; on the enrollment
    // route it is left out even when the record has one.
    if (!host.isEmpty() && UpdateNotificationRoute::forRecord(record).kind == UpdateNotificationRoute::Kind::RenewalWizard) {
        detail << host;
        captions << CVLocalizedString("Server address");
    }
    CVValueLabel::setText(m_detail, detail.join(QStringLiteral(" · ")));
    CVValueLabel::setCaption(m_detail, captions.join(QStringLiteral(", ")));

    const UpdateCertificateRowStatus status = ListUpdateCertificateModel::rowStatus(record);
    using State = UpdateCertificateRowStatus::State;
    CVValueLabel::setText(m_status, status.text());
    // Every state other than Expired and Update is shown as "valid", so a new state would land
    // there until it gets its own case.
    m_status->setProperty("rowState", status.state == State::Expired  ? QStringLiteral("expired")
                                      : status.state == State::Update ? QStringLiteral("update")
                                                                      : QStringLiteral("valid"));
    // Style sheet rules that select on a property are not evaluated again when it changes;
    // unpolish and polish, after setProperty, make the new rowState show.
    m_status->style()->unpolish(m_status);
    m_status->style()->polish(m_status);
    // The visible text is just "Renew"; the spoken name adds which certificate is meant.
    m_updateButton->setAccessibleName(CVLocalizedString("Renew") + QLatin1Char(' ') + commonName);
    m_updateButton->setAccessibleDescription(status.text());
}

void UpdateNotificationViewController::updateCertificate()
{
    // Checked before a wizard is created, as one made without a stack would have neither parent
    // nor place to go.
    CVNavigationController *stack = navigationController();
    if (!stack)
        return;
    const UpdateNotificationRoute route = UpdateNotificationRoute::forRecord(dataContext());
    NotificationCenter &center = NotificationCenter::defaultCenter();
    if (route.kind == UpdateNotificationRoute::Kind::EnrollmentWizard) {
        auto *wizard = new OrbisvApplyViewController;
        wizard->setObjectName(route.viewController);
        // Set before the push, so that the record is in place by the time the wizard's view loads.
        wizard->setDataContext(dataContext());
        stack->pushViewController(wizard, true);
        center.post(kNotificationPushViewController, QVariantMap{{QStringLiteral("viewController"), route.menuViewController}});
        // The enrollment route ends here and posts no scroll index.
        return;
    }
    auto *wizard = new UpdateCertificateViewController;
    wizard->setObjectName(route.viewController);
    wizard->setDataContext(dataContext());
    // Both flags come from the route and, like the record, are set before the wizard is pushed.
    wizard->setIsSystem(route.isSystem);
    wizard->setIsForceUpdate(route.isForceUpdate);
    stack->pushViewController(wizard, true);
    center.post(kNotificationPushViewController, QVariantMap{{QStringLiteral("viewController"), route.menuViewController}});
    // Sent after the menu's name, so that a menu brought up by the first message can already
    // receive the index.
    center.post(ScrollToIndexUpdateOrbisv, QVariantMap{{QStringLiteral("index"), route.scrollToIndex}});
}
