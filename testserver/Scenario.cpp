/*
 * Turns the JSON text of a scenario into a Scenario, or into one error line that names the place
 * where reading stopped. fromJson parses the text, reads the top level and hands each nested
 * object to a Reader of its own or to readUser and readMisbehaviour. The checks are chained so
 * that the first failure ends the reading, and the half-filled Scenario is then dropped. A missing
 * key leaves its target as it was, so the defaults are those the structs start with, except where
 * a function here sets its own.
 */
#include "Scenario.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>

namespace testserver {

namespace {

// Walks a JSON object and collects the first error with the path where it happened.
class Reader
{
public:
    // error may be null; failures are then still returned, but without a text. The object is held
    // by value, so the caller's may go away, while error must outlive the Reader.
    Reader(const QJsonObject &object, QString path, QString *error)
        : m_object(object)
        , m_path(std::move(path))
        , m_error(error)
    {}

    // Refuses misspelt keys, which would otherwise count as missing and silently leave a default
    // in place.
    bool allowOnly(std::initializer_list<const char *> keys)
    {
        QSet<QString> allowed;
        for (const char *key : keys)
            allowed.insert(QString::fromLatin1(key));
        for (auto it = m_object.begin(); it != m_object.end(); ++it) {
            if (!allowed.contains(it.key()))
                return fail(QStringLiteral("unknown key \"%1\"").arg(it.key()));
        }
        return true;
    }

    // Success means only that nothing was wrong, not that the key was there. JSON null differs
    // from a missing key: it is refused as not being a text. The other typed readers follow the
    // same pattern.
    bool string(const char *key, QString &out)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined())
            return true;
        if (!value.isString())
            return fail(QStringLiteral("\"%1\" must be a text").arg(QLatin1String(key)));
        out = value.toString();
        return true;
    }

    bool boolean(const char *key, bool &out)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined())
            return true;
        if (!value.isBool())
            return fail(QStringLiteral("\"%1\" must be true or false").arg(QLatin1String(key)));
        out = value.toBool();
        return true;
    }

    bool integer(const char *key, int &out, int minimum, int maximum)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined())
            return true;
        // The round trip through qint64 drops the fraction, so 2.5 becomes 2 and no longer
        // matches, while 3.0 passes. The bounds are included: for 100 to 599, 599 passes and 600
        // fails.
        const double number = value.toDouble(-1e300);
        if (!value.isDouble() || number != static_cast<double>(static_cast<qint64>(number)) || number < minimum
            || number > maximum)
            return fail(QStringLiteral("\"%1\" must be a whole number from %2 to %3")
                            .arg(QLatin1String(key))
                            .arg(minimum)
                            .arg(maximum));
        out = static_cast<int>(number);
        return true;
    }

    bool object(const char *key, QJsonObject &out)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined())
            return true;
        if (!value.isObject())
            return fail(QStringLiteral("\"%1\" must be an object").arg(QLatin1String(key)));
        out = value.toObject();
        return true;
    }

    bool array(const char *key, QJsonArray &out)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined())
            return true;
        if (!value.isArray())
            return fail(QStringLiteral("\"%1\" must be an array").arg(QLatin1String(key)));
        out = value.toArray();
        return true;
    }

    // An empty text passes like a missing key, so a caller that needs a value has to test for it.
    // After a failure out may hold the refused text.
    bool oneOf(const char *key, const QStringList &choices, QString &out)
    {
        if (!string(key, out))
            return false;
        if (!out.isEmpty() && !choices.contains(out))
            return fail(QStringLiteral("\"%1\" must be one of %2").arg(QLatin1String(key), choices.join(u", ")));
        return true;
    }

    // Builds the path for a nested Reader: "scenario" and the key "users.u1" give
    // "scenario.users.u1".
    QString child(const QString &key) const { return m_path + u'.' + key; }

    // The result is always false, so a check can report and give up in one return statement. A
    // second call would overwrite the first text, hence callers must stop at the first false.
    bool fail(const QString &text)
    {
        if (m_error)
            *m_error = m_path + QStringLiteral(": ") + text;
        return false;
    }

