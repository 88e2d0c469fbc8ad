/*
 * Decides how the enrollment wizard moves and what it shows. back() and returnPressed() change the
 * object's own state: the index, the flags and the Return count. The other functions are static
 * and work from their arguments, so whoever calls pageAfterReason or pageAfterLogonAnswer has to
 * store the returned page in index. back() relies on the flags to know by which way a page was
 * reached, so they must be set when the wizard goes forward.
 */
#include "workflows/OrbisvApplyModel.h"

#include "workflows/StringValidation.h"

QString OrbisvApplyModel::trimmedSpacesAndTabs(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text.at(start)))
        ++start;
    // Stopping at start keeps the range from turning negative when the text is all blanks; the
    // result is then empty.
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

bool OrbisvApplyModel::isPortAcceptable(const QString &portField)
{
    return Validation::isNumber(trimmedSpacesAndTabs(portField));
}

ApplyAddress OrbisvApplyModel::validateAddess(const QString &hostField, const QString &portField)
{
    QString address = trimmedSpacesAndTabs(hostField);
    if (address.startsWith(QLatin1String("https://")))
        address = address.mid(8);
    else if (address.startsWith(QLatin1String("http://")))
        address = address.mid(7);
    const qsizetype colon = address.indexOf(QLatin1Char(':'));
    if (colon >= 0)
        address = address.left(colon);
    QString port = portField.trimmed();
    if (port.isEmpty())
        port = QStringLiteral("443");
    return {address, address + QLatin1Char(':') + port};
}

ApplyButtonState OrbisvApplyModel::validateNavigationButton(int page, const ApplyPageTexts &texts)
{
    using namespace OrbisvApplyPage;
    ApplyButtonState state;
    switch (page) {
    case kHost:
        state.nextEnabled = !texts.host.isEmpty() && !texts.port.isEmpty();
        break;
    case kStore:
        state.nextVisible = false;
        break;
    case kUserId:
        state.nextEnabled = !texts.userID.isEmpty() && !texts.password.isEmpty();
        break;
    case kEmail:
        state.nextEnabled = !texts.email.isEmpty();
        // On the three optional pages Skip and Next exclude each other: an empty field offers
        // Skip, a filled one enables Next.
        state.skipVisible = texts.email.isEmpty();
        break;
    case kReason:
        state.nextEnabled = !texts.reason.isEmpty();
        state.skipVisible = texts.reason.isEmpty();
        break;
    case kDeviceNote:
        state.nextEnabled = !texts.note.isEmpty();
        state.skipVisible = texts.note.isEmpty();
        break;
    case kConfirm:
        state.nextEnabled = true;
        state.nextTitleKey = QStringLiteral("Apply");
        break;
    case kCodeInvitation:
        state.nextEnabled = !texts.inviteCode.isEmpty();
        break;
    default:
        break;
    }
    return state;
}

int OrbisvApplyModel::pageAfterReason(bool hasNoteFormName)
{
    return hasNoteFormName ? OrbisvApplyPage::kDeviceNote : OrbisvApplyPage::kConfirm;
}

int OrbisvApplyModel::pageAfterLogonAnswer(int page)
{
    // The code page is number 7, so adding one would lead past the last page; the log-on page, 2,
    // goes on to 3.
    if (page == OrbisvApplyPage::kCodeInvitation)
        return OrbisvApplyPage::kEmail;
    return page + 1;
}

ApplyBackMove OrbisvApplyModel::back(bool hasNoteFormName)
{
    using namespace OrbisvApplyPage;
    // Return starts counting anew on the page that Back leads to.
    enterCount = 0;
    ApplyBackMove move;
    if (index <= rootPage) {
        move.leaveWizard = true;
        move.index = index;
        return move;
    }
    switch (index) {
    case kDeviceNote:
        move.keepNoteAsTyped = true;
        // The note page is reached from the code page, from the log-on after an auto-approval, or
        // from the reason page. isInvitation stays set because the code page still belongs to the
        // invitation; isAutoApproval is cleared because the log-on will be answered again.
        if (isInvitation) {
            index = kCodeInvitation;
        } else if (isAutoApproval) {
            index = kUserId;
            isAutoApproval = false;
        } else {
            index = kReason;
        }
        break;
    case kConfirm:
        index = hasNoteFormName ? kDeviceNote : kReason;
        break;
    case kCodeInvitation:
        isInvitation = false;
        // Set by hand, since the page numbered before this one is the summary.
        index = kUserId;
        break;
    default:
        index = qMax(0, index - 1);
        break;
    }
    if (isReApply && index == kHost)
        isReApply = false;
    move.index = index;
    return move;
}

