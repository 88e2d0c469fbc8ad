#include "helpertool/AuthorizationReferences.h"

#include <openssl/rand.h>

#include <algorithm>

QByteArray AuthorizationReferences::create(const PeerSubject &subject, quint64 owner)
{
    QByteArray bytes(kExternalFormSize, Qt::Uninitialized);
    // The bytes are the only thing that proves a caller was given the reference, so they come
    // from the system's cryptographic generator; a repeat (never expected) is drawn again.
    do {
        if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), int(bytes.size())) != 1)
            return {};
    } while (m_references.contains(bytes));
    m_references.insert(bytes, Reference{subject, owner});
    return bytes;
}

std::optional<PeerSubject> AuthorizationReferences::find(const QByteArray &externalForm, quint64 owner) const
{
    if (externalForm.size() != kExternalFormSize)
        return std::nullopt;
    const auto it = m_references.constFind(externalForm);
    if (it == m_references.cend() || it->owner != owner)
        return std::nullopt;
    return it->subject;
}

qsizetype AuthorizationReferences::countOwner(quint64 owner) const
{
    return std::count_if(m_references.cbegin(), m_references.cend(),
                         [owner](const Reference &reference) { return reference.owner == owner; });
}

void AuthorizationReferences::removeOwner(quint64 owner)
{
    m_references.removeIf([owner](const QHash<QByteArray, Reference>::iterator &it) { return it->owner == owner; });
}
