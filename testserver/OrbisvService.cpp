/*
 * Plays the enrollment server for tests, with its behaviour set by a scenario. A client logs on,
 * gives an invitation code if its user needs one, applies, and once approved receives a challenge
 * and a URL; posting a device document with that challenge to the URL yields the SCEP profile.
 * Sessions, keyed by cookie, tie the steps up to the application together, while the profile step
 * finds its application by the challenge alone. Both live in memory until the next setScenario().
 * Handlers also write a short account of what they did to the summary, which must not be null.
 */
#include "OrbisvService.h"

#include "Documents.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <QXmlStreamReader>

namespace testserver {

namespace {

const QByteArray SessionCookie = "PHPSESSID";
const QByteArray HtmlType = "text/html; charset=UTF-8";

// Answers go out with status 200, refusals such as "NG" or "Forbidden" included, so a client has
// to read the body to learn the result.
HttpResponse word(const QByteArray &text)
{
    return HttpResponse::text(200, text, HtmlType);
}

HttpResponse word(const QString &text)
{
    return word(text.toUtf8());
}

// A literal can convert to both QByteArray and QString; this overload keeps calls such as
// word("NG") from being ambiguous.
HttpResponse word(const char *text)
{
    return word(QByteArray(text));
}

HttpResponse notFound()
{
    return HttpResponse::text(404, "<html><body><h1>404 Not Found</h1></body></html>\n", HtmlType);
}

HttpResponse methodNotAllowed(const QByteArray &allow)
{
    HttpResponse r = HttpResponse::text(405, "<html><body><h1>405 Method Not Allowed</h1></body></html>\n", HtmlType);
    r.setHeader("Allow", allow);
    return r;
}

QString notInvitedText(const HttpRequest &request)
{
    // Looks at the start of the header alone and ignores weights: "ja-JP,en;q=0.8" gets the
    // Japanese text, "en,ja" the English one.
    if (request.header("Accept-Language").trimmed().toLower().startsWith("ja"))
        return QStringLiteral("ERR:招待されていないユーザーです。管理者へ連絡して下さい。");
    return QStringLiteral("ERR:You are not invited. Please contact an administrator.");
}

QString randomText(int length, QStringView alphabet)
{
    QString out;
    // bounded() excludes its upper limit, so the index stays inside the alphabet, which must not
    // be empty.
    for (int i = 0; i < length; ++i)
        out += alphabet.at(QRandomGenerator::system()->bounded(static_cast<int>(alphabet.size())));
    return out;
}

// The top-level dictionary of a property list whose values are strings; null when the text is
// not such a document.
std::optional<QJsonObject> readStringDict(const QByteArray &xml)
{
    QXmlStreamReader reader(xml);
    QJsonObject out;
    // Counts open elements: the root is 1, its dictionary 2, and that dictionary's keys and values
    // 3. Deeper content is thus skipped, and so are values that are not strings.
    int depth = 0;
    bool sawDict = false;
    QString key;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            ++depth;
            const auto name = reader.name();
            if (depth == 2 && name == u"dict") {
                sawDict = true;
            } else if (depth == 3 && name == u"key") {
                key = reader.readElementText();
                // readElementText() has already consumed the end tag, so the branch for end
                // elements will not see it. Without this step the depth would drift and later keys
                // would be missed.
                --depth;
            } else if (depth == 3 && name == u"string") {
                out.insert(key, reader.readElementText());
                --depth;
            }
        } else if (reader.isEndElement()) {
            --depth;
        }
    }
    // The error is checked after the loop, so a document that breaks off halfway is refused as a
    // whole, even if some pairs were read. An empty dictionary is valid and gives an empty object.
    if (reader.hasError() || !sawDict)
        return std::nullopt;
    return out;
}

} // namespace

OrbisvService::OrbisvService(Pki &pki, Settings settings)
    : m_pki(pki)
    , m_settings(std::move(settings))
{}

void OrbisvService::setScenario(const Scenario &scenario)
{
    m_scenario = scenario;
    // State from the previous scenario must go: old cookies turn into unknown sessions, and
    // applications start again from those the new scenario lists.
    m_sessions.clear();
    m_applications.clear();
    for (auto it = scenario.users.begin(); it != scenario.users.end(); ++it) {
        if (!it->application)
            continue;
        Application app = *it->application;
        // profile() does not match an empty challenge, so an application that starts out approved
        // needs one to be usable.
        if (app.status == u"approved" && app.challenge.isEmpty())
            app.challenge = newChallenge();
        m_applications.insert(it.key(), app);
    }
}

