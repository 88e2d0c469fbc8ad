#include "workflows/UpdateCertificateModel.h"

OrbisvApplyModel UpdateCertificateModel::makeModel()
{
    OrbisvApplyModel model;
    model.rootPage = kPageOffset;
    model.index = kPageOffset;
    return model;
}

ApplyBackMove UpdateCertificateModel::back(OrbisvApplyModel &model, bool hasNoteFormName)
{
    ApplyBackMove move = model.back(hasNoteFormName);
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

RenewalAddress UpdateCertificateModel::validateAddess(const QString &hostName, const QString &defaultPort)
{
    const qsizetype colon = hostName.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return {hostName, defaultPort, hostName};
    return {hostName.left(colon), hostName.mid(colon + 1), hostName};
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
    const ApplyStepListState apply = OrbisvApplyModel::stepListState(step + 1, isInvitation, isAutoApproval, hasNoteFormName);
    ApplyStepListState state;
    state.titleKeys = apply.titleKeys.mid(1);
    state.hidden = apply.hidden.mid(1);
    state.emphasized = apply.emphasized - 1;
    return state;
}
