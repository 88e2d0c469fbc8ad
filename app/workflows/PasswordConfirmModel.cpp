/*
 * Decides what the log-on screen does next from its field texts, its Return key and the parsed
 * server answer. The current step picks the field that must be filled, and a counter of Returns
 * keeps one log-on from going out twice. An answer becomes an ordered list of reactions, gathered
 * first and then thinned to a single way on.
 */
#include "workflows/PasswordConfirmModel.h"

namespace {

// A missing key reads as an empty string, so isTrue and isFalse both say no and the answer counts
// as silent on that point.
bool isTrue(const ProfileRecord &record, const char *key)
{
    return record.value(QString::fromLatin1(key)).toString() == QLatin1String("true");
}

bool isFalse(const ProfileRecord &record, const char *key)
{
    return record.value(QString::fromLatin1(key)).toString() == QLatin1String("false");
}

bool movesOn(PasswordConfirmModel::Reaction::Kind kind)
{
    using R = PasswordConfirmModel::Reaction;
    return kind == R::InvitationStep || kind == R::AskWithdrawal || kind == R::PushCompleted;
}

} // namespace

bool PasswordConfirmModel::nextEnabled(const QString &password, const QString &inviteCode) const
{
    return index == kInvitationStep ? !inviteCode.isEmpty() : !password.isEmpty();
}

bool PasswordConfirmModel::returnPressed(bool nextEnabled)
{
    ++enterCount;
    if (!nextEnabled) {
        enterCount = 0;
        return false;
    }
    // The first Return makes the count 1 and passes; the next makes it 2 and is swallowed until
    // the count is set back to 0.
    return enterCount < 2;
}

void PasswordConfirmModel::moveToStep(int step)
{
    index = step;
    enterCount = 0;
}

QList<PasswordConfirmModel::Reaction> PasswordConfirmModel::readAnswer(const ProfileRecord &answer) const
{
    QList<Reaction> all;
    const bool withdraw = type == kTypeWithdraw;
    if (isFalse(answer, "IsConnected"))
        all.append(Reaction{Reaction::LoginFailed});
    if (isFalse(answer, "HasSCEPProfile"))
        all.append(Reaction{Reaction::RegistrationSettingInvalid});
    if (isTrue(answer, "HasContact"))
        all.append(Reaction{Reaction::CopyHasContact});
    if (isTrue(answer, "Invitation"))
        all.append(Reaction{withdraw ? Reaction::AskWithdrawal : Reaction::InvitationStep});
    // HasSubmitted goes before IsEnroll: an answer with both takes no enrollment. If IsSubmitted
    // is then neither true nor false, only the server is stored here.
    if (isTrue(answer, "HasSubmitted")) {
        all.append(Reaction{Reaction::StoreLastServer});
        if (isTrue(answer, "IsSubmitted"))
            all.append(withdraw ? Reaction{Reaction::AskWithdrawal} : Reaction{Reaction::PushCompleted, 1});
        else if (isFalse(answer, "IsSubmitted"))
            all.append({Reaction::PushCompleted, 3});
    } else if (isTrue(answer, "IsEnroll")) {
        all.append(Reaction{Reaction::TakeEnrollment});
        all.append(withdraw ? Reaction{Reaction::AskWithdrawal} : Reaction{Reaction::PushCompleted, 0});
    }

    QList<Reaction> kept;
    bool movedOn = false;
    bool ended = false;
    for (const Reaction &reaction : std::as_const(all)) {
        // With Invitation and IsSubmitted both true in confirm mode, InvitationStep and
        // StoreLastServer are kept and PushCompleted is dropped.
        if (movesOn(reaction.kind)) {
            if (movedOn)
                continue;
            movedOn = true;
        }
        ended = ended || reaction.kind == Reaction::LoginFailed || reaction.kind == Reaction::RegistrationSettingInvalid
                || movesOn(reaction.kind);
        kept.append(reaction);
    }
    // Every log-on ends in something the user sees.
    if (!ended)
        kept.append(Reaction{Reaction::NoOutcome});
    return kept;
}

bool PasswordConfirmModel::asksWithdrawalForError(const QString &message) const
{
    // The whole text must match, in English or Japanese; any other wording stays an ordinary
    // error.
    return type == kTypeWithdraw
           && (message == QLatin1String("You are not invited. Please contact an administrator.")
               || message == QStringLiteral("招待されていないユーザーです。管理者へ連絡して下さい。"));
}
