#include "records/InstalledIdentities.h"

#include "platform/CVUtil.h"
#include "records/CVKeychainUtility.h"
#include "records/CorvaneKeychain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

QString InstalledIdentities::getListCertificate()
{
    QJsonArray list;
    for (const QByteArray &der : CorvaneKeychain::allIdentity()) {
        const QString fingerprint = CorvaneKeychain::sha1ByData(der);
        const std::optional<CertificateAndKey> identity = CorvaneKeychain::getCertificateAndKey(fingerprint);
        if (!identity)
            continue; // nothing of ours to read it from
        const CVKeychainUtility *utility = CVKeychainUtility::shareInstance();
        QJsonObject entry;
        if (const std::optional<QString> commonName = utility->subjectCommonName(identity->cert.get()))
            entry.insert(QStringLiteral("CN"), *commonName);
        entry.insert(QStringLiteral("SN"), utility->serialNumber(identity->cert.get()));
        entry.insert(QStringLiteral("SHA1"), fingerprint);
        entry.insert(QStringLiteral("Expiration"),
                     CVUtil::convertDateString(utility->notAfter(identity->cert.get()),
                                               QStringLiteral("yyyy/MM/dd HH:mm:ss"),
                                               QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        list.append(entry);
    }
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Indented));
}

bool InstalledIdentities::isExistCert(const QString &sha1)
{
    for (const QVariantMap &entry : CorvaneKeychain::getPrivateKeys())
        if (entry.value(QStringLiteral("sha1")).toString() == sha1)
            return true;
    return false;
}
