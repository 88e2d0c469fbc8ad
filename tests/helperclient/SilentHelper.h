#pragma once

#include "helperclient/CVHelperBackend.h"

#include <QList>

// Keeps every command unanswered, as a helper blocked on a password prompt nobody attends to
// would; the handlers stay at hand so a test can answer late.
class SilentHelper : public CVHelperBackend
{
public:
    void installCertToSystemKeychain(const QByteArray &, const QString &, ReplyHandler reply) override
    {
        held.append(reply);
    }
    void installCACertToSystemKeychain(const QByteArray &, ReplyHandler reply) override { held.append(reply); }
    void removeCertFromSystemKeychain(const QByteArray &, ReplyHandler reply) override { held.append(reply); }
    void installHelperTool(ReplyHandler reply) override { held.append(reply); }
    QList<ReplyHandler> held;
};