QString OrbisvService::actionOf(const HttpRequest &request)
{
    // A post without a body has no Action field; this name gives it a place in the dispatch and in
    // the scenario's answers. A body that lacks Action yields an empty text instead, which api()
    // answers with "NG" unless the scenario overrides it.
    if (request.body.isEmpty())
        return QStringLiteral("empty");
    return parseForm(request.body).value(QStringLiteral("Action"));
}

HttpResponse OrbisvService::handle(const HttpRequest &request, const QString &origin, QString *summary)
{
    if (request.path == "/api.php")
        return api(request, origin, summary);
    if (request.path == "/cacert.php")
        return caCertificates(request, summary);
    // This path comes from the scenario and is compared last, so the two fixed paths win if it
    // equals one of them.
    if (request.path == m_scenario.profilePath.toUtf8())
        return profile(request, summary);
    return notFound();
}

HttpResponse OrbisvService::api(const HttpRequest &request, const QString &origin, QString *summary)
{
    if (request.method != "POST")
        return methodNotAllowed("POST");
    const QString action = actionOf(request);
    const QMap<QString, QString> form = parseForm(request.body);
    *summary = QStringLiteral("Action=%1").arg(action);
    if (form.contains(QStringLiteral("UserID")))
        *summary += QStringLiteral(" UserID=") + form.value(QStringLiteral("UserID"));

    // Scenario answers come before the real handlers, so an overridden action changes neither
    // sessions nor applications. An entry for the exact action beats the "*" entry.
    const auto override = m_scenario.answers.constFind(action);
    if (override != m_scenario.answers.cend()) {
        *summary += QStringLiteral(" (scenario answer)");
        return word(*override);
    }
    if (m_scenario.answers.contains(QStringLiteral("*"))) {
        *summary += QStringLiteral(" (scenario answer)");
        return word(m_scenario.answers.value(QStringLiteral("*")));
    }

    if (action == u"logon")
        return logon(request, form, origin, summary);
    if (action == u"invite")
        return invite(request, form, origin, summary);
    if (action == u"apply")
        return apply(request, form, summary);
    if (action == u"drop")
        return drop(request, summary);
    if (action == u"empty")
        return emptyPost(request, summary);
    return word("NG");
}

HttpResponse OrbisvService::logon(const HttpRequest &request, const QMap<QString, QString> &form, const QString &origin,
                                  QString *summary)
{
    const QString userId = form.value(QStringLiteral("UserID"));
    const auto user = m_scenario.users.constFind(userId);
    // An unknown user and a wrong password get the same answer; the summary does not tell them
    // apart either.
    if (user == m_scenario.users.cend() || user->password != form.value(QStringLiteral("Password"))) {
        *summary += QStringLiteral(" -> wrong user or password");
        return word("NG");
    }
    // A fixed answer for this user ends the log-on here: no serial is needed and no session cookie
    // is set.
    if (!user->answer.isEmpty()) {
        *summary += QStringLiteral(" -> user's scenario answer");
        return word(user->answer);
    }
    const QString serial = form.value(QStringLiteral("Serial"));
    if (serial.isEmpty()) {
        *summary += QStringLiteral(" -> no device serial");
        return word("Forbidden");
    }

    // invited starts as false, also for users who need no code; apply() looks at it just for users
    // who have one.
    Session session{userId, serial, form.value(QStringLiteral("Store")), false};
    HttpResponse response;
    if (!user->invitationCode.isEmpty()) {
        // A code counts only together with Mode 1. Without both the client is told that an
        // invitation is required, which is a different answer from the one for a wrong code.
        const bool hasCode = form.value(QStringLiteral("Mode")) == u"1" && form.contains(QStringLiteral("Code"));
        if (!hasCode) {
            *summary += QStringLiteral(" -> invitation code required");
            response = word(documents::invitationRequired(
                {m_scenario.serverVersion, m_scenario.contactMail, m_scenario.contactPhone, {}, {}}));
        } else if (form.value(QStringLiteral("Code")) != user->invitationCode) {
            *summary += QStringLiteral(" -> wrong invitation code");
            response = word(notInvitedText(request));
        } else {
            session.invited = true;
        }
    }
    // An empty body means that no invitation answer was chosen above: the user needs no code or
    // gave the right one.
    if (response.body.isEmpty())
        response = word(statusAnswer(userId, *user, session, origin, summary));
    // The session is stored after invited has been settled, because apply() later reads the stored
    // one. A missing or wrong code still gets a cookie, so that invite() can complete the same
    // session.
    response.setHeader("Set-Cookie", newSession(session));
    return response;
}

