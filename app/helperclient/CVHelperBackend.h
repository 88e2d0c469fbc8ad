#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// The transport under CVHelper: it carries one command to the privileged helper and reports how it
// ended. The helper's own transport replaces the default one; tests put in their own.
class CVHelperBackend
{
public:
    // How a command ended: a connection-level error (code and description) when the helper could
    // not be reached, otherwise the helper's reply, which is either no text (success) or a failure
    // text.
    struct Reply
    {
        int connectionError = 0;
        QString connectionErrorDescription;
        std::optional<QString> failureText;

        static Reply success() { return {}; }
        static Reply failure(const QString &text) { return {0, {}, text}; }
        static Reply unreachable(int code, const QString &description) { return {code, description, {}}; }
    };
    using ReplyHandler = std::function<void(const Reply &)>;

    virtual ~CVHelperBackend() = default;

    // Each command calls reply exactly once, on any thread.
    virtual void installCertToSystemKeychain(const QByteArray &archive, const QString &password,
                                             ReplyHandler reply) = 0;
    virtual void installCACertToSystemKeychain(const QByteArray &certificate, ReplyHandler reply) = 0;
    // certificate: the DER bytes of the certificate to remove, with its identity.
    virtual void removeCertFromSystemKeychain(const QByteArray &certificate, ReplyHandler reply) = 0;
    // Installs the helper itself (with an administrator's approval). A transport that cannot
    // install it answers unreachable.
    virtual void installHelperTool(ReplyHandler reply)
    {
        reply(Reply::unreachable(kConnectionInvalidCode, QStringLiteral("Couldn't communicate with a helper application.")));
    }

    static constexpr int kConnectionInvalidCode = 4099;
};
