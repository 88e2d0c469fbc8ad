#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

class SystemCertificateRemover;

// After a renewal has installed its new certificate, the certificate it replaces goes: its
// registry entry, then the certificate itself from the keystore it was in, then its reminders.
class RenewedCertificateCleanup
{
public:
    struct Services
    {
        std::function<void(const QString &sha1)> deleteStatusDictionary;
        std::function<QVariantMap()> getStatusDictionary;
        // Nothing when a keystore cannot be read.
        std::function<std::optional<QList<QByteArray>>()> allIdentity;
        std::function<bool(const QByteArray &der)> deleteLoginCertificate;
        SystemCertificateRemover *systemRemover = nullptr;
        // Drops the reminders of certificates that are gone.
        std::function<void()> refreshLocalNotification;
        // Gives the helper time between checks of its end flag. The default serves events until
        // the helper's command has ended, its connection has ended or the application quits.
        std::function<void()> waitOneStep;
    };

    // The registry, the login keystore, the shared System remover, the reminder scheduler and the
    // helper client's wait for the end of its command.
    static Services defaultServices();

    explicit RenewedCertificateCleanup(Services services = defaultServices()) : m_services(std::move(services)) {}

    // Handles the renewal announcement's user-info. Returns the position among all identities of
    // the certificate that was deleted, -1 when it was no longer there or the keystores could not
    // be read (nothing is deleted then, not even its record), or -2 when the announcement named
    // no renewed certificate.
    int deleteAtUpdateCert(const QVariantMap &userInfo);

    // The status store as text for the debug log, with every enrollment challenge masked.
    static QString maskedStatusDump(const QVariantMap &statusDictionary);

private:
    Services m_services;
};
