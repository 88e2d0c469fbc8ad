/*
 * Runs the renewal wizard on the enrollment wizard's rules by shifting numbers. A renewal index is
 * raised by kPageOffset before OrbisvApplyModel sees it, and a page that comes back is lowered by
 * the same amount. Step lists are asked for one step further on and lose their first entry. The
 * remaining functions work out the server's address and turn a link's query into a record.
 */
#include "workflows/UpdateCertificateModel.h"

#include "workflows/OrbisvApplyRecords.h"

#include <QStringList>

OrbisvApplyModel UpdateCertificateModel::makeModel()
{
    OrbisvApplyModel model;
    // These are enrollment pages, not renewal indexes: the model goes on counting in its own
    // numbers.
    model.rootPage = kPageOffset;
    model.index = kPageOffset;
    return model;
}

ApplyBackMove UpdateCertificateModel::back(OrbisvApplyModel &model, bool hasNoteFormName)
{
    ApplyBackMove move = model.back(hasNoteFormName);
    // The model has already moved in enrollment pages; the index handed to the wizard is a renewal
    // one.
    move.index = indexForApplyPage(move.index);
    return move;
}

ApplyButtonState UpdateCertificateModel::validateNavigationButton(int index, const ApplyPageTexts &texts)
{
    return OrbisvApplyModel::validateNavigationButton(applyPageForIndex(index), texts);
}

int UpdateCertificateModel::pageAfterReason(bool hasNoteFormName)
{
    return indexForApplyPage(OrbisvApplyModel::pageAfterReason(hasNoteFormName));
}

int UpdateCertificateModel::pageAfterLogonAnswer(int index)
{
    return indexForApplyPage(OrbisvApplyModel::pageAfterLogonAnswer(applyPageForIndex(index)));
}

// Cuts at the first colon: "ca.example:8443" gives host "ca.example", port "8443" and the whole
// text as httpsURL. The default port is used when there is no colon.
RenewalAddress UpdateCertificateModel::validateAddess(const QString &hostName, const QString &defaultPort)
{
    const qsizetype colon = hostName.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return {hostName, defaultPort, hostName};
    return {hostName.left(colon), hostName.mid(colon + 1), hostName};
}

QString UpdateCertificateModel::hostName(const StatusRecord &record, const std::optional<InteractiveLink> &link)
{
    // Both conditions count: a record that is not local keeps its own host even when a link is
    // given.
    if (link && OrbisvApplyRecords::isLocalRecord(record))
        return OrbisvApplyModel::validateAddess(link->host, link->httpsPort).httpsURL;
    return record.value(StatusRecordKey::kHostName).toString();
}

StatusRecord UpdateCertificateModel::recordFromURLQuery(const QVariantMap &query)
{
    using namespace StatusRecordKey;
    static const QStringList recordKeys{kHostName, kUserID, kKeyChain, kOrbisvVersion, kStatus, kSHA1Attrs,
                                        kApplyDate, kCNAttrs, kSNAttrs, kExpireDateAttrs, kIsEnableAttrs,
                                        kIsEnableBeforeAttrs, kDateIntervalAttrs, QStringLiteral("Email"),
                                        QStringLiteral("ReasonApply"), QStringLiteral("kNote"),
                                        OrbisvApplyRecords::kIsUpdate};
    StatusRecord record;
    for (auto it = query.cbegin(); it != query.cend(); ++it) {
        QString key = it.key();
        for (const QString &recordKey : recordKeys) {
            if (key.compare(recordKey, Qt::CaseInsensitive) == 0) {
                key = recordKey;
                break;
            }
        }
        // Two spellings of one known key end in the same entry. The map is walked in key order,
        // capitals first, so of "HostName" and "hostname" the value of the latter stays.
        record.insert(key, it.value());
    }
    return record;
}

int UpdateCertificateModel::stepLabelForStep(int step)
{
    // The enrollment step list has the host step in front of the store step, which stands for
    // the renewal list here.
    return OrbisvApplyModel::stepLabelForPage(step + 1) - 1;
}

ApplyStepListState UpdateCertificateModel::stepListState(int step, bool isInvitation, bool isAutoApproval,
                                                         bool hasNoteFormName)
{
    // Step 0 is asked for as step 1. If the answer emphasizes label 1, dropping the first entry
    // makes that label 0, hence the - 1; titles and hidden flags are cut alike so that they stay
    // in line.
    const ApplyStepListState apply = OrbisvApplyModel::stepListState(step + 1, isInvitation, isAutoApproval, hasNoteFormName);
    ApplyStepListState state;
    state.titleKeys = apply.titleKeys.mid(1);
    state.hidden = apply.hidden.mid(1);
    state.emphasized = apply.emphasized - 1;
    return state;
}
