#pragma once

#include "shared/HelperConnection.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// What the broker offers the application. On the socket each operation is a request named as
// the member function's selector (Common's names); the replies are described with each operation.
class XPCServiceProtocol
{
public:
    struct Error
    {
        int code = 0;
        QString description;
    };
    // No error: the helper is installed. Reply {} or {"error": {"code", "description"}}.
    using InstallReply = std::function<void(const std::optional<Error> &error)>;
    // The helper's endpoint and the broker's 32-byte authorization, or neither. Reply
    // {"authorization": bytes} with the endpoint as descriptor, or {}.
    using EndpointReply = std::function<void(UniqueFd endpoint, const QByteArray &authorization)>;

    virtual ~XPCServiceProtocol() = default;

    virtual void installHelperToolWithReply(InstallReply reply) = 0;
    // One-way: no reply.
    virtual void setupAuthorizationRights() = 0;
    virtual void connectWithEndpointAndAuthorizationReply(EndpointReply reply) = 0;
};
