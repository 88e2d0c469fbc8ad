/*
 * Picks the screen and side panel for each entry of the start screen, from what the registry
 * queries report, and lets one click through at a time.
 */
#include "workflows/StartApplyModel.h"

StartApplyRoute StartApplyModel::routeForStartApply() const
{
    // Someone who already holds a certificate from the server comes to renew it.
    if (m_queries.checkHasOrbisvCertificate())
        return {QStringLiteral("ListUpdateCertificateViewController"), QStringLiteral("ListUpdateCertificateMenuViewController"), {}};
    return {QStringLiteral("OrbisvApplyViewController"), QStringLiteral("OrbisvApplyMenuViewController"), {}};
}

StartApplyRoute StartApplyModel::routeForConfirmApply() const
{
    // A single record opens its detail screen directly and travels along as dataContext; otherwise
    // the list opens without one.
    if (const std::optional<StatusRecord> one = m_queries.checkHasOneApprovalConfirmation())
        return {QStringLiteral("ApprovalConfirmDetailViewController"), QStringLiteral("ApprovalConfirmDetailMenuViewController"),
                QVariant(*one)};
    return {QStringLiteral("ListApprovalConfirmViewController"), QStringLiteral("ListApprovalConfirmMenuViewController"), {}};
}

StartApplyRoute StartApplyModel::routeForAPID()
{
    return {QStringLiteral("APIDViewController"), QStringLiteral("APIDMenuViewController"), {}};
}

bool StartApplyModel::beginEntry()
{
    // The flag stays set after a click goes ahead, until entryFailed, screenWillAppear or
    // setClickViewEnabled(true) clears it.
    if (m_preventDoubleClick)
        return false;
    m_preventDoubleClick = true;
    return true;
}
