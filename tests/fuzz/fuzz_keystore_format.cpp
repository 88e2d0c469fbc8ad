// The keystore's CBOR documents on arbitrary bytes: the System store's public part is read by
// every user, whoever managed to put bytes there. Whatever decodes must encode to a document that
// decodes to the same items, and encoding again must give the same bytes.
#include "FuzzHome.h"
#include "platform/KeystoreFormat.h"

#include <cstdlib>

namespace {

// Compares item by item at the same index, so a round trip that kept every password but changed
// their order would count as a difference.
bool samePasswords(const QList<KeystoreGenericPassword> &a, const QList<KeystoreGenericPassword> &b)
{
    // The sizes must match first, because the loop indexes b with a's range.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].service != b[i].service || a[i].account != b[i].account || a[i].description != b[i].description
            || a[i].label != b[i].label || a[i].data != b[i].data)
            return false;
    return true;
}

bool sameCertificates(const QList<KeystoreCertificate> &a, const QList<KeystoreCertificate> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].der != b[i].der || a[i].label != b[i].label || a[i].isAuthority != b[i].isAuthority)
            return false;
    return true;
}

// With withKeys false, privateKey and hasKey are left out and only the certificate and label have
// to agree, which suits the part written without keys.
bool sameIdentities(const QList<KeystoreIdentity> &a, const QList<KeystoreIdentity> &b, bool withKeys)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].certificate != b[i].certificate || a[i].label != b[i].label
            || (withKeys && (a[i].privateKey != b[i].privateKey || a[i].hasKey != b[i].hasKey)))
            return false;
    return true;
}

void checkOneFile(const QByteArray &bytes)
{
    KeystoreContents contents;
    // Refusing the input is a normal outcome, so this returns; only bytes that were accepted have
    // anything to prove.
    if (!KeystoreFormat::decodeOneFile(bytes, contents))
        return;
    const QByteArray written = KeystoreFormat::encodeOneFile(contents);
    KeystoreContents again;
    // The conditions run in order and stop at the first failure, so the lists are compared only
    // once the second decode has succeeded. The byte comparison at the end also catches a
    // difference in anything the field comparisons don't look at.
    if (!KeystoreFormat::decodeOneFile(written, again)
        || !samePasswords(contents.genericPasswords, again.genericPasswords)
        || !sameCertificates(contents.certificates, again.certificates)
        || !sameIdentities(contents.identities, again.identities, true)
        || KeystoreFormat::encodeOneFile(again) != written)
        std::abort();
    // Each decoded identity must be findable by its own fingerprint. Any index will do, so two
    // identities with the same fingerprint still pass.
    for (const KeystoreIdentity &identity : std::as_const(contents.identities))
        if (contents.identityIndex(identity.fingerprint()) < 0)
            std::abort();
}

void checkCertificatePart(const QByteArray &bytes)
{
    KeystoreContents contents;
    if (!KeystoreFormat::decodeCertificatePart(bytes, contents))
        return;
    // Without their keys the identities write hasKey false: compared without it.
    const QByteArray written = KeystoreFormat::encodeCertificatePart(contents);
    KeystoreContents again;
    if (!KeystoreFormat::decodeCertificatePart(written, again)
        || !sameCertificates(contents.certificates, again.certificates)
        || !sameIdentities(contents.identities, again.identities, false)
        || KeystoreFormat::encodeCertificatePart(again) != written)
        std::abort();
    for (const KeystoreCertificate &certificate : std::as_const(contents.certificates))
        if (contents.certificateIndex(certificate.fingerprint()) < 0)
            std::abort();
}

// Only the passwords make the round trip here. The keys read from the input are not put into the
// contents that are encoded, so the document written has no identities and must read back with an
// empty key table.
void checkKeyPart(const QByteArray &bytes)
{
    QList<KeystoreGenericPassword> passwords;
    QHash<QString, QByteArray> keys;
    if (!KeystoreFormat::decodeKeyPart(bytes, passwords, keys))
        return;
    KeystoreContents contents;
    contents.genericPasswords = passwords;
    const QByteArray written = KeystoreFormat::encodeKeyPart(contents);
    QList<KeystoreGenericPassword> readPasswords;
    QHash<QString, QByteArray> readKeys;
    if (!KeystoreFormat::decodeKeyPart(written, readPasswords, readKeys) || !samePasswords(passwords, readPasswords)
        || !readKeys.isEmpty())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzSetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = fuzzBytes(data, size);
    // The same bytes go to all three readers. A reader that refuses them just returns, so the
    // others still get their turn.
    checkOneFile(bytes);
    checkCertificatePart(bytes);
    checkKeyPart(bytes);
    return 0;
}
