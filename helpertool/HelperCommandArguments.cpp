/*
 * Picks the fields out of a call's CBOR map according to the operation name, and separately tests
 * whether bytes are one DER certificate; read does not run that test itself.
 */
#include "helpertool/HelperCommandArguments.h"

#include "shared/Common.h"

#include <openssl/x509.h>

#include <memory>

std::optional<HelperCommandArguments> HelperCommandArguments::read(const QString &operation, const QCborMap &arguments)
{
    HelperCommandArguments read;
    // A key that is absent or holds another CBOR type gives an empty value here, not a failure;
    // only an unknown operation yields nullopt.
    read.authorization = arguments.value(Common::kAuthorizationKey).toByteArray();
    if (operation == Common::kInstallCertToSystemKeychain) {
        read.data = arguments.value(Common::kDataKey).toByteArray();
        read.password = arguments.value(Common::kPasswordKey).toString();
    } else if (operation == Common::kRemoveCertFromSystemKeychain) {
        read.certificate = arguments.value(Common::kCertificateKey).toByteArray();
    } else if (operation == Common::kInstallCACertToSystemKeychain) {
        read.data = arguments.value(Common::kDataKey).toByteArray();
    } else {
        return std::nullopt;
    }
    return read;
}

bool HelperCommandArguments::isDerCertificate(const QByteArray &der)
{
    if (der.isEmpty())
        return false;
    const auto *in = reinterpret_cast<const unsigned char *>(der.constData());
    const std::unique_ptr<X509, decltype(&X509_free)> certificate(d2i_X509(nullptr, &in, long(der.size())), &X509_free);
    // d2i_X509 moves in past what it parsed, so trailing bytes are refused: a 900-byte certificate
    // in a 901-byte array stops one short of the end.
    return certificate && in == reinterpret_cast<const unsigned char *>(der.constData()) + der.size();
}
