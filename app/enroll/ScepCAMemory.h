#pragma once

#include "platform/OpenSslHandles.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// The SCEP CA certificate each server URL answered with when it was first used, kept beside the
// registry, so that a CA that changes between two enrollments is noticed before the challenge
// goes to it. Only certificates are kept: nothing in the file is secret. Main thread.
class ScepCAMemory
{
public:
    enum class Lookup { Remembered, Unknown, Unreadable };
    enum class Comparison {
        Same,               // the very certificate remembered
        IssuedByRemembered, // a new CA that the remembered one signed: the administrator's rollover
        Changed             // anything else
    };

    // HOME/Keychains/SCEPAuthorities.json: a JSON object from server URL to Base64 DER.
    static QString filePath();

    // The CA remembered for url into certificate. Unreadable when the file exists but cannot be
    // read or does not decode: then nothing is known, and nothing may be written over it.
    static Lookup find(const QString &url, OpenSsl::Certificate &certificate);
    // Remembers certificate for url, replacing what was remembered for it; the file is replaced
    // whole. Nothing on success, else the reason (a file that cannot be read is left as it is).
    static std::optional<QString> remember(const QString &url, X509 *certificate);

    // The file's bytes as remembered certificates by URL (an object of Base64 texts only), or
    // nothing when they do not decode; one remembered text as its certificate, null when it is no
    // single DER certificate.
    static std::optional<QJsonObject> decodeFile(const QByteArray &bytes);
    static OpenSsl::Certificate decodeCertificate(const QString &base64);

    static Comparison compare(X509 *remembered, X509 *received);
    // SHA-256 of the DER encoding as upper-case hexadecimal pairs joined by ":".
    static QString fingerprint(X509 *certificate);

private:
    ScepCAMemory() = delete;
};
