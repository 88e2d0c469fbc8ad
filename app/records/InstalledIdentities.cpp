/*
 * Builds the JSON certificate list and answers fingerprint lookups from what CorvaneKeychain
 * reports. Both queries keep a failed read (nullopt) apart from an empty result, so callers must
 * test the optional before using its value.
 */
#include "records/InstalledIdentities.h"

#include "platform/CVUtil.h"
#include "records/CVKeychainUtility.h"
#include "records/CorvaneKeychain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

std::optional<QString> InstalledIdentities::getListCertificate()
{
    bool ok = false;
    const QList<QByteArray> certificates = CorvaneKeychain::allIdentity(&ok);
    if (!ok)
        return std::nullopt;
    QJsonArray list;
    for (const QByteArray &der : certificates) {
        const QString fingerprint = CorvaneKeychain::sha1ByData(der);
        // ok is reused here: false means the read failed and drops the whole list, while true
        // without an identity skips just this certificate.
        const std::optional<CertificateAndKey> identity = CorvaneKeychain::getCertificateAndKey(fingerprint, &ok);
        if (!ok)
            return std::nullopt;
        if (!identity)
            continue; // nothing of ours to read it from
        const CVKeychainUtility *utility = CVKeychainUtility::shareInstance();
        QJsonObject entry;
        // A certificate without a common name stays in the list, its entry lacking the CN key.
        if (const std::optional<QString> commonName = utility->subjectCommonName(identity->cert.get()))
            entry.insert(QStringLiteral("CN"), *commonName);
        entry.insert(QStringLiteral("SN"), utility->serialNumber(identity->cert.get()));
        entry.insert(QStringLiteral("SHA1"), fingerprint);
        // Only the separators change: 2031/04/05 06:07:08 becomes 2031-04-05 06:07:08.
        entry.insert(QStringLiteral("Expiration"),
                     CVUtil::convertDateString(utility->notAfter(identity->cert.get()),
                                               QStringLiteral("yyyy/MM/dd HH:mm:ss"),
                                               QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        list.append(entry);
    }
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Indented));
}

std::optional<bool> InstalledIdentities::isExistCert(const QString &sha1)
{
    bool ok = false;
    const QList<QVariantMap> keys = CorvaneKeychain::getPrivateKeys(&ok);
    if (!ok)
        return std::nullopt;
    // The comparison is case-sensitive, so a lower-case fingerprint finds nothing.
    for (const QVariantMap &entry : keys)
        if (entry.value(QStringLiteral("sha1")).toString() == sha1)
            return true;
    return false;
}
