/*
 * Works out what a row of the renewal list shows and which row an interactive link opens.
 * rowStatus turns a record into a key, an argument and an image, and text() localizes them when
 * the row is drawn. interactiveSelection trims the link's serial number once and tries the records
 * in order through matchesSerial. The model's functions are static and keep no state.
 */
#include "workflows/ListUpdateCertificateModel.h"

#include "platform/CVUtil.h"
#include "platform/Localized.h"
#include "platform/StringFormat.h"
#include "workflows/OrbisvApplyRecords.h"

QString UpdateCertificateRowStatus::text() const
{
    const QString format = CVLocalizedString(formatKey.toUtf8().constData());
    if (!argument.isValid())
        return format;
    // rowStatus stores the day count as qlonglong so that it lands here and is formatted as a
    // number; any other type is formatted as a string.
    if (argument.typeId() == QMetaType::LongLong)
        return CVFormat(format, argument.toLongLong());
    return CVFormat(format, argument.toString());
}

UpdateCertificateRowStatus ListUpdateCertificateModel::rowStatus(const StatusRecord &record)
{
    using namespace StatusRecordKey;
    UpdateCertificateRowStatus status;
    const QString state = record.value(kStatus).toString();
    const QString expiry = record.value(kExpireDateAttrs).toString();
    if (state == CorvaneKeychain::kStatusExpired) {
        status.state = UpdateCertificateRowStatus::State::Expired;
        status.formatKey = QStringLiteral("Expired");
        status.imageName = QStringLiteral("CertificateExpired");
        return status;
    }
    status.imageName = QStringLiteral("CertificateImage");
    if (state == CorvaneKeychain::kStatusUpdate) {
        status.state = UpdateCertificateRowStatus::State::Update;
        status.formatKey = QStringLiteral("ExpireRemaining");
        status.argument = QVariant::fromValue<qlonglong>(CVUtil::getDaysFromNowToDateString(expiry));
        return status;
    }
    // Every status other than expired and update ends here, including a missing one.
    status.formatKey = QStringLiteral("Expiration");
    status.argument = CVUtil::convertDateString(expiry, QStringLiteral("yyyy/MM/dd HH:mm:ss"), QStringLiteral("yyyy/MM/dd"));
    return status;
}

QString ListUpdateCertificateModel::trimmedSerial(const QString &serial)
{
    return CVUtil::trimLeadingZerosFromHexString(serial).value_or(QString());
}

bool ListUpdateCertificateModel::matchesSerial(const QString &storedSerial, const QString &target)
{
    const QString stored = trimmedSerial(storedSerial);
    if (stored.isEmpty() || target.isEmpty())
        return false;
    // A stored serial with a letter in it can only be hexadecimal, so it is compared as it stands.
    // One of digits alone could be either: stored "255" matches the target "255" directly and the
    // target "FF" after conversion.
    if (!CVUtil::isDigitsOnly(stored))
        return stored == target;
    return stored == target || trimmedSerial(CVUtil::hexStringFromDecimalString(stored)) == target;
}

RenewalSelection ListUpdateCertificateModel::interactiveSelection(const QList<StatusRecord> &records,
                                                                  const QString &linkSerialNumber)
{
    // matchesSerial trims the stored side only, so the target must lose its leading zeros here:
    // "00FF" becomes "FF".
    const QString target = trimmedSerial(linkSerialNumber);
    if (target.isEmpty())
        return {RenewalSelection::Kind::EnrollmentWizard, -1};
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (matchesSerial(records.at(i).value(StatusRecordKey::kSNAttrs).toString(), target))
            return {RenewalSelection::Kind::Renewal, int(i)};
    }
    // The defaults, Kind::None and row -1, say that the link names a certificate that is not
    // listed.
    return {};
}

bool ListUpdateCertificateModel::opensEnrollmentWizard(const StatusRecord &record)
{
    return OrbisvApplyRecords::isLocalRecord(record);
}