HttpResponse OrbisvService::invite(const HttpRequest &request, const QMap<QString, QString> &form,
                                   const QString &origin, QString *summary)
{
    const QString userId = form.value(QStringLiteral("UserID"));
    const auto user = m_scenario.users.constFind(userId);
    // A user without an invitation code is refused too. Otherwise a request without a Code field
    // would match, as both texts would be empty.
    if (user == m_scenario.users.cend() || user->invitationCode.isEmpty()
        || form.value(QStringLiteral("Code")) != user->invitationCode) {
        *summary += QStringLiteral(" -> not invited");
        return word(notInvitedText(request));
    }
    const QString serial = form.value(QStringLiteral("Serial"));
    if (serial.isEmpty()) {
        *summary += QStringLiteral(" -> no device serial");
        return word("Forbidden");
    }
    Session *existing = sessionOf(request);
    // A session of the same user is upgraded in place and keeps its cookie and the store given at
    // log-on. With no session, or one of another user, a new one is made below, with an empty
    // store.
    if (existing && existing->user == userId) {
        existing->invited = true;
        existing->serial = serial;
        return word(statusAnswer(userId, *user, *existing, origin, summary));
    }
    const Session session{userId, serial, QString(), true};
    HttpResponse response = word(statusAnswer(userId, *user, session, origin, summary));
    response.setHeader("Set-Cookie", newSession(session));
    return response;
}

// Chooses the log-on answer from the user's application. Pending and rejected send the submitted
// values back; approved gives the challenge. With no application or a withdrawn one, the user's
// approval setting decides between asking for an application and approving at once. That last case
// changes state, since it stores a new application.
QByteArray OrbisvService::statusAnswer(const QString &userId, const UserEntry &user, const Session &session,
                                       const QString &origin, QString *summary)
{
    const documents::Common common{m_scenario.serverVersion, m_scenario.contactMail, m_scenario.contactPhone,
                                   user.noteFormName, user.note};
    // Takes precedence over the application, so even an approved user gets this answer and no
    // challenge.
    if (m_scenario.noScepProfile == Scenario::NoScepProfile::AtLogon || user.noScepProfile) {
        *summary += QStringLiteral(" -> no SCEP profile");
        return documents::noScepProfile(common);
    }
    auto app = m_applications.find(userId);
    const QString status = app == m_applications.end() ? QString() : app->status;
    if (status == u"pending") {
        *summary += QStringLiteral(" -> already submitted, pending");
        return documents::alreadySubmitted(common, app->mailAddress, app->description);
    }
    if (status == u"rejected") {
        *summary += QStringLiteral(" -> rejected, may apply again");
        return documents::applicationExpected(common, app->mailAddress, app->description);
    }
    if (status != u"approved") {
        if (user.approval == UserEntry::Approval::Required) {
            *summary += QStringLiteral(" -> application expected");
            return documents::applicationExpected(common, {}, {});
        }
        Application automatic;
        automatic.status = QStringLiteral("approved");
        automatic.serial = session.serial;
        automatic.store = session.store;
        automatic.challenge = newChallenge();
        // The iterator has to be taken from insert(), because app may still be the end iterator
        // and is dereferenced below. A withdrawn entry is replaced together with its challenge, so
        // the old challenge stops working.
        app = m_applications.insert(userId, automatic);
        *summary += QStringLiteral(" -> auto-approved");
    } else {
        *summary += QStringLiteral(" -> approved");
    }
    // The profile address is the caller's origin with the scenario's path appended, the same path
    // that handle() compares with, so the client comes back to profile().
    return documents::approved(common, userId, app->challenge, origin + m_scenario.profilePath);
}

HttpResponse OrbisvService::apply(const HttpRequest &request, const QMap<QString, QString> &form, QString *summary)
{
    Session *session = sessionOf(request);
    if (!session) {
        *summary += QStringLiteral(" -> no session");
        return word("No session");
    }
    *summary += QStringLiteral(" user=") + session->user;
    const UserEntry user = m_scenario.users.value(session->user);
    // A session can exist without the code having been given, as logon() hands out a cookie in
    // that case too. This check is what holds such a user back.
    if (!user.invitationCode.isEmpty() && !session->invited) {
        *summary += QStringLiteral(" -> invitation code not given");
        return word("Unauthorized");
    }
    // Starts from a fresh record that replaces an earlier application in whatever state, so its
    // challenge, device and profile count are not carried over. The serial comes from the session,
    // not from this form.
    Application app;
    app.status = QStringLiteral("pending");
    app.mailAddress = form.value(QStringLiteral("MailAddress"));
    app.description = form.value(QStringLiteral("Description"));
    app.computerName = form.value(QStringLiteral("ComputerName"));
    app.store = form.value(QStringLiteral("Store"));
    app.serial = session->serial;
    m_applications.insert(session->user, app);
    *summary += QStringLiteral(" -> pending");
    return word("OK");
}

