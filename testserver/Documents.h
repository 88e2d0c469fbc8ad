#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace testserver {

// The XML property-list answers of the server, written by hand the way the server prints them.
// The client reads them with a key-driven scanner rather than a property-list decoder, so every
// value it takes is a <string> (the key size too), and within one document no <false/> or <true/>
// follows an element of the other kind that the client would then read as a later value.
namespace documents {

struct Common
{
    QString serverVersion; // empty = not given
    QString contactMail;   // both empty = no Contact block
    QString contactPhone;
    QString noteFormName; // empty = no note form
    QString note;
};

// Log-on answers.
QByteArray applicationExpected(const Common &common, const QString &mail, const QString &description);
QByteArray alreadySubmitted(const Common &common, const QString &mail, const QString &description);
QByteArray invitationRequired(const Common &common);
QByteArray noScepProfile(const Common &common);
// The approval: an enrollment answer that names where the device registration document goes
// (URL) and the challenge that identifies the approved application there.
QByteArray approved(const Common &common, const QString &userId, const QString &challenge, const QString &profileUrl);

// Answer to the empty post.
QByteArray serverInfo(const QString &serverVersion, bool invitation);

struct ScepProfile
{
    QString identifier;
    QString challenge;
    QString url;
    int keysize = 2048;
    QList<QPair<QString, QString>> subject;
    QString rfc822Name;
    QString ntPrincipalName;
    QString caName;
};
// Answer to the profile request.
QByteArray scepProfile(const ScepProfile &profile);

// Answer to the CA download: a configuration profile with one root payload per certificate.
QByteArray caProfile(const QList<QByteArray> &derCertificates);

QString xmlEscape(const QString &text);

} // namespace documents
} // namespace testserver
