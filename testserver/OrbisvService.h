#pragma once

#include "Http.h"
#include "Pki.h"
#include "Scenario.h"

#include <QHash>
#include <QJsonObject>
#include <QMap>

namespace testserver {

// The enrollment and approval server's answers: the form protocol on /api.php, the CA download
// on /cacert.php and the profile request, driven by a scenario. Keeps the applications and the
// log-on sessions. Knows nothing of sockets.
class OrbisvService
{
public:
    struct Settings
    {
        QString scepUrl;       // replaces the scenario's when not empty
        QString scepChallenge; // likewise
    };

    OrbisvService(Pki &pki, Settings settings);

    // Replaces the scenario and starts over: the applications are the scenario's, no session
    // remains.
    void setScenario(const Scenario &scenario);
    const Scenario &scenario() const { return m_scenario; }

    // The Action of a form post as the misbehaviour rules see it: "empty" for an empty body.
    static QString actionOf(const HttpRequest &request);

    // Answers one request. origin is "https://host:port" as the client reached the server; the
    // profile URL handed out is built on it. summary receives a short text for the request log.
    HttpResponse handle(const HttpRequest &request, const QString &origin, QString *summary);

    // Decides the user's pending application; false with a reason when there is none.
    bool decide(const QString &user, bool approve, QString *reason);
    QJsonObject applicationsJson() const;
    void expireSessions() { m_sessions.clear(); }

private:
    struct Session
    {
        QString user;
        QString serial;
        QString store;
        bool invited = false;
    };

    HttpResponse api(const HttpRequest &request, const QString &origin, QString *summary);
    HttpResponse logon(const HttpRequest &request, const QMap<QString, QString> &form, const QString &origin,
                       QString *summary);
    HttpResponse invite(const HttpRequest &request, const QMap<QString, QString> &form, const QString &origin,
                        QString *summary);
    HttpResponse apply(const HttpRequest &request, const QMap<QString, QString> &form, QString *summary);
    HttpResponse drop(const HttpRequest &request, QString *summary);
    HttpResponse emptyPost(const HttpRequest &request, QString *summary);
    HttpResponse profile(const HttpRequest &request, QString *summary);
    HttpResponse caCertificates(const HttpRequest &request, QString *summary);

    // The answer to a log-on that passed the password and invitation checks.
    QByteArray statusAnswer(const QString &userId, const UserEntry &user, const Session &session, const QString &origin,
                            QString *summary);
    QByteArray newSession(const Session &session);
    // The session named by the request's cookie; null when there is none or it is unknown.
    Session *sessionOf(const HttpRequest &request);
    QString newChallenge() const;
    QString scepUrl() const;
    QString scepChallenge() const;

    Pki &m_pki;
    Settings m_settings;
    Scenario m_scenario;
    QMap<QString, Application> m_applications;
    QHash<QByteArray, Session> m_sessions;
};

} // namespace testserver