HttpResponse OrbisvService::drop(const HttpRequest &request, QString *summary)
{
    Session *session = sessionOf(request);
    if (!session) {
        *summary += QStringLiteral(" -> no session");
        return word("No session");
    }
    *summary += QStringLiteral(" user=") + session->user;
    const auto app = m_applications.find(session->user);
    // A rejected or already withdrawn application cannot be withdrawn, so a second drop in a row
    // answers "NG".
    if (app == m_applications.end() || (app->status != u"pending" && app->status != u"approved")) {
        *summary += QStringLiteral(" -> nothing to withdraw");
        return word("NG");
    }
    // The entry stays in the list and still shows in applicationsJson(). Its challenge is useless
    // from now on, because profile() accepts approved applications alone.
    app->status = QStringLiteral("withdrawn");
    *summary += QStringLiteral(" -> withdrawn");
    return word("OK");
}

HttpResponse OrbisvService::emptyPost(const HttpRequest &request, QString *summary)
{
    // No cookie at all is fine and gets the server information; a cookie that names no known
    // session is refused. A client can use this to test whether its session still exists.
    if (request.cookies().contains(SessionCookie) && !sessionOf(request)) {
        *summary += QStringLiteral(" -> unknown session");
        return word("No session");
    }
    return word(documents::serverInfo(m_scenario.serverVersion, m_scenario.invitationOnEmptyPost));
}

HttpResponse OrbisvService::profile(const HttpRequest &request, QString *summary)
{
    if (request.method != "POST")
        return methodNotAllowed("POST");
    *summary = QStringLiteral("profile request");
    // Uses the same table of answers as api(), under the name "profile". The "*" entry is not
    // consulted here.
    const auto override = m_scenario.answers.constFind(QStringLiteral("profile"));
    if (override != m_scenario.answers.cend()) {
        *summary += QStringLiteral(" (scenario answer)");
        return word(*override);
    }
    if (m_scenario.noScepProfile == Scenario::NoScepProfile::AtProfile) {
        *summary += QStringLiteral(" -> no SCEP profile");
        return word(documents::noScepProfile(
            {m_scenario.serverVersion, m_scenario.contactMail, m_scenario.contactPhone, {}, {}}));
    }
    const std::optional<QJsonObject> device = readStringDict(request.body);
    if (!device) {
        *summary += QStringLiteral(" -> unreadable device document");
        return word("ERR:The device registration document could not be read.");
    }
    const QString challenge = device->value(QStringLiteral("CHALLENGE")).toString();
    for (auto it = m_applications.begin(); it != m_applications.end(); ++it) {
        // The challenge is the sole proof asked for here; no session cookie is read. An empty
        // challenge must not match, or it would find an approved application that has none.
        if (it->status != u"approved" || challenge.isEmpty() || it->challenge != challenge)
            continue;
        // Kept for applicationsJson(). The challenge is not used up, so a repeated request gets
        // another profile, replaces the device document and raises the count.
        it->device = *device;
        ++it->profilesIssued;
        const UserEntry user = m_scenario.users.value(it.key());
        documents::ScepProfile p;
        p.identifier = QStringLiteral("com.example.orbisv.profile.") + it.key();
        // Not the challenge that was just matched: the profile carries the one meant for the SCEP
        // server.
        p.challenge = scepChallenge();
        p.url = scepUrl();
        p.keysize = m_scenario.keysize;
        p.subject = user.subject;
        // A user without a subject of its own gets a default with the user ID as common name, so
        // that the subject is not empty.
        if (p.subject.isEmpty())
            p.subject = {{QStringLiteral("CN"), it.key()}, {QStringLiteral("O"), QStringLiteral("Corvane Test")}};
        // Falls back to the address given in the application. That can be empty too, for example
        // after automatic approval, and then the profile has no rfc822Name.
        p.rfc822Name = user.rfc822Name.isEmpty() ? it->mailAddress : user.rfc822Name;
        p.ntPrincipalName = user.ntPrincipalName;
        p.caName = QStringLiteral("Corvane Test SCEP CA");
        *summary += QStringLiteral(" user=%1 -> SCEP profile").arg(it.key());
        return word(documents::scepProfile(p));
    }
    *summary += QStringLiteral(" -> unknown challenge");
    return word("ERR:The enrollment challenge is not valid.");
}

