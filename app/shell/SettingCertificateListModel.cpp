/*
 * Derives the texts, image and expiry state of a certificate list row from its registry record.
 * rowFor tests the states in a fixed order, expired, then days remaining, then plain date, and the
 * first that applies decides. It stores nothing, but the result depends on the current time.
 */
#include "shell/SettingCertificateListModel.h"

#include "platform/CVUtil.h"
#include "platform/Clock.h"
#include "platform/Localized.h"
#include "platform/StringFormat.h"

namespace {

QString localized(const QString &key)
{
    return CVLocalizedString(key.toUtf8().constData());
}

} // namespace

QString SettingCertificateListModel::hostWithoutPort(const QString &hostName)
{
    const qsizetype colon = hostName.indexOf(QLatin1Char(':'));
    return colon < 0 ? hostName : hostName.left(colon);
}

SettingCertificateRow SettingCertificateListModel::rowFor(const StatusRecord &record)
{
    using namespace StatusRecordKey;
    SettingCertificateRow row;
    row.hostName = hostWithoutPort(record.value(kHostName).toString());
    row.userID = record.value(kCNAttrs).toString();
    row.store = localized(record.value(kKeyChain).toString());

    const QString expiryText = record.value(kExpireDateAttrs).toString();
    const std::optional<QDateTime> expiry = CVUtil::dateWithDefaultFormatFromDateString(expiryText);
    // An expiry that does not parse cannot count as expired and goes on to the tests below.
    if (expiry && *expiry < Clock::now()) {
        row.state = SettingCertificateRow::State::Expired;
        row.status = CVLocalizedString("Expired");
        row.imageName = QStringLiteral("CertificateExpired");
        return row;
    }
    row.imageName = QStringLiteral("CertificateImage");
    const qint64 days = CVUtil::getDaysFromNowToDateString(expiryText);
    // The bound is inclusive: with an interval of 30, 30 days left show as remaining and 31 as a
    // date.
    if (record.value(kIsEnableBeforeAttrs).toBool() && record.value(kDateIntervalAttrs).toLongLong() >= days) {
        row.state = SettingCertificateRow::State::Remaining;
        row.status = CVFormat(CVLocalizedString("ExpireRemaining"), days);
        return row;
    }
    row.state = SettingCertificateRow::State::Expiration;
    // The time of day is dropped: "2030/01/31 23:59:00" shows as "2030/01/31".
    row.status = CVFormat(CVLocalizedString("Expiration"),
                          CVUtil::convertDateString(expiryText, QStringLiteral("yyyy/MM/dd HH:mm:ss"), QStringLiteral("yyyy/MM/dd")));
    return row;
}
