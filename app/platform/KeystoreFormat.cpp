/*
 * Turns a KeystoreContents into the CBOR bytes of the store's files and back, in memory only, with
 * no file access. Each encoder builds its arrays and hands them to document(), which adds the
 * version; each decoder starts at lists(), which checks the envelope, then checks the entries one
 * by one. Decoders append to the containers they are given and stop at the first bad entry, so
 * callers should pass empty ones and discard them when the result is false. A key name has to be
 * spelled the same in an encoder and its decoder, as nothing else ties the two together.
 */
#include "platform/KeystoreFormat.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>

#include <initializer_list>
#include <optional>
#include <utility>

namespace {

// Written by document() and compared for equality in lists(), so raising it alone makes every file
// already on disk undecodable.
constexpr int kFormatVersion = 1;

// Looking up a missing key yields an undefined value, which is no string, so absent and wrongly
// typed fields both return false. An empty string that is present passes. out is overwritten
// either way, with an empty string on failure.
bool text(const QCborValue &entry, const char *key, QString &out)
{
    const QCborValue value = entry[QLatin1String(key)];
    out = value.toString();
    return value.isString();
}

bool bytesOf(const QCborValue &entry, const char *key, QByteArray &out)
{
    const QCborValue value = entry[QLatin1String(key)];
    out = value.toByteArray();
    return value.isByteArray();
}

bool flag(const QCborValue &entry, const char *key, bool &out)
{
    const QCborValue value = entry[QLatin1String(key)];
    out = value.toBool();
    return value.isBool();
}

// The document's lists by name, or nothing when it is no map of this version with every one of
// them a list.
std::optional<QList<QCborArray>> lists(const QByteArray &bytes, std::initializer_list<const char *> names)
{
    QCborParserError error;
    const QCborValue value = QCborValue::fromCbor(bytes, &error);
    // fromCbor stops after the first complete item, so the offset check is what catches trailing
    // bytes: a 100-byte map followed by one stray byte parses without error, but offset 100
    // differs from size 101.
    if (error.error != QCborError::NoError || error.offset != bytes.size() || !value.isMap())
        return std::nullopt;
    const QCborMap document = value.toMap();
    const QCborValue version = document.value(QLatin1String("version"));
    if (!version.isInteger() || version.toInteger() != kFormatVersion)
        return std::nullopt;
    QList<QCborArray> found;
    for (const char *name : names) {
        const QCborValue list = document.value(QLatin1String(name));
        if (!list.isArray())
            return std::nullopt;
        // Appended in the order of names, not of the file, so a caller's at(0) is the first name
        // it asked for. Lists under other names are ignored.
        found.append(list.toArray());
    }
    return found;
}

QByteArray document(std::initializer_list<std::pair<const char *, QCborArray>> lists)
{
    QCborMap map;
    map[QLatin1String("version")] = kFormatVersion;
    for (const auto &[name, list] : lists)
        map[QLatin1String(name)] = list;
    return map.toCborValue().toCbor();
}

// An empty list is valid and adds nothing. On false, out keeps the entries that came before the
// bad one.
bool decodePasswords(const QCborArray &list, QList<KeystoreGenericPassword> &out)
{
    for (const QCborValue &entry : list) {
        KeystoreGenericPassword item;
        if (!entry.isMap() || !text(entry, "service", item.service) || !text(entry, "account", item.account)
            || !text(entry, "description", item.description) || !text(entry, "label", item.label)
            || !bytesOf(entry, "data", item.data))
            return false;
        out.append(item);
    }
    return true;
}

QCborArray encodePasswords(const QList<KeystoreGenericPassword> &items)
{
    QCborArray list;
    for (const KeystoreGenericPassword &item : items) {
        QCborMap entry;
        entry[QLatin1String("service")] = item.service;
        entry[QLatin1String("account")] = item.account;
        entry[QLatin1String("description")] = item.description;
        entry[QLatin1String("label")] = item.label;
        entry[QLatin1String("data")] = item.data;
        list.append(entry);
    }
    return list;
}

bool decodeCertificates(const QCborArray &list, QList<KeystoreCertificate> &out)
{
    for (const QCborValue &entry : list) {
        KeystoreCertificate item;
        if (!entry.isMap() || !bytesOf(entry, "der", item.der) || !text(entry, "label", item.label)
            || !flag(entry, "authority", item.isAuthority))
            return false;
        out.append(item);
    }
    return true;
}

QCborArray encodeCertificates(const QList<KeystoreCertificate> &items)
{
    QCborArray list;
    for (const KeystoreCertificate &item : items) {
        QCborMap entry;
        entry[QLatin1String("der")] = item.der;
        entry[QLatin1String("label")] = item.label;
        entry[QLatin1String("authority")] = item.isAuthority;
        list.append(entry);
    }
    return list;
}

} // namespace