private:
    QJsonObject m_object;
    QString m_path;
    QString *m_error;
};

bool readApplication(const QJsonObject &object, const QString &path, QString *error, Application &out)
{
    Reader r(object, path, error);
    // Set before reading, so an application without a status is pending.
    out.status = QStringLiteral("pending");
    return r.allowOnly({"status", "mailAddress", "description", "computerName", "store", "challenge"})
           && r.oneOf("status",
                      {QStringLiteral("pending"), QStringLiteral("approved"), QStringLiteral("rejected"),
                       QStringLiteral("withdrawn")},
                      out.status)
           && r.string("mailAddress", out.mailAddress) && r.string("description", out.description)
           && r.string("computerName", out.computerName) && r.string("store", out.store)
           && r.string("challenge", out.challenge);
}

bool readUser(const QJsonObject &object, const QString &path, QString *error, UserEntry &out)
{
    Reader r(object, path, error);
    if (!r.allowOnly({"password", "approval", "noteFormName", "note", "invitationCode", "answer", "noScepProfile",
                      "subject", "rfc822Name", "ntPrincipalName", "application"}))
        return false;
    QString approval;
    if (!r.string("password", out.password)
        || !r.oneOf("approval", {QStringLiteral("required"), QStringLiteral("auto"), QStringLiteral("auto-note")},
                    approval)
        || !r.string("noteFormName", out.noteFormName) || !r.string("note", out.note)
        || !r.string("invitationCode", out.invitationCode) || !r.string("answer", out.answer)
        || !r.boolean("noScepProfile", out.noScepProfile) || !r.string("rfc822Name", out.rfc822Name)
        || !r.string("ntPrincipalName", out.ntPrincipalName))
        return false;
    // "required" and a missing key both change nothing here, so they mean whatever approval
    // UserEntry starts with.
    if (approval == u"auto")
        out.approval = UserEntry::Approval::Auto;
    else if (approval == u"auto-note")
        out.approval = UserEntry::Approval::AutoNote;
    // Only auto-note fills in a form name, and only when the scenario gives none; other kinds keep
    // the name as read.
    if (out.approval == UserEntry::Approval::AutoNote && out.noteFormName.isEmpty())
        out.noteFormName = QStringLiteral("Device note");

    QJsonArray subject;
    if (!r.array("subject", subject))
        return false;
    // A list of pairs, unlike an object, keeps the order and allows a type twice:
    // [["OU","a"],["OU","b"]] gives two entries. One malformed pair refuses the whole scenario.
    for (const QJsonValue entry : std::as_const(subject)) {
        const QJsonArray pair = entry.toArray();
        if (!entry.isArray() || pair.size() != 2 || !pair.at(0).isString() || !pair.at(1).isString())
            return r.fail(QStringLiteral("\"subject\" must be an array of [type, value] text pairs"));
        out.subject.append({pair.at(0).toString(), pair.at(1).toString()});
    }

    QJsonObject application;
    if (!r.object("application", application))
        return false;
    // The object read above is empty both for {} and for a missing key, so presence is tested
    // apart: "application": {} gives a pending application, no key gives none.
    if (object.contains(QLatin1String("application"))) {
        Application app;
        if (!readApplication(application, r.child(QStringLiteral("application")), error, app))
            return false;
        out.application = app;
    }
    return true;
}

