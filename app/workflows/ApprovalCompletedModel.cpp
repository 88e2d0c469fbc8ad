/*
 * Maps a numeric confirmation result to the outcome a screen acts on and builds the alert text of
 * a failure; the two functions share no state.
 */
#include "workflows/ApprovalCompletedModel.h"

#include "platform/Localized.h"
#include "platform/StringFormat.h"

ApprovalCompletedModel::Outcome ApprovalCompletedModel::outcomeFor(int confirm, bool onlyDeleteLocal)
{
    switch (confirm) {
    case 0:
        return Outcome::ReadyToStartUsing;
    case 1:
    case 2:
        return Outcome::StillPending;
    case 3:
        return Outcome::Rejected;
    case 4:
        return onlyDeleteLocal ? Outcome::WithdrawLocally : Outcome::WithdrawOnServer;
    default:
        return Outcome::Unknown;
    }
}

QString ApprovalCompletedModel::errorText(const QVariantMap &userInfo)
{
    const QString message = CVLocalizedString(userInfo.value(QStringLiteral("message")).toString().toUtf8().constData());
    const QVariant error = userInfo.value(QStringLiteral("error"));
    // A missing key yields an invalid QVariant, and an error without text counts as none, so no
    // bare line break is appended.
    if (!error.isValid() || error.toString().isEmpty())
        return message;
    return CVFormat("%@\n%@", message, error.toString());
}
