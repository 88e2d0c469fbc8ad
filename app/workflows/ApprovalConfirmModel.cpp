/*
 * Derives what the approval screens show from a record's own values, without keeping state.
 * recordText gathers a row, sending the host name and the date through their helpers and passing
 * status and key chain on untranslated. The button and description choices take the bare status
 * string, so the statusKey of a row can be fed to them.
 */
#include "workflows/ApprovalConfirmModel.h"

#include "platform/DateFormatter.h"

#include <QDateTime>

QString ApprovalConfirmModel::hostWithoutPort(const QString &hostName)
{
    // The cut is at the first colon: "host:8443" gives "host", and a name without a colon comes
    // back whole.
    const qsizetype colon = hostName.indexOf(QLatin1Char(':'));
    return colon >= 0 ? hostName.left(colon) : hostName;
}

QString ApprovalConfirmModel::applyDateText(const QVariant &applyDate)
{
    static const DateFormatter shown(QStringLiteral("yyyy/MM/dd"));
    // An invalid date-time ends here as empty text and does not go on to the text parsing below.
    if (applyDate.typeId() == QMetaType::QDateTime) {
        const QDateTime date = applyDate.toDateTime();
        return date.isValid() ? shown.stringFromDate(date) : QString();
    }
    // Records written elsewhere may carry the date as the registry's text.
    const QString text = applyDate.toString();
    static const DateFormatter stored(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    if (const std::optional<QDateTime> date = stored.dateFromString(text))
        return shown.stringFromDate(*date);
    // Text that does not parse is cut to ten characters, the length of "yyyy/MM/dd"; shorter text
    // is shown whole.
    return text.left(10);
}

ApprovalConfirmModel::RecordText ApprovalConfirmModel::recordText(const StatusRecord &record)
{
    RecordText text;
    text.host = hostWithoutPort(record.value(StatusRecordKey::kHostName).toString());
    text.userID = record.value(StatusRecordKey::kUserID).toString();
    text.applyDate = applyDateText(record.value(StatusRecordKey::kApplyDate));
    text.statusKey = record.value(StatusRecordKey::kStatus).toString();
    text.keyChainKey = record.value(StatusRecordKey::kKeyChain).toString();
    return text;
}

bool ApprovalConfirmModel::isWaiting(const StatusRecord &record)
{
    return record.value(StatusRecordKey::kStatus).toString() == CorvaneKeychain::kStatusWaitingApproval;
}

ApprovalConfirmModel::ButtonKeys ApprovalConfirmModel::buttonKeys(const QString &status)
{
    // Only the waiting status is tested, so an empty or unfamiliar one also gets the reapply and
    // delete pair.
    if (status == CorvaneKeychain::kStatusWaitingApproval)
        return {"Confirm approval status", "Withdrawn application"};
    return {"Reapply", "Delete application"};
}

QString ApprovalConfirmModel::descriptionKey(const QString &status)
{
    if (status == CorvaneKeychain::kStatusWaitingApproval)
        return QStringLiteral("Let's confirms the approval status and complete the procedure");
    if (status == CorvaneKeychain::kStatusWithdrawn)
        return QStringLiteral("Your application has been withdrawn");
    if (status == CorvaneKeychain::kStatusRejected)
        return QStringLiteral("Your application has been rejected by the administrator");
    if (status == CorvaneKeychain::kStatusFailure)
        return QStringLiteral("Failed get CA certificate.");
    return {};
}

bool ApprovalConfirmModel::isSystem(const StatusRecord &record)
{
    // A record without this field reads as an empty string and so counts as not system.
    return record.value(StatusRecordKey::kKeyChain).toString() == QLatin1String("system");
}