bool readMisbehaviour(const QJsonObject &object, const QString &path, QString *error, Misbehaviour &out)
{
    Reader r(object, path, error);
    QString kind;
    QString bodyBase64;
    QString bodyText;
    QString contentType;
    // All fields are read whatever the kind; what a certain kind needs is checked further down,
    // once kind is known. For bytes and times, -1 is the lowest value let through.
    if (!r.allowOnly({"path", "action", "kind", "pieces", "pauseMs", "status", "bodyBase64", "bodyText", "contentType",
                      "bytes", "times", "announceLength", "location"})
        || !r.string("path", out.path) || !r.string("action", out.action)
        || !r.oneOf("kind",
                    {QStringLiteral("pieces"), QStringLiteral("raw"), QStringLiteral("close"), QStringLiteral("stall"),
                     QStringLiteral("endless"), QStringLiteral("large"), QStringLiteral("redirect")},
                    kind)
        || !r.boolean("announceLength", out.announceLength) || !r.string("location", out.location)
        || !r.integer("pieces", out.pieces, 1, 1000) || !r.integer("pauseMs", out.pauseMs, 0, 60000)
        || !r.integer("status", out.status, 100, 599) || !r.string("bodyBase64", bodyBase64)
        || !r.string("bodyText", bodyText) || !r.string("contentType", contentType)
        || !r.integer("bytes", out.bytes, -1, 1 << 30) || !r.integer("times", out.times, -1, 1 << 30))
        return false;
    if (!out.path.startsWith(u'/'))
        return r.fail(QStringLiteral("\"path\" must begin with \"/\""));
    // oneOf lets an empty text through, so a missing kind is caught here.
    if (kind.isEmpty())
        return r.fail(QStringLiteral("\"kind\" is required"));
    // "pieces" has no branch and keeps the kind Misbehaviour starts with. A new kind needs a
    // branch here as well as an entry in the list above.
    if (kind == u"raw")
        out.kind = Misbehaviour::Kind::Raw;
    else if (kind == u"close")
        out.kind = Misbehaviour::Kind::Close;
    else if (kind == u"stall")
        out.kind = Misbehaviour::Kind::Stall;
    else if (kind == u"endless")
        out.kind = Misbehaviour::Kind::Endless;
    else if (kind == u"large")
        out.kind = Misbehaviour::Kind::Large;
    else if (kind == u"redirect")
        out.kind = Misbehaviour::Kind::Redirect;
    // A negative count is treated as no count given; zero passes.
    if (out.kind == Misbehaviour::Kind::Large && out.bytes < 0)
        return r.fail(QStringLiteral("\"bytes\" is required for a large body"));
    if (out.kind == Misbehaviour::Kind::Redirect) {
        if (out.location.isEmpty())
            return r.fail(QStringLiteral("\"location\" is required for a redirect"));
        // Presence is asked of the JSON, since out.status alone cannot tell whether the key was
        // given. No status gives 302; an explicit 200 is kept and then refused by the next check.
        if (!object.contains(QStringLiteral("status")))
            out.status = 302;
        if (out.status < 300 || out.status > 399)
            return r.fail(QStringLiteral("\"status\" of a redirect must be 3xx"));
    }
    // bodyBase64 wins over bodyText when both are given. Aborting on errors matters, as the
    // decoder would otherwise skip bad characters and yield a different body.
    if (!bodyBase64.isEmpty()) {
        const auto decoded =
            QByteArray::fromBase64Encoding(bodyBase64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return r.fail(QStringLiteral("\"bodyBase64\" is not Base64"));
        out.body = *decoded;
    } else {
        out.body = bodyText.toUtf8();
    }
    if (!contentType.isEmpty())
        out.contentType = contentType.toUtf8();
    return true;
}

} // namespace