HttpResponse OrbisvService::caCertificates(const HttpRequest &request, QString *summary)
{
    if (request.method != "GET")
        return methodNotAllowed("GET");
    if (m_scenario.cacertStatus != 200) {
        *summary = QStringLiteral("CA download -> status %1").arg(m_scenario.cacertStatus);
        HttpResponse r = notFound();
        // Reuses the 404 page and changes the status alone, so the body still reads "404 Not
        // Found" whatever code the scenario sets.
        r.status = m_scenario.cacertStatus;
        return r;
    }
    // The server's own CA comes first and so becomes certificate 1 in the profile; the untrusted
    // one, if asked for, is certificate 2.
    QList<QByteArray> certificates{m_pki.caDer()};
    if (m_scenario.cacertExtraUntrustedCa)
        certificates.append(m_pki.untrustedCaDer());
    QByteArray body = documents::caProfile(certificates);
    // Signing comes last because it covers the finished bytes; a later change to the document
    // would not match the signature.
    if (m_scenario.cacertSigned)
        body = m_pki.sign(body);
    *summary = QStringLiteral("CA download, %1 certificate(s)%2")
                   .arg(certificates.size())
                   .arg(m_scenario.cacertSigned ? QStringLiteral(", signed") : QString());
    return HttpResponse::text(200, body, "application/x-apple-aspen-config");
}

bool OrbisvService::decide(const QString &user, bool approve, QString *reason)
{
    const auto app = m_applications.find(user);
    // Decides pending applications and no others, so a second decision on the same one fails. The
    // reason is written on failure alone and must not be null.
    if (app == m_applications.end() || app->status != u"pending") {
        *reason = QStringLiteral("no pending application of user \"%1\"").arg(user);
        return false;
    }
    app->status = approve ? QStringLiteral("approved") : QStringLiteral("rejected");
    // A challenge that the scenario gave to the pending application is kept; a new one is made
    // just when there is none. The client learns it at its next log-on.
    if (approve && app->challenge.isEmpty())
        app->challenge = newChallenge();
    return true;
}

QJsonObject OrbisvService::applicationsJson() const
{
    QJsonObject out;
    // Lists applications in whatever state, withdrawn and rejected ones too, keyed by user ID. The
    // challenge is included, so a test can call the profile step without logging on again.
    for (auto it = m_applications.begin(); it != m_applications.end(); ++it) {
        out.insert(it.key(), QJsonObject{{QStringLiteral("status"), it->status},
                                         {QStringLiteral("mailAddress"), it->mailAddress},
                                         {QStringLiteral("description"), it->description},
                                         {QStringLiteral("computerName"), it->computerName},
                                         {QStringLiteral("store"), it->store},
                                         {QStringLiteral("serial"), it->serial},
                                         {QStringLiteral("challenge"), it->challenge},
                                         {QStringLiteral("device"), it->device},
                                         {QStringLiteral("profilesIssued"), it->profilesIssued}});
    }
    return out;
}

QByteArray OrbisvService::newSession(const Session &session)
{
    const QByteArray id = randomText(26, u"abcdefghijklmnopqrstuvwxyz0123456789").toLatin1();
    m_sessions.insert(id, session);
    // Returns the value for the Set-Cookie header, not the bare ID. The part after "=" is the key
    // in m_sessions that sessionOf() looks up.
    return SessionCookie + '=' + id + "; path=/; secure; HttpOnly";
}

OrbisvService::Session *OrbisvService::sessionOf(const HttpRequest &request)
{
    const QByteArray value = request.cookies().value(SessionCookie);
    const auto it = m_sessions.find(value);
    if (value.isEmpty() || it == m_sessions.end())
        return nullptr;
    // Points into m_sessions, so changes made through it are stored at once. Use it before that
    // container is changed again, and do not keep it beyond the request.
    return &*it;
}

QString OrbisvService::newChallenge() const
{
    return randomText(32, u"0123456789ABCDEF");
}

QString OrbisvService::scepUrl() const
{
    // The service's own settings win over the scenario, so a test run can direct profiles to its
    // SCEP server without editing scenarios. The last line is the fallback when neither names one.
    if (!m_settings.scepUrl.isEmpty())
        return m_settings.scepUrl;
    if (!m_scenario.scepUrl.isEmpty())
        return m_scenario.scepUrl;
    return QStringLiteral("http://127.0.0.1:8080/scep");
}

QString OrbisvService::scepChallenge() const
{
    // The same order as in scepUrl(), but with no built-in fallback: if both are empty, the
    // profile carries an empty challenge.
    if (!m_settings.scepChallenge.isEmpty())
        return m_settings.scepChallenge;
    return m_scenario.scepChallenge;
}

} // namespace testserver
