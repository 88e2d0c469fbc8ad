#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// The transport under CVHelper: it carries one command to the privileged helper and reports how it
// ended. The default one reaches the helper through the broker (XPCHelperBackend); tests put in
// their own.
class CVHelperBackend
{
public:
    // How a command ended: a connection-level error (code and description) when the helper could
    // not be reached or its connection ended before it answered, otherwise the helper's reply,
    // which is either no text (success) or a failure text.
    struct Reply
    {
        int connectionError = 0;
        QString connectionErrorDescription;
        std::optional<QString> failureText;
        // The connection error cut off a call already made, rather than keeping it from being made.
        bool duringCall = false;
        // The installation only: the code of the error whose description is failureText.
        int failureCode = 0;

        static Reply success() { return {}; }
        static Reply failure(const QString &text, int code = 0) { return {0, {}, text, false, code}; }
        static Reply unreachable(int code, const QString &description) { return {code, description, {}, false, 0}; }
        static Reply interrupted(int code, const QString &description) { return {code, description, {}, true, 0}; }
    };
    using ReplyHandler = std::function<void(const Reply &)>;

    virtual ~CVHelperBackend() = default;

    // Each command calls reply exactly once, on any thread.
    virtual void installCertToSystemKeychain(const QByteArray &archive, const QString &password,
                                             ReplyHandler reply) = 0;
    virtual void installCACertToSystemKeychain(const QByteArray &certificate, ReplyHandler reply) = 0;
    // certificate: the DER bytes of the certificate to remove, with its identity.
    virtual void removeCertFromSystemKeychain(const QByteArray &certificate, ReplyHandler reply) = 0;
    // Installs the helper itself (with an administrator's approval): success, a failure whose
    // failureCode and text are the installation's error, or a connection error. A transport that
    // cannot install it answers unreachable.
    virtual void installHelperTool(ReplyHandler reply)
    {
        reply(Reply::unreachable(kConnectionInvalidCode, QStringLiteral("Couldn't communicate with a helper application.")));
    }

    static constexpr int kConnectionInvalidCode = 4099;
};
