#pragma once

#include "shared/HelperConnection.h"

#include <QByteArray>
#include <QString>

#include <functional>

// What the helper offers its clients. Each operation answers exactly once through its reply.
class HelperToolProtocol
{
public:
    // The endpoint: one end of a connection the helper serves; invalid when none could be made.
    using EndpointReply = std::function<void(UniqueFd endpoint)>;
    // Empty text on success, else the failure text for the activity log.
    using CommandReply = std::function<void(const QString &failure)>;

    virtual ~HelperToolProtocol() = default;

    virtual void connectWithEndpointReply(EndpointReply reply) = 0;
    virtual void installCertToSystemKeychain(const QByteArray &authorization, const QByteArray &data,
                                             const QString &password, CommandReply withReply) = 0;
    virtual void removeCertFromSystemKeychain(const QByteArray &authorization, const QByteArray &certificate,
                                              CommandReply withReply) = 0;
    virtual void installCACertToSystemKeychain(const QByteArray &authorization, const QByteArray &data,
                                               CommandReply withReply) = 0;

protected:
    HelperToolProtocol() = default;
    HelperToolProtocol(const HelperToolProtocol &) = default;
    HelperToolProtocol &operator=(const HelperToolProtocol &) = default;
};
