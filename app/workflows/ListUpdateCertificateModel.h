#pragma once

#include "records/CorvaneKeychain.h"

#include <QList>
#include <QString>
#include <QVariant>

// The status line and image of a row of the renewal list.
struct UpdateCertificateRowStatus
{
    enum class State { Expired, Update, Valid };
    State state = State::Valid;
    QString formatKey;  // localization key, used as a format with the argument
    QVariant argument;  // days left (Update), expiry date "yyyy/MM/dd" (Valid), none (Expired)
    QString imageName;  // "CertificateImage" or "CertificateExpired"

    // The localized line as the row shows it.
    QString text() const;
};

// What the interactive selection of the renewal list leads to.
struct RenewalSelection
{
    enum class Kind {
        EnrollmentWizard, // the link names no certificate: a new application
        Renewal,          // the row of the certificate the link names
        None              // the link names a certificate that is not listed
    };
    Kind kind = Kind::None;
    int row = -1;
};

// The renewal list's rules: its items, the rows' status lines, and which certificate an
// interactive link names. Nothing here touches a window.
class ListUpdateCertificateModel
{
public:
    // The marker item after the records: the row of a new application.
    static inline const QString kAddNewApply = QStringLiteral("AddNewApply");
    static constexpr int kRecordRowHeight = 90;
    static constexpr int kAddNewApplyRowHeight = 130;
    static constexpr int kInteractiveDelay = 500;

    static UpdateCertificateRowStatus rowStatus(const StatusRecord &record);

    // A serial text without its leading zeros (one zero stays); empty stays empty.
    static QString trimmedSerial(const QString &serial);
    // Whether a stored serial number (decimal, as records keep it, or already hexadecimal) is the
    // target, a serial without leading zeros. Hexadecimal digits compare case-sensitively, as the
    // conversion writes them: upper case.
    static bool matchesSerial(const QString &storedSerial, const QString &target);
    // The first record whose "kSNAttrs" is the link's serial number.
    static RenewalSelection interactiveSelection(const QList<StatusRecord> &records, const QString &linkSerialNumber);
    // A certificate the application knows only locally is renewed by a new enrollment.
    static bool opensEnrollmentWizard(const StatusRecord &record);
};
