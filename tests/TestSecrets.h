#pragma once

// The secrets the end-to-end tests type and hand their servers, kept in one place so that the
// tests that use them and the search for their leftovers cannot drift apart, and the forms in
// which a secret could end up in a file.

#include "platform/OpenSslHandles.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <openssl/core_names.h>
#include <openssl/pem.h>

namespace TestSecrets {

// The log-on password of the enrollment wizard's and the approval screens' users.
inline const QString kWizardPassword = QStringLiteral("pa$$ word&1");
// Alice's password in the renewal wizard's tests.
inline const QString kRenewalPassword = QStringLiteral("renew me&1");
// The users of the diagnostic archive's test, and the challenge its SCEP server asks for.
inline const QString kAlicePassword = QStringLiteral("al1ce pa$$&word");
inline const QString kBobPassword = QStringLiteral("b0b=pass+word%");
inline const QString kArchiveChallenge = QStringLiteral("chl-Zq81-Wnv3-secret");
// The challenge Debian's scepserver asks for unless a test names another.
inline const QString kScepChallenge = QStringLiteral("interop-secret");

struct Named
{
    QString name;
    QString text;
};

// Every constant above with a name that says which it is without showing it.
inline QList<Named> all()
{
    return {{QStringLiteral("wizard password"), kWizardPassword},
            {QStringLiteral("renewal password"), kRenewalPassword},
            {QStringLiteral("alice's password"), kAlicePassword},
            {QStringLiteral("bob's password"), kBobPassword},
            {QStringLiteral("challenge of the archive's SCEP server"), kArchiveChallenge},
            {QStringLiteral("challenge"), kScepChallenge}};
}

// The forms a text may take on its way through forms, links and encoders.
inline QList<QByteArray> formsOf(const QString &secret)
{
    const QByteArray utf8 = secret.toUtf8();
    return {utf8, QUrl::toPercentEncoding(secret), QUrl::toPercentEncoding(secret).replace("%20", "+"),
            utf8.toBase64(), utf8.toHex()};
}

// A private key's traces: the base64 lines of its PEM body past the public modulus, its DER's
// private end, and, for RSA, its private exponent in hexadecimal either way. Empty when the
// bytes are no key.
inline QList<QByteArray> tracesOf(const QByteArray &privateKeyPem)
{
    OpenSsl::Bio bio(BIO_new_mem_buf(privateKeyPem.constData(), int(privateKeyPem.size())));
    OpenSsl::Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (!key)
        return {};
    QList<QByteArray> traces;
    const QList<QByteArray> lines = privateKeyPem.trimmed().split('\n');
    // The first lines carry the algorithm and the modulus, which the certificate shows anyway.
    for (int i = 8; i + 1 < lines.size(); ++i)
        traces << lines.at(i);
    unsigned char *der = nullptr;
    const int length = i2d_PrivateKey(key.get(), &der);
    if (length > 0)
        traces << QByteArray(reinterpret_cast<const char *>(der), length).right(64);
    OPENSSL_free(der);
    BIGNUM *d = nullptr;
    if (EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_RSA_D, &d) == 1) {
        char *hex = BN_bn2hex(d);
        traces << QByteArray(hex) << QByteArray(hex).toLower();
        OPENSSL_free(hex);
        BN_clear_free(d);
    }
    return traces;
}

} // namespace TestSecrets
