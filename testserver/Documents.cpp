/*
 * Builds the XML property-list answers of the test server as UTF-8 bytes. A small writer appends
 * tags to one string and tracks the nesting depth, and the answer functions drive it: open the top
 * dictionary, add the shared head where the answer has one, add the answer's own keys, close the
 * dictionary and take the bytes. Nothing is kept between calls, but answers with a PayloadUUID get
 * a new one each time, so equal input does not give equal bytes there. Text is escaped on its way
 * into the writer, so callers pass it raw.
 */
#include "Documents.h"

#include <QUuid>

namespace testserver::documents {

namespace {

// Writes a property list with tab indentation, one element a line.
class Plist
{
public:
    // The prologue goes in directly and leaves m_depth at 0, so the top dictionary starts at the
    // left margin.
    Plist()
    {
        m_text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                                "<plist version=\"1.0\">\n");
    }

    // Returns the writer so that calls chain. Nothing checks that a key is followed by its value;
    // the caller keeps that order.
    Plist &key(const QString &name) { return line(QStringLiteral("<key>%1</key>").arg(xmlEscape(name))); }
    Plist &string(const QString &value) { return line(QStringLiteral("<string>%1</string>").arg(xmlEscape(value))); }
    Plist &integer(int value) { return line(QStringLiteral("<integer>%1</integer>").arg(value)); }
    Plist &boolean(bool value) { return line(value ? QStringLiteral("<true/>") : QStringLiteral("<false/>")); }
    Plist &data(const QByteArray &bytes)
    {
        // Base64 wrapped at 52 characters like the platform's profile writer, one line each.
        line(QStringLiteral("<data>"));
        const QByteArray base64 = bytes.toBase64();
        // For example, 100 bytes give 136 Base64 characters, written as lines of 52, 52 and 32,
        // since mid() stops at the end of the text. Empty input leaves nothing between the two
        // tags.
        for (qsizetype i = 0; i < base64.size(); i += 52)
            line(QString::fromLatin1(base64.mid(i, 52)));
        return line(QStringLiteral("</data>"));
    }
    Plist &beginDict() { return open(QStringLiteral("<dict>")); }
    Plist &endDict() { return close(QStringLiteral("</dict>")); }
    Plist &beginArray() { return open(QStringLiteral("<array>")); }
    Plist &endArray() { return close(QStringLiteral("</array>")); }

    QByteArray finish()
    {
        // Every call appends the closing tag, so call this once, after the last container is
        // closed.
        m_text += QStringLiteral("</plist>\n");
        return m_text.toUtf8();
    }

private:
    Plist &line(const QString &text)
    {
        m_text += QString(m_depth, u'\t') + text + u'\n';
        return *this;
    }
    Plist &open(const QString &text)
    {
        // The tag itself is written at the old depth; what follows it sits one tab deeper.
        line(text);
        ++m_depth;
        return *this;
    }
    Plist &close(const QString &text)
    {
        // Step back first, so that the closing tag lines up with its opening tag. Each begin call
        // needs its matching end call, or the later indentation and the nesting are wrong.
        --m_depth;
        return line(text);
    }

