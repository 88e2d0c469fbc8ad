#pragma once

#include <QByteArray>
#include <QCborMap>
#include <QString>

#include <optional>

// The arguments of the helper's three keystore commands, read from the map a client's request
// carries. A value missing or of another type than the command expects reads as empty; what a
// value holds is judged by the command (SystemKeychain) after the authorization.
struct HelperCommandArguments
{
    QByteArray authorization;
    // installCertToSystemKeychain: the PKCS#12 archive; installCACertToSystemKeychain: the DER
    // certificate.
    QByteArray data;
    QString password;       // installCertToSystemKeychain only
    QByteArray certificate; // removeCertFromSystemKeychain only: the DER of the item to remove

    // Nothing when operation is none of the three commands.
    static std::optional<HelperCommandArguments> read(const QString &operation, const QCborMap &arguments);

    // One DER certificate and nothing after it.
    static bool isDerCertificate(const QByteArray &der);
};
