/*
 * Removes what a renewal leaves behind: the old certificate's record, the certificate itself and
 * its reminders. The announcement's user-info names the old certificate by fingerprint; the
 * identities are listed first, because an unreadable keystore must stop the run before anything is
 * deleted. The store named in the user-info then decides between the System remover, which is
 * waited for, and direct deletion from the login keystore. Keystore and reminder access goes
 * through replaceable functions, and one left unset is skipped.
 */
#include "workflows/RenewedCertificateCleanup.h"

#include "helperclient/CVHelper.h"
#include "log/CVLogger.h"
#include "notify/CVLocalNotification.h"
#include "records/CorvaneKeychain.h"
#include "workflows/SystemCertificateRemover.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Walks nested maps and lists, so a Challenge is hidden at any depth of them. It changes copies,
// and the caller's value keeps its challenges.
QVariant masked(const QVariant &value)
{
    if (value.typeId() == QMetaType::QVariantMap) {
        QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            it.value() = it.key() == QLatin1String("Challenge") ? QVariant(QStringLiteral("********")) : masked(it.value());
        return map;
    }
    if (value.typeId() == QMetaType::QVariantList) {
        QVariantList list = value.toList();
        for (QVariant &item : list)
            item = masked(item);
        return list;
    }
    return value;
}

} // namespace

RenewedCertificateCleanup::Services RenewedCertificateCleanup::defaultServices()
{
    Services s;
    s.deleteStatusDictionary = [](const QString &sha1) { CorvaneKeychain::deleteStatusDictionary(sha1); };
    s.getStatusDictionary = [] { return CorvaneKeychain::getStatusDictionary().value_or(QVariantMap()); };
    s.allIdentity = []() -> std::optional<QList<QByteArray>> {
        bool ok = false;
        QList<QByteArray> identities = CorvaneKeychain::allIdentity(&ok);
        // Turns the ok flag into an empty optional, so an unreadable keystore is not mistaken for
        // one without identities.
        return ok ? std::optional(std::move(identities)) : std::nullopt;
    };
    s.deleteLoginCertificate = [](const QByteArray &der) {
        // d2i_X509 moves the pointer it is given, hence a separate variable. Bytes that do not
        // parse give no certificate, and the deletion is not tried.
        const auto *bytes = reinterpret_cast<const unsigned char *>(der.constData());
        OpenSsl::Certificate certificate(d2i_X509(nullptr, &bytes, der.size()));
        return certificate && CorvaneKeychain::deleteCertificate(certificate.get());
    };
    s.systemRemover = &SystemCertificateRemover::shared();
    s.refreshLocalNotification = [] { CVLocalNotification::refreshLocalNotification(); };
    s.waitOneStep = [] { CVHelper::helperCenter()->waitForCommandEnd(); };
    return s;
}

QString RenewedCertificateCleanup::maskedStatusDump(const QVariantMap &statusDictionary)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonObject::fromVariantMap(masked(statusDictionary).toMap())).toJson(QJsonDocument::Compact));
}

int RenewedCertificateCleanup::deleteAtUpdateCert(const QVariantMap &userInfo)
{
    const QString oldSha1 = userInfo.value(QStringLiteral("kSHA1Attrs")).toString();
    if (oldSha1.isEmpty())
        return -2;

    const std::optional<QList<QByteArray>> read =
        m_services.allIdentity ? m_services.allIdentity() : std::optional(QList<QByteArray>());
    if (!read) {
        // The renewed certificate may still be there, and without its record it could no longer
        // be found in the list to delete by hand: record and certificate both stay.
        CVLogger::logCenter()->error("Update Index: keychain unreadable, renewed certificate and its record kept");
        return -1;
    }
    // From here the record goes even if the certificate turns out to be gone already.
    if (m_services.deleteStatusDictionary)
        m_services.deleteStatusDictionary(oldSha1);
    // Read after the deletion, so the log shows the records that remain.
    if (m_services.getStatusDictionary)
        CVLogger::logCenter()->debug("%@", maskedStatusDump(m_services.getStatusDictionary()));
    const QList<QByteArray> &identities = *read;
    int index = -1;
    for (int i = 0; i < identities.size(); ++i) {
        // The search does not stop at a match: if the fingerprint is listed at 1 and 4, index ends
        // as 4.
        if (CorvaneKeychain::sha1ByData(identities.at(i)) == oldSha1) {
            CVLogger::logCenter()->debug("Update Index:%ld", i);
            index = i;
        }
    }
    if (index < 0) {
        CVLogger::logCenter()->debug("Update Index:%ld", -1);
        return -1;
    }

    // FromKeyChain names the store the old certificate was in. StartUsingProcedure posts "NULL"
    // when it has none, and the store of the new certificate is taken instead.
    QString store = userInfo.value(QStringLiteral("FromKeyChain")).toString();
    if (store.isEmpty() || store == QLatin1String("NULL"))
        store = userInfo.value(QStringLiteral("KeyChain")).toString();

    const QByteArray certificate = identities.at(index);
    if (store == QLatin1String("system")) {
        if (m_services.systemRemover) {
            m_services.systemRemover->removeCertificateAction(certificate);
            // The remover works through the helper, so its end is awaited before the reminders are
            // refreshed. Without waitOneStep the loop ends at once instead of spinning.
            while (!m_services.systemRemover->isHelperToolConnectionEnd() && m_services.waitOneStep)
                m_services.waitOneStep();
        }
    } else if (m_services.deleteLoginCertificate) {
        m_services.deleteLoginCertificate(certificate);
    }

    if (m_services.refreshLocalNotification)
        m_services.refreshLocalNotification();
    return index;
}