    QString m_text;
    // Number of containers now open, which is also the number of tabs before the next line.
    int m_depth = 0;
};

QString uuid()
{
    // A new random value on each call, in upper case and without braces. Tests that compare whole
    // documents must allow for it.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Version, administrator's contact and note form: the head that every log-on answer shares.
void writeCommon(Plist &p, const Common &common, bool withNote)
{
    // Needs an open dictionary, because it writes bare key and value pairs. Empty settings leave
    // their key out rather than write an empty string.
    if (!common.serverVersion.isEmpty())
        p.key(QStringLiteral("Orbi-svVersion")).string(common.serverVersion);
    if (!common.contactMail.isEmpty() || !common.contactPhone.isEmpty()) {
        p.key(QStringLiteral("Contact")).beginDict();
        if (!common.contactMail.isEmpty())
            p.key(QStringLiteral("MailAddress")).string(common.contactMail);
        if (!common.contactPhone.isEmpty())
            p.key(QStringLiteral("PhoneNumber")).string(common.contactPhone);
        p.endDict();
    }
    // The form name decides for both keys: without it the note is dropped, and with it NOTE is
    // written even when the note is empty.
    if (withNote && !common.noteFormName.isEmpty()) {
        p.key(QStringLiteral("NOTE_FORM_NAME")).string(common.noteFormName);
        p.key(QStringLiteral("NOTE")).string(common.note);
    }
}

void writeSubmitted(Plist &p, const QString &mail, const QString &description)
{
    // Both values are wrapped in a dictionary with a single "value" key, unlike the MailAddress
    // inside Contact, which is a plain string under the same key name.
    p.key(QStringLiteral("MailAddress")).beginDict().key(QStringLiteral("value")).string(mail).endDict();
    p.key(QStringLiteral("Description")).beginDict().key(QStringLiteral("value")).string(description).endDict();
}

} // namespace

QString xmlEscape(const QString &text)
{
    QString out;
    out.reserve(text.size());
    // One pass over the input, so the ampersands of the entities written here are not escaped
    // again. Text that already holds an entity is taken literally: "a&lt;" becomes "a&amp;lt;".
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out += QStringLiteral("&amp;");
            break;
        case u'<':
            out += QStringLiteral("&lt;");
            break;
        case u'>':
            out += QStringLiteral("&gt;");
            break;
        case u'"':
            out += QStringLiteral("&quot;");
            break;
        case u'\'':
            out += QStringLiteral("&apos;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QByteArray applicationExpected(const Common &common, const QString &mail, const QString &description)
{
    Plist p;
    p.beginDict();
    writeCommon(p, common, true);
    p.key(QStringLiteral("IsSubmitted")).boolean(false);
    // Values from an earlier application are sent back if at least one is filled, and then both
    // keys appear, one of them perhaps empty. A first application gets neither key.
    if (!mail.isEmpty() || !description.isEmpty())
        writeSubmitted(p, mail, description);
    p.endDict();
    return p.finish();
}

QByteArray alreadySubmitted(const Common &common, const QString &mail, const QString &description)
{
    Plist p;
    p.beginDict();
    writeCommon(p, common, true);
    p.key(QStringLiteral("IsSubmitted")).boolean(true);
    // Written without a check here, so empty values appear as empty strings.
    writeSubmitted(p, mail, description);
    p.endDict();
    return p.finish();
}

QByteArray invitationRequired(const Common &common)
{
    Plist p;
    p.beginDict();
    // No note here, even if the caller has filled in the note fields.
    writeCommon(p, common, false);
    p.key(QStringLiteral("Invitation")).boolean(true);
    p.endDict();
    return p.finish();
}

QByteArray noScepProfile(const Common &common)
{
    Plist p;
    p.beginDict();
    writeCommon(p, common, false);
    p.key(QStringLiteral("HasSCEPProfile")).boolean(false);
    p.endDict();
    return p.finish();
}

QByteArray approved(const Common &common, const QString &userId, const QString &challenge, const QString &profileUrl)
{
    Plist p;
    p.beginDict();
    writeCommon(p, common, true);
    // PayloadContent is a single dictionary here, while scepProfile() and caProfile() write an
    // array of payloads under that key.
    p.key(QStringLiteral("PayloadContent")).beginDict();
    p.key(QStringLiteral("Challenge")).string(challenge);
    p.key(QStringLiteral("URL")).string(profileUrl);
    p.endDict();
    p.key(QStringLiteral("PayloadDisplayName")).string(QStringLiteral("Certificate enrollment"));
    p.key(QStringLiteral("PayloadIdentifier")).string(QStringLiteral("com.example.orbisv.enroll.") + userId);
    p.key(QStringLiteral("PayloadType")).string(QStringLiteral("Configuration"));
    p.key(QStringLiteral("PayloadUUID")).string(uuid());
    p.key(QStringLiteral("PayloadVersion")).integer(1);
    p.endDict();
    return p.finish();
}

QByteArray serverInfo(const QString &serverVersion, bool invitation)
{
    Plist p;
    p.beginDict();
    // Takes the version alone instead of calling writeCommon(), so this answer carries no contact
    // block.
    if (!serverVersion.isEmpty())
        p.key(QStringLiteral("Orbi-svVersion")).string(serverVersion);
    p.key(QStringLiteral("Invitation")).boolean(invitation);
    p.endDict();
    return p.finish();
}

QByteArray scepProfile(const ScepProfile &profile)
{
    Plist p;
    p.beginDict();
    // PayloadContent occurs twice: the outer one is the profile's array of payloads, with one
    // entry here, and the inner one holds that payload's SCEP settings.
    p.key(QStringLiteral("PayloadContent")).beginArray().beginDict();
    p.key(QStringLiteral("PayloadContent")).beginDict();
    p.key(QStringLiteral("Challenge")).string(profile.challenge);
    p.key(QStringLiteral("Key Type")).string(QStringLiteral("RSA"));
    p.key(QStringLiteral("Key Usage")).integer(5);
    p.key(QStringLiteral("Keysize")).string(QString::number(profile.keysize));
    p.key(QStringLiteral("Name")).string(profile.caName);
    p.key(QStringLiteral("Subject")).beginArray();
    // Every pair gets two arrays of its own, so {CN, alice} and {O, Test} become [[[CN, alice]],
    // [[O, Test]]]. The order of the list is kept.
    for (const auto &[type, value] : profile.subject)
        p.beginArray().beginArray().string(type).string(value).endArray().endArray();
    p.endArray();
    // Without either name the whole SubjectAltName key is left out, rather than written as an
    // empty dictionary.
    if (!profile.rfc822Name.isEmpty() || !profile.ntPrincipalName.isEmpty()) {
        p.key(QStringLiteral("SubjectAltName")).beginDict();
        if (!profile.rfc822Name.isEmpty())
            p.key(QStringLiteral("rfc822Name")).string(profile.rfc822Name);
        if (!profile.ntPrincipalName.isEmpty())
            p.key(QStringLiteral("ntPrincipalName")).string(profile.ntPrincipalName);
        p.endDict();
    }
    p.key(QStringLiteral("URL")).string(profile.url);
    p.endDict();
    p.key(QStringLiteral("PayloadDescription")).string(QStringLiteral("Configures SCEP enrollment"));
    p.key(QStringLiteral("PayloadDisplayName")).string(QStringLiteral("SCEP"));
    // The suffix keeps the payload's identifier apart from that of the enclosing profile, which
    // uses the bare one below.
    p.key(QStringLiteral("PayloadIdentifier")).string(profile.identifier + QStringLiteral(".scep"));
    p.key(QStringLiteral("PayloadType")).string(QStringLiteral("com.apple.security.scep"));
    p.key(QStringLiteral("PayloadUUID")).string(uuid());
    p.key(QStringLiteral("PayloadVersion")).integer(1);
    p.endDict().endArray();
    p.key(QStringLiteral("PayloadDisplayName")).string(QStringLiteral("Certificate enrollment"));
    p.key(QStringLiteral("PayloadIdentifier")).string(profile.identifier);
    p.key(QStringLiteral("PayloadType")).string(QStringLiteral("Configuration"));
    p.key(QStringLiteral("PayloadUUID")).string(uuid());
    p.key(QStringLiteral("PayloadVersion")).integer(1);
    p.endDict();
    return p.finish();
}

QByteArray caProfile(const QList<QByteArray> &derCertificates)
{
    Plist p;
    p.beginDict();
    p.key(QStringLiteral("PayloadContent")).beginArray();
    int index = 0;
    for (const QByteArray &der : derCertificates) {
        // Counted up before use, so file names, display names and identifiers start at 1. They
        // depend on the position in the list alone: reordering the certificates gives them other
        // identifiers. An empty list leaves an empty array.
        ++index;
        p.beginDict();
        p.key(QStringLiteral("PayloadCertificateFileName")).string(QStringLiteral("ca%1.cer").arg(index));
        p.key(QStringLiteral("PayloadContent")).data(der);
        p.key(QStringLiteral("PayloadDisplayName")).string(QStringLiteral("CA certificate %1").arg(index));
        p.key(QStringLiteral("PayloadIdentifier")).string(QStringLiteral("com.example.orbisv.ca%1").arg(index));
        p.key(QStringLiteral("PayloadType")).string(QStringLiteral("com.apple.security.root"));
        p.key(QStringLiteral("PayloadUUID")).string(uuid());
        p.key(QStringLiteral("PayloadVersion")).integer(1);
        p.endDict();
    }
    p.endArray();
    p.key(QStringLiteral("PayloadDisplayName")).string(QStringLiteral("Orbi-sv CA certificates"));
    p.key(QStringLiteral("PayloadIdentifier")).string(QStringLiteral("com.example.orbisv.cacert"));
    p.key(QStringLiteral("PayloadType")).string(QStringLiteral("Configuration"));
    p.key(QStringLiteral("PayloadUUID")).string(uuid());
    p.key(QStringLiteral("PayloadVersion")).integer(1);
    p.endDict();
    return p.finish();
}

} // namespace testserver::documents
