#pragma once

#include "enroll/ProfileRecord.h"
#include "records/CorvaneKeychain.h"

#include <QDateTime>
#include <QVariant>
#include <QVariantMap>

// The keys of the enrollment in progress (the application delegate's `contact`).
namespace ContactKey {
inline const QString kAddress = QStringLiteral("Address");
inline const QString kHttpsPort = QStringLiteral("httpsPort");
inline const QString kHttpsURL = QStringLiteral("httpsURL");
inline const QString kCertificateStore = QStringLiteral("CertificateStore");
inline const QString kUserID = QStringLiteral("UserID");
inline const QString kPassword = QStringLiteral("Password");
inline const QString kEmail = QStringLiteral("Email");
inline const QString kReason = QStringLiteral("Reason");
inline const QString kNoteFormName = QStringLiteral("kNoteFormName");
inline const QString kNote = QStringLiteral("kNote");
inline const QString kOrbisvVersion = QStringLiteral("OrbisvVersion");
inline const QString kMail = QStringLiteral("Mail");
inline const QString kDescription = QStringLiteral("Description");
inline const QString kChallenge = QStringLiteral("Challenge");
inline const QString kConnectedURL = QStringLiteral("ConnectedURL");
} // namespace ContactKey

// Whether the wizard applies afresh or renews an installed certificate of a server record; a
// renewal's application records are marked "IsUpdate" and filed beside the certificate.
enum class ApplyKind { Enrollment, Renewal };

// What the enrollment wizard writes into the registry for the server's answers: the record of
// an application filled from the enrollment in progress, and the entries it replaces. Main
// thread, like every registry change.
class OrbisvApplyRecords
{
public:
    static inline const QString kLocalHost = QStringLiteral("local");
    static inline const QString kIsUpdate = QStringLiteral("IsUpdate");

    // The fields every application record takes from the enrollment in progress.
    static void fill(StatusRecord &record, const QVariantMap &contact, const QDateTime &now);

    // The server already holds an application of this user. Records it as waiting unless the
    // registry already has it in a state other than a final one.
    static void recordSubmittedApplication(const QVariant &dataContext, const QVariantMap &contact,
                                           ApplyKind kind = ApplyKind::Enrollment);
    // The log-on was answered with an enrollment profile: the record the certificate is
    // requested for, stored where it had to be written.
    static StatusRecord recordAutoApproval(const QVariant &dataContext, const QVariantMap &contact,
                                           const ProfileRecord &profile, ApplyKind kind = ApplyKind::Enrollment);
    // The device note confirmed after an auto-approval goes into the record.
    static void recordNoteAfterAutoApproval(StatusRecord &dataContext, const QVariantMap &contact);
    // The server accepted the application: the waiting record replaces the older entries.
    static void recordAcceptedApplication(const QVariant &dataContext, const QVariantMap &contact,
                                          ApplyKind kind = ApplyKind::Enrollment);

    static bool isFinalStatus(const QString &status);
    static bool isLocalRecord(const StatusRecord &record) { return record.value(StatusRecordKey::kHostName).toString() == kLocalHost; }

private:
    OrbisvApplyRecords() = delete;
    static int store(const StatusRecord &record, const QVariantMap &contact, const QString &sha1);
    // A renewal's new waiting record: marked, with no second entry of the user beside it.
    static void markRenewal(StatusRecord &record);
};
