#pragma once

#include "platform/OpenSslHandles.h"

#include <QByteArray>

#include <optional>

// The SCEP server's answers that come before any request, read from their bytes alone.
namespace ScepServerAnswers {

// The three roles a GetCACert answer fills: the CA that issues, the certificate the request is
// encrypted to, and the one that signs the replies.
struct ServerCertificates
{
    OpenSsl::Certificate ca;
    OpenSsl::Certificate recipient;
    OpenSsl::Certificate signer;
    bool fromBundle = false; // a CA/RA bundle, not a bare CA certificate
};

// A GetCACert answer: exactly one DER certificate (the CA fills every role), or else a
// certificates-only signedData (application/x-x509-ca-ra-cert) holding the CA certificate and the
// RA's. The request then goes to the RA's encryption certificate and its replies come signed with
// the RA's signing certificate (one certificate may serve both); the CA is the certificate that is
// one (basicConstraints CA:TRUE), the issuer of the RA certificate when there are several. A
// bundle of the CA certificate alone stands for that certificate. Nothing when data is neither.
std::optional<ServerCertificates> fromGetCACert(const QByteArray &data);

// Whether a GetCACaps answer offers "POSTPKIOperation": one capability per line, in any case and
// with any line ends. No answer offers nothing.
bool offersPostPKIOperation(const std::optional<QByteArray> &answer);

} // namespace ScepServerAnswers
