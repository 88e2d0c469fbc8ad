#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QStringList>

// What the body of a first-contact CA download holds: a profile, possibly signed, whose <data>
// elements carry the CA certificates as Base64 text. The server is not verified yet, so these are
// outside bytes the user is only shown and asked about.
struct CADownloadBody
{
    // The Base64 texts in the profile's order, as written (line ends included).
    QStringList base64Certificates;
    // Those of them that decode to a certificate, in the same order.
    QList<QSslCertificate> certificates;

    static CADownloadBody read(const QByteArray &data);
};
