#pragma once

#include <QByteArray>
#include <QString>

// Puts the identities of the login keystore where browsers and other NSS programs look for client
// certificates: the user's shared NSS database (HOME/.pki/nssdb, the "sql:" form Chromium
// reads), under the identity's label, and takes a certificate out of it again when Corvane
// deletes or replaces it. NSS is opened for each operation with a context of its own and closed
// after it, so nothing else in the process that uses NSS is disturbed. The operations run one
// after the other on a worker thread (opening the database may wait on its lock); every failure
// is a log line, never an error of the caller. A database protected by a password is left alone.
// The setting kPublishKey (on when absent) turns all of it off.
class NssPublication
{
public:
    static inline const QString kPublishKey = QStringLiteral("PublishToNSSDatabase");

    // Imports the identity in the PKCS#12 archive (decoded in memory with its passphrase; the key
    // goes into the database's key store and nowhere else). The database is created when missing.
    static void publishIdentity(const QByteArray &pkcs12, const QByteArray &passphrase, const QString &label);
    // Removes the certificate (DER) and the key no other certificate there uses.
    static void withdrawCertificate(const QByteArray &certificate);

    // HOME/.pki/nssdb.
    static QString databaseDirectory();
    // Waits until every operation handed in so far has ended; false when the time ran out.
    static bool waitForPending(int milliseconds);

private:
    NssPublication() = delete;
};
