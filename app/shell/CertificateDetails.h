#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// What the certificate dialog shows of one certificate, read from its DER encoding, and the
// chain of issuers above it as far as the keystores know them. No window here.
struct CertificateDetails
{
    using Name = QList<QPair<QString, QString>>; // attribute short name ("CN", "O") and value, in order

    QByteArray der;
    QString title; // the subject's common name, else its whole name
    Name subject;
    Name issuer;
    QString serialNumber; // upper-case hexadecimal in pairs joined by ":"
    QDateTime notBefore;  // local time
    QDateTime notAfter;
    QString keyAlgorithm; // "RSA", "EC", ...
    int keyBits = 0;
    QString sha1;   // pairs joined by ":"
    QString sha256; // pairs joined by ":"
    bool selfIssued = false;

    // Nothing when the bytes are no certificate.
    static std::optional<CertificateDetails> fromDer(const QByteArray &der);

    // The certificate followed by its issuer, that one's issuer and so on, each found among the
    // certificates and identities of the login and the System keystore and the certificate
    // authorities the user trusts in the application. Ends at a self-issued certificate, at one
    // whose issuer is not known, or at a certificate already in the chain.
    static QList<QByteArray> chainOf(const QByteArray &der);

    // "CN=alice, O=Velmora".
    static QString nameText(const Name &name);
    // "0A1B2C" -> "0A:1B:2C".
    static QString grouped(const QString &hex);
};
