#pragma once

#include "records/CorvaneKeychain.h"

#include <QString>

// What one row of the preferences' certificate list shows for a registry record: the server
// without its port, the common name, the keychain by its localized name, and the expiry state.
// Nothing here touches a window, so the rules are tested on their own.
struct SettingCertificateRow
{
    enum class State {
        Expired,   // the expiry lies in the past
        Remaining, // advance reminders on and the expiry within their interval: days left
        Expiration // otherwise: the expiry date
    };

    QString hostName;
    QString userID;
    QString store;
    QString status;
    State state = State::Expiration;
    QString imageName; // "CertificateExpired" or "CertificateImage"
};

class SettingCertificateListModel
{
public:
    static constexpr int kRowHeight = 90;
    static inline const QString kCellIdentifier = QStringLiteral("SettingCertificateTableCellView");

    // The row for a record, as of Clock::now(). The remaining days count whole days plus one
    // (CVUtil::getDaysFromNowToDateString); an expiry that does not parse counts as 0 days away
    // and is shown with an empty date when it is not within the interval.
    static SettingCertificateRow rowFor(const StatusRecord &record);

    // "h:8443" -> "h"; a name without a port stays as it is.
    static QString hostWithoutPort(const QString &hostName);

private:
    SettingCertificateListModel() = delete;
};