// Linear search that hashes each certificate on the way and returns the first match, or -1. The
// comparison is case-sensitive, and the index holds only until the list changes.
int KeystoreContents::certificateIndex(const QString &fingerprint) const
{
    for (qsizetype i = 0; i < certificates.size(); ++i)
        if (certificates.at(i).fingerprint() == fingerprint)
            return static_cast<int>(i);
    return -1;
}

int KeystoreContents::identityIndex(const QString &fingerprint) const
{
    for (qsizetype i = 0; i < identities.size(); ++i)
        if (identities.at(i).fingerprint() == fingerprint)
            return static_cast<int>(i);
    return -1;
}

namespace KeystoreFormat {

QByteArray encodeOneFile(const KeystoreContents &contents)
{
    QCborArray identities;
    for (const KeystoreIdentity &item : contents.identities) {
        QCborMap entry;
        entry[QLatin1String("certificate")] = item.certificate;
        // hasKey is not written here, since the key sits in the same entry as its certificate;
        // decodeOneFile sets it instead.
        entry[QLatin1String("privateKey")] = item.privateKey;
        entry[QLatin1String("label")] = item.label;
        identities.append(entry);
    }
    return document({{"genericPasswords", encodePasswords(contents.genericPasswords)},
                     {"certificates", encodeCertificates(contents.certificates)},
                     {"identities", identities}});
}

bool decodeOneFile(const QByteArray &bytes, KeystoreContents &contents)
{
    // The order of these names fixes the meaning of at(0), at(1) and at(2) below; change them
    // together.
    const auto found = lists(bytes, {"genericPasswords", "certificates", "identities"});
    if (!found || !decodePasswords(found->at(0), contents.genericPasswords)
        || !decodeCertificates(found->at(1), contents.certificates))
        return false;
    for (const QCborValue &entry : found->at(2)) {
        KeystoreIdentity item;
        if (!entry.isMap() || !bytesOf(entry, "certificate", item.certificate)
            || !bytesOf(entry, "privateKey", item.privateKey) || !text(entry, "label", item.label))
            return false;
        item.hasKey = true;
        contents.identities.append(item);
    }
    return true;
}

QByteArray encodeKeyPart(const KeystoreContents &contents)
{
    QCborArray keys;
    for (const KeystoreIdentity &item : contents.identities) {
        // Uses the same test as hasKey in encodeCertificatePart, so two parts encoded from the
        // same contents agree on which identities have a key.
        if (item.privateKey.isEmpty())
            continue;
        QCborMap entry;
        // The fingerprint is the only link from a key to its identity, whose certificate is stored
        // in the other part.
        entry[QLatin1String("fingerprint")] = item.fingerprint();
        entry[QLatin1String("privateKey")] = item.privateKey;
        keys.append(entry);
    }
    return document({{"genericPasswords", encodePasswords(contents.genericPasswords)}, {"keys", keys}});
}

bool decodeKeyPart(const QByteArray &bytes, QList<KeystoreGenericPassword> &passwords, QHash<QString, QByteArray> &keys)
{
    const auto found = lists(bytes, {"genericPasswords", "keys"});
    if (!found || !decodePasswords(found->at(0), passwords))
        return false;
    for (const QCborValue &entry : found->at(1)) {
        QString fingerprint;
        QByteArray key;
        if (!entry.isMap() || !text(entry, "fingerprint", fingerprint) || !bytesOf(entry, "privateKey", key))
            return false;
        // insert replaces an earlier value, so if a fingerprint occurs twice the last key wins.
        keys.insert(fingerprint, key);
    }
    return true;
}

QByteArray encodeCertificatePart(const KeystoreContents &contents)
{
    QCborArray identities;
    for (const KeystoreIdentity &item : contents.identities) {
        QCborMap entry;
        entry[QLatin1String("certificate")] = item.certificate;
        entry[QLatin1String("label")] = item.label;
        // Derived from the key itself, not from item.hasKey. Identities read without their keys
        // would therefore be written as having none, so contents to be saved must have been loaded
        // with both parts.
        entry[QLatin1String("hasKey")] = !item.privateKey.isEmpty();
        identities.append(entry);
    }
    return document({{"certificates", encodeCertificates(contents.certificates)}, {"identities", identities}});
}

// Leaves genericPasswords alone and privateKey empty; an identity with hasKey true still needs its
// key looked up by fingerprint in the map from decodeKeyPart.
bool decodeCertificatePart(const QByteArray &bytes, KeystoreContents &contents)
{
    const auto found = lists(bytes, {"certificates", "identities"});
    if (!found || !decodeCertificates(found->at(0), contents.certificates))
        return false;
    for (const QCborValue &entry : found->at(1)) {
        KeystoreIdentity item;
        if (!entry.isMap() || !bytesOf(entry, "certificate", item.certificate) || !text(entry, "label", item.label)
            || !flag(entry, "hasKey", item.hasKey))
            return false;
        contents.identities.append(item);
    }
    return true;
}

} // namespace KeystoreFormat
