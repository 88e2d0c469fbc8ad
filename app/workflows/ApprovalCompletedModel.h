#pragma once

#include <QString>
#include <QVariantMap>

// What the screen that ends a confirmation, an application or a withdrawal presents for its
// `confirm` value, and the text of a failed withdrawal.
class ApprovalCompletedModel
{
public:
    enum class Outcome {
        ReadyToStartUsing,    // 0: the application was approved
        StillPending,         // 1, 2: pending alert, then the approval root
        Rejected,             // 3: rejected alert, the record turns "REJECTED", the approval root
        WithdrawLocally,      // 4 with onlyDeleteLocal: recorded without asking the server
        WithdrawOnServer,     // 4: the server withdraws the application of the last log-on
        Unknown,              // anything else: back to the approval root
    };

    static Outcome outcomeFor(int confirm, bool onlyDeleteLocal);
    // The alert text of an error notification: the message, and on its own line the error when
    // the notification carries one. The message is looked up as a key.
    static QString errorText(const QVariantMap &userInfo);
};
