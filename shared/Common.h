#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>

// The helper's commands and the authorization right each one needs, known alike to the
// application, the broker and the helper. The table is built once and never changes.
class Common
{
public:
    static inline const QString kHelperToolLabel = QStringLiteral("com.velmora.corvane.mac.helpertool");
    static inline const QString kXPCServiceLabel = QStringLiteral("com.velmora.corvane.mac.xpcservice");

    // The commands, named as the helper's operations are.
    static inline const QString kInstallCertToSystemKeychain = QStringLiteral("installCertToSystemKeychain:data:password:withReply:");
    static inline const QString kRemoveCertFromSystemKeychain = QStringLiteral("removeCertFromSystemKeychain:certificate:withReply:");
    static inline const QString kInstallCACertToSystemKeychain = QStringLiteral("installCACertToSystemKeychain:data:withReply:");

    // The other operations on the sockets: the broker's (installHelperToolWithReply:,
    // setupAuthorizationRights, connectWithEndpointAndAuthorizationReply:) and the helper's own
    // (connectWithEndpointReply:, and AuthorizationCreate, by which the broker takes its
    // authorization reference). setupAuthorizationRights is one-way on both.
    static inline const QString kInstallHelperToolWithReply = QStringLiteral("installHelperToolWithReply:");
    static inline const QString kSetupAuthorizationRights = QStringLiteral("setupAuthorizationRights");
    static inline const QString kConnectWithEndpointAndAuthorizationReply =
        QStringLiteral("connectWithEndpointAndAuthorizationReply:");
    static inline const QString kConnectWithEndpointReply = QStringLiteral("connectWithEndpointReply:");
    static inline const QString kAuthorizationCreate = QStringLiteral("AuthorizationCreate");
    // The arguments on the sockets: an authorization's 32 bytes (requests and replies alike),
    // a command's archive or certificate bytes and password, a command's failure text, and the
    // broker's installation error {code, description}.
    static inline const QString kAuthorizationKey = QStringLiteral("authorization");
    static inline const QString kDataKey = QStringLiteral("data");
    static inline const QString kPasswordKey = QStringLiteral("password");
    static inline const QString kCertificateKey = QStringLiteral("certificate");
    static inline const QString kFailureKey = QStringLiteral("failure");
    static inline const QString kErrorKey = QStringLiteral("error");
    static inline const QString kErrorCodeKey = QStringLiteral("code");
    static inline const QString kErrorDescriptionKey = QStringLiteral("description");

    // The keys of a command's entry.
    static inline const QString kAuthRightName = QStringLiteral("authRightName");
    static inline const QString kAuthRightDefault = QStringLiteral("authRightDefault");
    static inline const QString kAuthRightDescription = QStringLiteral("authRightDescription");

    // command -> {authRightName, authRightDefault, authRightDescription}
    static const QVariantMap &commandInfo();
    // The right a command needs; empty for a command that is not in the table, so no caller
    // can name a right of its own choosing.
    static QString authorizationRightForCommand(const QString &command);
    // Once per command, in the table's order: the right's name, its rule and its prompt.
    static void enumerateRightsUsingBlock(const std::function<void(const QString &authRightName, const QString &authRightDefault,
                                                                   const QString &authRightDescription)> &block);

private:
    Common() = delete;
};
