#pragma once

#include "platform/Keystore.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

// What one read of a keystore gives.
struct KeystoreContents
{
    QList<KeystoreGenericPassword> genericPasswords;
    QList<KeystoreCertificate> certificates;
    QList<KeystoreIdentity> identities;

    int certificateIndex(const QString &fingerprint) const;
    int identityIndex(const QString &fingerprint) const;
};

// The CBOR documents of the keystore's files, each a map with "version" 1:
//   one file (keystore.cbor):      genericPasswords, certificates, identities
//   key part (keys.cbor):          genericPasswords, keys
//   certificate part (certificates.cbor): certificates, identities
// genericPasswords: [{service, account, description, label: text, data: bytes}]
// certificates:     [{der: bytes, label: text, authority: bool}]
// identities:       one file [{certificate: bytes, privateKey: bytes, label: text}],
//                   certificate part [{certificate: bytes, label: text, hasKey: bool}]
// keys:             [{fingerprint: text, privateKey: bytes}]
// Decoding is all or nothing: a document that is cut short, carries bytes after its end, or holds
// an entry of another shape is refused whole, since keeping the part that did decode would lose
// the rest at the next change.
namespace KeystoreFormat {

QByteArray encodeOneFile(const KeystoreContents &contents);
// Every identity has its key (hasKey true).
bool decodeOneFile(const QByteArray &bytes, KeystoreContents &contents);

// The generic passwords and the keys of the identities that have one.
QByteArray encodeKeyPart(const KeystoreContents &contents);
// keys: private key by fingerprint.
bool decodeKeyPart(const QByteArray &bytes, QList<KeystoreGenericPassword> &passwords, QHash<QString, QByteArray> &keys);

// The certificate items and the identities without their keys.
QByteArray encodeCertificatePart(const KeystoreContents &contents);
// Fills certificates and identities (privateKey empty, hasKey as stored).
bool decodeCertificatePart(const QByteArray &bytes, KeystoreContents &contents);

} // namespace KeystoreFormat
