#pragma once

#include "enroll/ProfileRecord.h"

#include <QList>
#include <QString>

// The log-on for an application's status, or for its withdrawal: which of its two steps is shown,
// when Next may be pressed, when Return presses it, and what a parsed server answer asks of the
// screen. It holds no widget and reaches no server.
class PasswordConfirmModel
{
public:
    // What the log-on is for.
    static constexpr int kTypeConfirm = 0;
    static constexpr int kTypeWithdraw = 2;
    // The steps.
    static constexpr int kPasswordStep = 0;
    static constexpr int kInvitationStep = 1;

    // One thing an answer asks of the screen, in the order the screen is to carry them out.
    struct Reaction
    {
        enum Kind {
            LoginFailed,                // hide the indicator; alert "login_failed"
            RegistrationSettingInvalid, // hide the indicator; alert "registration_setting_invalid"
            CopyHasContact,             // contact["HasContact"] = the answer's value
            StoreLastServer,            // user defaults "httpsURL" and "UserID" from the contact
            TakeEnrollment,             // the answer's challenge, profile URL and note form go to record and contact
            InvitationStep,             // hide the indicator; move to the invitation step
            AskWithdrawal,              // hide the indicator; ask for the withdrawal confirmation
            PushCompleted,              // hide the indicator; push the completed screen with confirm
            NoOutcome,                  // the answer leads nowhere: hide the indicator and say so
        };
        Kind kind = NoOutcome;
        int confirm = -1; // PushCompleted only

        bool operator==(const Reaction &other) const { return kind == other.kind && confirm == other.confirm; }
    };

    int type = kTypeConfirm;
    int index = kPasswordStep;
    bool isLoginFail = false;
    int enterCount = 0;

    // Next is enabled while the field of the current step holds something.
    bool nextEnabled(const QString &password, const QString &inviteCode) const;
    // Return in a field: true when it is to press Next. A Return while Next is disabled resets
    // the count; a second Return before the count is reset (by the end of the busy state or a
    // step change) does nothing, so one log-on goes out however often it is pressed.
    bool returnPressed(bool nextEnabled);
    // Moving to a step: the count starts again.
    void moveToStep(int step);

    // The reactions to a parsed answer. Every test is made on the answer and several may apply;
    // of those that move the screen on (the invitation step, the withdrawal confirmation, the
    // completed screen) only the first is kept, since a screen can go one way only.
    QList<Reaction> readAnswer(const ProfileRecord &answer) const;

    // In withdraw mode, a server error that says the user is not invited is no error: the
    // withdrawal confirmation is asked instead.
    bool asksWithdrawalForError(const QString &message) const;
};
