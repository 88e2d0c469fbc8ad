#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace testserver {

// The server's certificates: its own CA, the TLS server certificate issued by it with its key,
// and on demand a second CA that no client trusts.
class Pki
{
public:
    enum class Validity { Valid, Expired, NotYetValid };

    // A fresh CA (RSA 2048, CA:TRUE) and a server certificate for localhost and 127.0.0.1.
    static std::optional<Pki> generate(Validity validity, QString *error);
    // CA certificate, server certificate and its key from PEM files.
    static std::optional<Pki> load(const QString &caPath, const QString &certPath, const QString &keyPath,
                                   QString *error);

    Pki(Pki &&) noexcept;
    Pki &operator=(Pki &&) noexcept;
    ~Pki();

    QByteArray caPem() const;
    QByteArray caDer() const;
    QByteArray certPem() const;
    QByteArray keyPem() const;
    // DER of a self-signed CA certificate made once on first use, unknown to every trust store.
    QByteArray untrustedCaDer();
    // PKCS#7 signedData (DER) that carries content, signed with the server's key and certificate.
    QByteArray sign(const QByteArray &content) const;

private:
    Pki();
    struct Keys;
    std::unique_ptr<Keys> d;
};

} // namespace testserver