bool OrbisvApplyModel::returnPressed(bool nextEnabled)
{
    // The first Return with Next enabled makes the count 1 and presses it; the second makes it 2
    // and is ignored. A Return while Next is disabled sets the count back to 0, so the next valid
    // one works.
    ++enterCount;
    if (!nextEnabled) {
        enterCount = 0;
        return false;
    }
    return enterCount < 2;
}

int OrbisvApplyModel::stepLabelForPage(int page)
{
    // The code page takes the place of the mail step, label 3. Pages 0 to 6 have the label of
    // their own number.
    if (page == OrbisvApplyPage::kCodeInvitation)
        return 3;
    return qBound(0, page, ApplyStepListState::kLabelCount - 1);
}

ApplyStepListState OrbisvApplyModel::stepListState(int index, bool isInvitation, bool isAutoApproval,
                                                   bool hasNoteFormName)
{
    // Labels 0 to 2 never change; an empty key leaves a label's title as it was.
    ApplyStepListState state;
    // Seven empty keys up front, so that the branches below can assign by position.
    state.titleKeys = QStringList(ApplyStepListState::kLabelCount);
    state.hidden = QList<bool>(ApplyStepListState::kLabelCount, false);
    state.emphasized = stepLabelForPage(index);
    const QString mail = QStringLiteral("Destination Email Address");
    const QString reason = QStringLiteral("Reason for Apply");
    const QString note = QStringLiteral("Device note");
    const QString confirm = QStringLiteral("Confirm Content");
    if (isInvitation) {
        state.titleKeys[3] = QStringLiteral("Invitation Code");
        if (index == OrbisvApplyPage::kCodeInvitation) {
            state.hidden[4] = true;
        } else {
            // Once past the code page, the note is the one step left in an invitation, whatever
            // the page number says.
            state.titleKeys[4] = note;
            state.emphasized = 4;
        }
        state.hidden[5] = true;
        state.hidden[6] = true;
    } else if (index < OrbisvApplyPage::kEmail || !hasNoteFormName) {
        // Without a note step the summary moves up to label 5, while its page number is still 6,
        // so the emphasis has to be corrected. Pages before the mail page use this list too, even
        // when a note form is known.
        state.titleKeys[3] = mail;
        state.titleKeys[4] = reason;
        state.titleKeys[5] = confirm;
        state.hidden[6] = true;
        if (index == OrbisvApplyPage::kConfirm)
            state.emphasized = 5;
    } else if (isAutoApproval) {
        // After an auto-approval just the note remains, so it takes label 3 although its page is
        // number 5.
        state.titleKeys[3] = note;
        state.emphasized = 3;
        state.hidden[4] = true;
        state.hidden[5] = true;
        state.hidden[6] = true;
    } else {
        // Labels 3 and 4 get no key and keep their titles; label 5 becomes the note and the
        // summary moves to label 6, which is shown here.
        state.titleKeys[5] = note;
        state.titleKeys[6] = confirm;
    }
    return state;
}

int OrbisvApplyModel::compareVersions(const QString &left, const QString &right)
{
    const QStringList a = left.split(QLatin1Char('.'));
    const QStringList b = right.split(QLatin1Char('.'));
    // Runs to the longer of the two, with 0 for a missing part, so "2.2" equals "2.2.0". A part
    // that is not a number also reads as 0.
    for (qsizetype i = 0; i < qMax(a.size(), b.size()); ++i) {
        const qlonglong x = i < a.size() ? a.at(i).trimmed().toLongLong() : 0;
        const qlonglong y = i < b.size() ? b.at(i).trimmed().toLongLong() : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}