std::optional<Scenario> Scenario::fromJson(const QByteArray &json, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = QStringLiteral("scenario: %1 at offset %2").arg(parseError.errorString()).arg(parseError.offset);
        return std::nullopt;
    }
    if (!document.isObject()) {
        if (error)
            *error = QStringLiteral("scenario: the document must be an object");
        return std::nullopt;
    }
    const QJsonObject root = document.object();
    Reader r(root, QStringLiteral("scenario"), error);
    Scenario s;
    if (!r.allowOnly({"description", "serverVersion", "contact", "profilePath", "scep", "answers", "noScepProfile",
                      "invitationOnEmptyPost", "cacert", "users", "misbehave"}))
        return std::nullopt;
    QString ignored;
    QString noScep;
    if (!r.string("description", ignored) || !r.string("serverVersion", s.serverVersion)
        || !r.string("profilePath", s.profilePath)
        || !r.oneOf("noScepProfile", {QStringLiteral("never"), QStringLiteral("logon"), QStringLiteral("profile")},
                    noScep)
        || !r.boolean("invitationOnEmptyPost", s.invitationOnEmptyPost))
        return std::nullopt;
    // Tested after reading, so the default path has to meet the rule too.
    if (!s.profilePath.startsWith(u'/') || s.profilePath.startsWith(QLatin1String("/__admin/"))) {
        r.fail(QStringLiteral("\"profilePath\" must begin with \"/\" and lie outside /__admin/"));
        return std::nullopt;
    }
    // "never" and a missing key leave the value the struct starts with.
    if (noScep == u"logon")
        s.noScepProfile = NoScepProfile::AtLogon;
    else if (noScep == u"profile")
        s.noScepProfile = NoScepProfile::AtProfile;

    QJsonObject contact;
    QJsonObject scep;
    QJsonObject answers;
    QJsonObject cacert;
    QJsonObject users;
    QJsonArray misbehave;
    // A missing section stays an empty object or array, and the Readers and loops below accept
    // those, so no section has to be tested for presence.
    if (!r.object("contact", contact) || !r.object("scep", scep) || !r.object("answers", answers)
        || !r.object("cacert", cacert) || !r.object("users", users) || !r.array("misbehave", misbehave))
        return std::nullopt;

    Reader rc(contact, r.child(QStringLiteral("contact")), error);
    if (!rc.allowOnly({"mailAddress", "phoneNumber"}) || !rc.string("mailAddress", s.contactMail)
        || !rc.string("phoneNumber", s.contactPhone))
        return std::nullopt;

    Reader rs(scep, r.child(QStringLiteral("scep")), error);
    if (!rs.allowOnly({"url", "challenge", "keysize"}) || !rs.string("url", s.scepUrl)
        || !rs.string("challenge", s.scepChallenge) || !rs.integer("keysize", s.keysize, 512, 16384))
        return std::nullopt;

    Reader ra(answers, r.child(QStringLiteral("answers")), error);
    if (!ra.allowOnly({"logon", "invite", "apply", "drop", "empty", "profile", "*"}))
        return std::nullopt;
    // Looping over the given keys, instead of reading each by name, puts only those into the map.
    // "logon": "" is thus stored as an empty answer, while a missing key leaves no entry.
    for (auto it = answers.begin(); it != answers.end(); ++it) {
        if (!it.value().isString()) {
            ra.fail(QStringLiteral("\"%1\" must be a text").arg(it.key()));
            return std::nullopt;
        }
        s.answers.insert(it.key(), it.value().toString());
    }

    Reader rca(cacert, r.child(QStringLiteral("cacert")), error);
    if (!rca.allowOnly({"status", "signed", "extraUntrustedCa"}) || !rca.integer("status", s.cacertStatus, 100, 599)
        || !rca.boolean("signed", s.cacertSigned) || !rca.boolean("extraUntrustedCa", s.cacertExtraUntrustedCa))
        return std::nullopt;

    // The keys are user names and can be anything, so there is no allowOnly here. The error is
    // written directly, because r.fail would put only "scenario" in front.
    for (auto it = users.begin(); it != users.end(); ++it) {
        const QString path = r.child(QStringLiteral("users.") + it.key());
        if (!it.value().isObject()) {
            if (error)
                *error = path + QStringLiteral(": must be an object");
            return std::nullopt;
        }
        UserEntry user;
        if (!readUser(it.value().toObject(), path, error, user))
            return std::nullopt;
        s.users.insert(it.key(), user);
    }

    for (qsizetype i = 0; i < misbehave.size(); ++i) {
        // Counted from zero: the second rule reports as "scenario.misbehave[1]". The rules are
        // appended in the order of the array.
        const QString path = r.child(QStringLiteral("misbehave[%1]").arg(i));
        if (!misbehave.at(i).isObject()) {
            if (error)
                *error = path + QStringLiteral(": must be an object");
            return std::nullopt;
        }
        Misbehaviour m;
        if (!readMisbehaviour(misbehave.at(i).toObject(), path, error, m))
            return std::nullopt;
        s.misbehave.append(m);
    }
    return s;
}

} // namespace testserver
