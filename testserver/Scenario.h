#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <optional>

namespace testserver {

// An application of a user as the server holds it.
struct Application
{
    QString status; // "pending", "approved", "rejected", "withdrawn"
    QString mailAddress;
    QString description;
    QString computerName;
    QString store;
    QString serial;
    QString challenge;  // set once approved
    QJsonObject device; // the last device registration document received for this application
    int profilesIssued = 0;
};

struct UserEntry
{
    enum class Approval { Required, Auto, AutoNote };
    QString password;
    Approval approval = Approval::Required;
    QString noteFormName; // the label of the device-note field; empty = no note form
    QString note;
    QString invitationCode; // empty = no invitation needed
    QString answer;         // literal answer to this user's log-on, after the password check
    bool noScepProfile = false;
    QList<QPair<QString, QString>> subject; // empty = CN = user ID, O = "Corvane Test"
    QString rfc822Name;                     // empty = the application's mail address, if any
    QString ntPrincipalName;
    std::optional<Application> application;
};

// A way to answer badly, for the client's robustness tests.
struct Misbehaviour
{
    enum class Kind { Pieces, Raw, Close, Stall, Endless, Large, Redirect };
    QString path;   // request path it applies to
    QString action; // for /api.php: the Action field, "empty" for an empty post; empty = any
    Kind kind = Kind::Pieces;
    int pieces = 3;
    int pauseMs = 100;
    int status = 200;                                    // raw; redirect: 302 unless given
    QByteArray body;                                     // raw; endless, large: repeated to fill the body
    QByteArray contentType = "text/html; charset=UTF-8"; // raw, endless, large
    int bytes = -1;                                      // close: body bytes sent before closing; -1 = half
                                                         // large: the body's size
    bool announceLength = true;                          // large: with Content-Length, else ended by closing
    QString location;                                    // redirect: the Location header
    int times = -1;                                      // how many requests it applies to; -1 = every one
};

struct Scenario
{
    enum class NoScepProfile { Never, AtLogon, AtProfile };

    QString serverVersion = QStringLiteral("2.3.0");
    QString contactMail = QStringLiteral("admin@example.com");
    QString contactPhone = QStringLiteral("+1-555-0100");
    QString profilePath = QStringLiteral("/profile.php");
    QString scepUrl;
    QString scepChallenge;
    int keysize = 2048;
    QMap<QString, QString> answers; // action ("logon", "invite", "apply", "drop", "empty", "profile", "*") -> text
    NoScepProfile noScepProfile = NoScepProfile::Never;
    bool invitationOnEmptyPost = false;
    int cacertStatus = 200;
    bool cacertSigned = false;
    bool cacertExtraUntrustedCa = false;
    QMap<QString, UserEntry> users;
    QList<Misbehaviour> misbehave;

    // Reads a scenario document. Unknown keys and wrong types are errors, so that a misspelt
    // setting never goes unnoticed.
    static std::optional<Scenario> fromJson(const QByteArray &json, QString *error);
};

} // namespace testserver
