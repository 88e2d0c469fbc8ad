#pragma once

#include "helpertool/PeerCheck.h"

#include <QByteArray>
#include <QHash>

#include <optional>

// The authorization references the helper has handed out: 32 random bytes each, standing for the
// subject (process) that asked for it over a named connection. A reference lives as long as
// the connection that created it and is good only there and on the endpoints that connection
// obtained: bytes that leaked to another process are worth nothing on its own connection.
class AuthorizationReferences
{
public:
    static constexpr qsizetype kExternalFormSize = 32;

    // A new reference for subject, owned by the connection numbered owner (numbers are never
    // reused). Empty when no random bytes could be had.
    QByteArray create(const PeerSubject &subject, quint64 owner);
    // The subject a reference stands for, when it was created by owner; nothing for bytes that
    // name no living reference or one of another connection.
    std::optional<PeerSubject> find(const QByteArray &externalForm, quint64 owner) const;
    // How many references the connection has created and still holds.
    qsizetype countOwner(quint64 owner) const;
    // Forgets every reference the connection created.
    void removeOwner(quint64 owner);

    qsizetype count() const { return m_references.size(); }

private:
    struct Reference
    {
        PeerSubject subject;
        quint64 owner = 0;
    };
    QHash<QByteArray, Reference> m_references;
};
