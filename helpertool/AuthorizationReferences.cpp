#include "helpertool/AuthorizationReferences.h"

#include <openssl/rand.h>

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

std::optional<PeerSubject> AuthorizationReferences::find(const QByteArray &externalForm) const
{
    if (externalForm.size() != kExternalFormSize)
        return std::nullopt;
    const auto it = m_references.constFind(externalForm);
    if (it == m_references.cend())
        return std::nullopt;
    return it->subject;
}

void AuthorizationReferences::removeOwner(quint64 owner)
{
    m_references.removeIf([owner](const QHash<QByteArray, Reference>::iterator &it) { return it->owner == owner; });
}
