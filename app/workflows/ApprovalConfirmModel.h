#pragma once

#include "records/CorvaneKeychain.h"

#include <QString>
#include <QVariant>

// One application as the approval screens show it: the five fields of a row, the detail screen's
// buttons and the side panel's description, all decided by the record alone. Localization keys
// are returned as keys; the screens look them up.
class ApprovalConfirmModel
{
public:
    // The texts of one row (and of the detail screen and the side panels).
    struct RecordText
    {
        QString host;        // the host name without ":" and port
        QString userID;
        QString applyDate;   // "yyyy/MM/dd", local time
        QString statusKey;   // the record's status, looked up as a key
        QString keyChainKey; // "system" or "user", looked up as a key
    };
    // What the fields of RecordText are, in its order: the screens show them without captions,
    // screen readers announce them with the values.
    static constexpr const char *kRecordCaptionKeys[] = {"Server address", "User ID", "Application date", "Status",
                                                         "Certificate store"};

    // Localization keys of the detail screen's two buttons.
    struct ButtonKeys
    {
        const char *first = nullptr;
        const char *second = nullptr;
    };

    static QString hostWithoutPort(const QString &hostName);
    static QString applyDateText(const QVariant &applyDate);
    static RecordText recordText(const StatusRecord &record);

    static bool isWaiting(const StatusRecord &record);
    // Confirm and withdraw while the application waits; reapply and delete once it is decided.
    static ButtonKeys buttonKeys(const QString &status);
    // What the side panel says about the status; empty for a status it does not describe.
    static QString descriptionKey(const QString &status);
    // The System keystore is the target ("KeyChain" is "system").
    static bool isSystem(const StatusRecord &record);
};
