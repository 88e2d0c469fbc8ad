/*
 * Builds the side panels of the approval screens from one shared column of labels and fills them
 * from the data context. The base class creates the labels once, in its constructor, and writes
 * the record's values on each appearance. The subclasses differ in their description, in whether
 * record labels exist and in how they treat the back button. The detail panel also listens for
 * status updates and refills itself on the main thread, storing the new record as its data context
 * so that the next appearance starts from it.
 */
#include "workflows/ui/ApprovalMenuViewControllers.h"

#include "controls/CVColor.h"
#include "controls/CVValueLabel.h"
#include "platform/Localized.h"
#include "platform/MainThread.h"
#include "shell/ShellNotifications.h"
#include "workflows/ApprovalConfirmModel.h"

#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Size, weight and opacity go into the style sheet as text: 13, false and 0.72 give 13px, weight
// 400 and an alpha of 0.72, while strong gives weight 600.
QLabel *menuLabel(QWidget *parent, int pixelSize, bool strong, double opacity)
{
    auto *label = new QLabel(parent);
    label->setWordWrap(true);
    const QColor color = CVColor::colorWithHexString(CVColor::kMenuText);
    label->setStyleSheet(QStringLiteral("color: rgba(%1,%2,%3,%4); font-size: %5px; font-weight: %6;")
                             .arg(color.red())
                             .arg(color.green())
                             .arg(color.blue())
                             .arg(opacity)
                             .arg(pixelSize)
                             .arg(strong ? 600 : 400));
    return label;
}

} // namespace

// A null descriptionKey leaves the description empty, to be set later through descriptionLabel().
// Without showsRecord the list of record labels stays empty, and showRecord() then has nothing to
// write to.
ApprovalMenuViewController::ApprovalMenuViewController(const char *descriptionKey, bool showsRecord, QWidget *parent)
    : BaseMenuViewController(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kPaneMargin + 8, kStepListTop, kPaneMargin + 8, 32);
    column->setSpacing(0);
    m_title = menuLabel(this, 20, true, 1.0);
    m_title->setObjectName(QStringLiteral("titleLabel"));
    m_title->setText(CVLocalizedString("Approval Confirmation"));
    column->addWidget(m_title);
    column->addSpacing(12);
    m_description = menuLabel(this, 13, false, 0.72);
    m_description->setObjectName(QStringLiteral("descriptionLabel"));
    if (descriptionKey)
        m_description->setText(CVLocalizedString(descriptionKey));
    column->addWidget(m_description);
    if (showsRecord) {
        column->addSpacing(24);
        // Names, kRecordCaptionKeys and the values in showRecord() are matched by index, so a
        // field that is added or moved has to change in all three, and in the count of five below.
        const char *names[] = {"hostLabel", "userIDLabel", "applyDateLabel", "statusLabel", "keyChainLabel"};
        for (int i = 0; i < 5; ++i) {
            // Host (0) and status (3) are strong, and the host alone is larger and fully opaque: i
            // = 3 gives 13 px, strong, at 0.85.
            QLabel *label = menuLabel(this, i == 0 ? 15 : 13, i == 0 || i == 3, i == 0 ? 1.0 : 0.85);
            label->setObjectName(QString::fromLatin1(names[i]));
            CVValueLabel::setCaption(label, CVLocalizedString(ApprovalConfirmModel::kRecordCaptionKeys[i]));
            column->addWidget(label);
            column->addSpacing(4);
            m_recordLabels.append(label);
        }
    }
    column->addStretch(1);
}

void ApprovalMenuViewController::viewWillAppear(bool animated)
{
    BaseMenuViewController::viewWillAppear(animated);
    if (!m_recordLabels.isEmpty())
        showRecord(dataContext().toMap());
}

void ApprovalMenuViewController::showRecord(const StatusRecord &record)
{
    // Status and keystore arrive as text keys and are localized here; host, user ID and date are
    // shown as they come.
    const ApprovalConfirmModel::RecordText text = ApprovalConfirmModel::recordText(record);
    const QStringList values{text.host, text.userID, text.applyDate, CVLocalizedString(text.statusKey.toUtf8().constData()),
                             CVLocalizedString(text.keyChainKey.toUtf8().constData())};
    for (int i = 0; i < m_recordLabels.size() && i < values.size(); ++i)
        CVValueLabel::setText(m_recordLabels.at(i), values.at(i));
}

ListApprovalConfirmMenuViewController::ListApprovalConfirmMenuViewController(QWidget *parent)
    : ApprovalMenuViewController("Choose an application to confirm its approval status, withdraw it or apply again.", false, parent)
{
}

ApprovalConfirmDetailMenuViewController::ApprovalConfirmDetailMenuViewController(QWidget *parent)
    : ApprovalMenuViewController(nullptr, true, parent)
{
}

void ApprovalConfirmDetailMenuViewController::viewWillAppear(bool animated)
{
    // The base call fills the fields from the data context; setupView() adds the description,
    // which depends on the record's status.
    ApprovalMenuViewController::viewWillAppear(animated);
    setupView(dataContext().toMap());
    // Registered after the pane's own observations, which start afresh on every appearance.
    QPointer<ApprovalConfirmDetailMenuViewController> self(this);
    // Without this, each further appearance would add another observer and one update would be
    // handled several times.
    NotificationCenter::defaultCenter().removeObserver(this, kNotificationUpdateRequestStatus);
    NotificationCenter::defaultCenter().addObserver(this, kNotificationUpdateRequestStatus, [self](const Notification &) {
        MainThread::async([self] {
            if (!self)
                return;
            // When the registry does not hold exactly one application, the panel keeps the record
            // it already shows.
            if (const std::optional<StatusRecord> one = CorvaneKeychain::checkHasOneApprovalConfirmation()) {
                self->setDataContext(*one);
                self->setupView(*one);
            }
        });
    });
}

void ApprovalConfirmDetailMenuViewController::setupView(const StatusRecord &record)
{
    const QString key = ApprovalConfirmModel::descriptionKey(record.value(StatusRecordKey::kStatus).toString());
    descriptionLabel()->setText(CVLocalizedString(key.toUtf8().constData()));
    showRecord(record);
}

PasswordMenuViewController::PasswordMenuViewController(QWidget *parent)
    : ApprovalMenuViewController("Log on again with the user ID of the application.", true, parent)
{
    // The press is only announced; this panel does not move the stack itself.
    setBackButtonAction([] { NotificationCenter::defaultCenter().post(kNotificationBackButtonPress); });
}

CompletedApprovalConfirmMenuController::CompletedApprovalConfirmMenuController(QWidget *parent)
    : ApprovalMenuViewController(nullptr, false, parent)
{
}

void CompletedApprovalConfirmMenuController::viewWillAppear(bool animated)
{
    ApprovalMenuViewController::viewWillAppear(animated);
    // Comes after the base call, so nothing done there can show the button again.
    backButton()->hide();
}
