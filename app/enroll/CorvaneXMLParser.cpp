#include "enroll/CorvaneXMLParser.h"

#include "log/CVLogger.h"
#include "platform/AppPaths.h"
#include "platform/NotificationCenter.h"

#include <QByteArrayView>
#include <QFileDevice>
#include <QMutexLocker>
#include <QRecursiveMutex>
#include <QSaveFile>
#include <QSet>

#include <utility>

namespace {

// Stands for the challenge password wherever a copy of the answer or a log line would show it.
const QString kChallengeMask = QStringLiteral("********");

// The scanner's state. It lives for the whole process rather than for one parser object.
struct Markers
{
    bool hasSCEPProfile = false;
    bool isSubmitted = false; // armed by "IsSubmitted" and by "PayloadIdentifier"
    bool invitation = false;
    bool mailAddress = false;
    bool phoneNumber = false;
    bool value = false;
    bool description = false;
    bool challenge = false;
    bool url = false;
    bool keysize = false;
    bool subject = false;
    bool rfc822Name = false;
    bool ntPrincipalName = false;
    bool orbisvVersion = false;
    bool noteFormName = false;
    bool note = false;
};

struct ScannerState
{
    bool insideKey = false;
    bool insideString = false;
    QString currentText;
    quint64 chunkCount = 0; // character chunks inside string elements since the process started
    Markers markers;
    int subjectArrayDepth = 0;
};

ScannerState &scanner()
{
    static ScannerState state;
    return state;
}

QString trueOrFalse(QStringView elementName)
{
    return elementName == u"true" ? QStringLiteral("true") : QStringLiteral("false");
}

// The text of raw element content: predefined entities, character references and CDATA sections
// resolved. Enough to recognise a challenge that the scanner took from that element. One pass
// over the content, however long it is.
QString decodedText(QByteArrayView raw)
{
    // A reference longer than this is no predefined entity and no character reference.
    static constexpr qsizetype kLongestReference = 12;
    const QString decoded = QString::fromUtf8(raw);
    const QStringView text(decoded);
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const QStringView rest = text.sliced(i);
        if (rest.startsWith(u"<![CDATA[")) {
            const qsizetype start = i + 9;
            qsizetype end = text.indexOf(u"]]>", start);
            if (end < 0)
                end = text.size();
            out += text.sliced(start, end - start);
            i = qMin(end + 3, text.size());
            continue;
        }
        if (text.at(i) == u'&') {
            const qsizetype semicolon = rest.first(qMin(rest.size(), kLongestReference + 1)).indexOf(u';');
            if (semicolon > 1) {
                const QStringView name = rest.sliced(1, semicolon - 1);
                QString replacement;
                if (name == u"amp")
                    replacement = QStringLiteral("&");
                else if (name == u"lt")
                    replacement = QStringLiteral("<");
                else if (name == u"gt")
                    replacement = QStringLiteral(">");
                else if (name == u"quot")
                    replacement = QStringLiteral("\"");
                else if (name == u"apos")
                    replacement = QStringLiteral("'");
                else if (name.startsWith(u'#')) {
                    bool ok = false;
                    const uint code =
                        name.startsWith(u"#x") ? name.sliced(2).toUInt(&ok, 16) : name.sliced(1).toUInt(&ok, 10);
                    if (ok && code > 0 && code <= 0x10FFFF) {
                        const auto character = static_cast<char32_t>(code);
                        replacement = QString::fromUcs4(&character, 1);
                    }
                }
                if (!replacement.isEmpty()) {
                    out += replacement;
                    i += semicolon + 1;
                    continue;
                }
            }
        }
        out += text.at(i);
        ++i;
    }
    return out;
}

struct MaskedDocument
{
    QByteArray bytes;
    bool coversChallenges = true; // every given challenge was found and no longer appears
};

// A copy of document in which the content of every <string> element that follows a
// <key>Challenge</key>, or whose text is one of challenges, is replaced by the mask. Works on the
// bytes, so a document that is not well-formed or not UTF-8 is masked as far as it goes.
MaskedDocument maskChallenges(const QByteArray &document, const QStringList &challenges)
{
    static constexpr QByteArrayView challengeKey("<key>Challenge</key>");
    static constexpr QByteArrayView stringOpen("<string");
    static constexpr QByteArrayView stringClose("</string");
    const QByteArray mask = kChallengeMask.toUtf8();

    MaskedDocument result;
    QByteArray &out = result.bytes;
    out.reserve(document.size());
    // Looked up once per string element and once per challenge: sets, so that an answer of many
    // challenges is not compared with each of them every time.
    const QSet<QString> given(challenges.cbegin(), challenges.cend());
    QSet<QString> found;
    bool afterChallengeKey = false;
    const QByteArrayView doc(document);
    qsizetype i = 0;
    while (i < doc.size()) {
        const qsizetype lt = doc.indexOf('<', i);
        if (lt < 0) {
            out += doc.sliced(i);
            break;
        }
        out += doc.sliced(i, lt - i);
        const QByteArrayView rest = doc.sliced(lt);
        if (rest.startsWith(challengeKey)) {
            afterChallengeKey = true;
            out += challengeKey;
            i = lt + challengeKey.size();
            continue;
        }
        const bool isStringTag = rest.startsWith(stringOpen) && rest.size() > stringOpen.size()
                                 && (rest[stringOpen.size()] == '>' || rest[stringOpen.size()] == '/'
                                     || QChar::isSpace(static_cast<uchar>(rest[stringOpen.size()])));
        if (!isStringTag) {
            out += '<';
            i = lt + 1;
            continue;
        }
        const qsizetype gt = doc.indexOf('>', lt);
        if (gt < 0) {
            out += rest;
            break;
        }
        out += doc.sliced(lt, gt + 1 - lt);
        if (doc[gt - 1] == '/') { // <string/>: nothing to hide
            afterChallengeKey = false;
            i = gt + 1;
            continue;
        }
        qsizetype close = doc.indexOf(stringClose, gt + 1);
        if (close < 0)
            close = doc.size();
        const QByteArrayView content = doc.sliced(gt + 1, close - gt - 1);
        const QString text = decodedText(content).trimmed();
        if (afterChallengeKey || (!text.isEmpty() && given.contains(text))) {
            out += mask;
            found.insert(text);
        } else {
            out += content;
        }
        afterChallengeKey = false;
        i = close;
    }
    for (const QString &challenge : given) {
        if (challenge.isEmpty())
            continue;
        if (!found.contains(challenge) || out.contains(challenge.toUtf8()))
            result.coversChallenges = false;
    }
    return result;
}

// The document as its debug line shows it. The masking pass runs only when the line is
// formatted, and debug lines are not: a large answer is not scanned a second time for nothing.
struct DocumentForLog
{
    const QByteArray &document;

    operator QString() const { return QString::fromUtf8(maskChallenges(document, {}).bytes); }
};

// Ends one document's scan, complete or cut off: no marker, flag or half-read text may lend
// itself to the next answer. The chunk counter runs on for the whole process.
void resetScanner()
{
    ScannerState &s = scanner();
    s.insideKey = false;
    s.insideString = false;
    s.currentText.clear();
    s.markers = Markers();
    s.subjectArrayDepth = 0;
}

} // namespace

CorvaneXMLParser::CorvaneXMLParser(const QByteArray &data)
    : m_data(data)
{
    scan();
}

CorvaneXMLParser::CorvaneXMLParser(const QByteArray &data, QList<ProfileRecord> *announcements)
    : m_data(data)
    , m_announcements(announcements)
{
    scan();
}

QList<ProfileRecord> CorvaneXMLParser::read(const QByteArray &data)
{
    QList<ProfileRecord> announcements;
    CorvaneXMLParser parser(data, &announcements);
    return announcements;
}

void CorvaneXMLParser::appendSubject(const QString &text)
{
    m_subjectArray.append(text);
    m_subjectCharacters += text.size();
}

void CorvaneXMLParser::announce()
{
    if (m_announcements)
        m_announcements->append(m_record);
    else
        NotificationCenter::defaultCenter().post(kNotificationParserDidEnd, m_record);
}

void CorvaneXMLParser::scan()
{
    // One document at a time across threads: a large answer is read on the answer thread while a
    // small one may be read on the main thread. Recursive, as a post from within a scan reaches
    // observers on this thread.
    static QRecursiveMutex scanning;
    const QMutexLocker locker(&scanning);
    const QString text = QString::fromUtf8(m_data);
    CVLogger::logCenter()->debug("%@", DocumentForLog{m_data});

    if (text == u"NG") {
        m_record.insert(QStringLiteral("IsConnected"), QStringLiteral("false"));
        CVLogger::logCenter()->debug("IsConnected = false");
        announce();
    }

    QXmlStreamReader reader(m_data);
    // Element names are compared as written, prefix included, and an undeclared prefix is no
    // reason to give up on an answer.
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartDocument:
            parserDidStartDocument(reader);
            break;
        case QXmlStreamReader::EndDocument:
            parserDidEndDocument(reader);
            break;
        case QXmlStreamReader::StartElement:
            parser(reader, reader.qualifiedName(), reader.namespaceUri(), reader.qualifiedName(), reader.attributes());
            break;
        case QXmlStreamReader::EndElement:
            parser(reader, reader.qualifiedName(), reader.namespaceUri(), reader.qualifiedName());
            break;
        case QXmlStreamReader::Characters:
            // Text runs and CDATA sections alike are character data.
            parser(reader, reader.text().toString());
            break;
        case QXmlStreamReader::EntityReference:
            // An entity the reader could not expand has no text and gives no chunk.
            if (!reader.text().isEmpty())
                parser(reader, reader.text().toString());
            break;
        case QXmlStreamReader::Invalid:
            parser(reader, reader.error());
            break;
        default:
            break;
        }
    }
    // A document that broke off after asking for its copy is still saved.
    writeRequestStatusIfAsked();
}

QString CorvaneXMLParser::requestStatusFilepath()
{
    return AppPaths::documentsDirectory() + QStringLiteral("/mdm.mobileconfig");
}

bool CorvaneXMLParser::saveRequestStatus(const QByteArray &data)
{
    if (!AppPaths::makePrivateDirectory(AppPaths::documentsDirectory()))
        return false;
    QSaveFile file(requestStatusFilepath());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The answer may carry an enrollment secret: nobody else may read it.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    // Flushed before the commit, which would not see a buffered write the disk cut short.
    if (file.write(data) != data.size() || !file.flush())
        return false;
    return file.commit();
}

void CorvaneXMLParser::writeRequestStatusIfAsked()
{
    if (!m_requestStatusAsked)
        return;
    m_requestStatusAsked = false;
    // Written once the scan knows every challenge the document gave, each masked as in the log.
    // Should a challenge remain recognisable (an encoding or entity the byte scan does not see
    // through), the copy is not written at all; nothing reads it back.
    const MaskedDocument masked = maskChallenges(m_data, m_challenges);
    if (masked.coversChallenges)
        saveRequestStatus(masked.bytes);
}

void CorvaneXMLParser::parserDidStartDocument(QXmlStreamReader &)
{
    ScannerState &s = scanner();
    s.insideKey = false;
    s.insideString = false;
    s.subjectArrayDepth = 0;
    s.currentText.clear();
    // The remaining markers are cleared only by the value they take, or when the document ends.
    s.markers.hasSCEPProfile = false;
    s.markers.isSubmitted = false;
    s.markers.invitation = false;
    s.markers.mailAddress = false;
    s.markers.value = false;
    s.markers.description = false;
    s.markers.orbisvVersion = false;
    s.markers.noteFormName = false;
    s.markers.note = false;
}

void CorvaneXMLParser::parser(QXmlStreamReader &, QStringView didStartElement, QStringView, QStringView,
                              const QXmlStreamAttributes &)
{
    ScannerState &s = scanner();
    Markers &m = s.markers;
    const QStringView name = didStartElement;
    if (name == u"key")
        s.insideKey = true;
    else if (name == u"string")
        s.insideString = true;
    else if (name == u"array" && m.subject)
        ++s.subjectArrayDepth;

    const bool isBoolean = name == u"true" || name == u"false";
    // These three stay armed until the next document: every later true or false of the document
    // overwrites their fields.
    if (m.hasSCEPProfile && isBoolean) {
        m_record.insert(QStringLiteral("HasSCEPProfile"), trueOrFalse(name));
        if (name == u"true")
            CVLogger::logCenter()->debug("HasSCEPProfile = true");
        else
            CVLogger::logCenter()->debug("HasSCEPProfile = false");
    }
    if (m.isSubmitted && isBoolean) {
        m_record.insert(QStringLiteral("IsSubmitted"), trueOrFalse(name));
        if (name == u"true")
            CVLogger::logCenter()->debug("IsSubmitted = true");
        else
            CVLogger::logCenter()->debug("IsSubmitted = false");
    }
    if (m.invitation && isBoolean) {
        m_record.insert(QStringLiteral("Invitation"), name.toString());
        CVLogger::logCenter()->debug("Invitation = %@", name);
    }
}

void CorvaneXMLParser::parser(QXmlStreamReader &, const QString &foundCharacters)
{
    ScannerState &s = scanner();
    Markers &m = s.markers;
    const QString &chunk = foundCharacters;

    if (s.insideString) {
        if (chunk == u"com.apple.mdm")
            m_requestStatusAsked = true;
        if (s.chunkCount > 0)
            s.currentText += chunk;
        else
            s.currentText = chunk;
        ++s.chunkCount;
    }

    if (s.insideKey) {
        if (chunk == u"NG") {
            m_record.insert(QStringLiteral("IsConnected"), QStringLiteral("false"));
            CVLogger::logCenter()->debug("IsConnected = false");
        }
        if (chunk == u"HasSCEPProfile")
            m.hasSCEPProfile = true;
        if (chunk == u"Contact") {
            m_record.insert(QStringLiteral("HasContact"), QStringLiteral("true"));
            CVLogger::logCenter()->debug("HasContact = true");
        }
        if (chunk == u"IsSubmitted") {
            m_record.insert(QStringLiteral("HasSubmitted"), QStringLiteral("true"));
            m.isSubmitted = true;
        }
        if (chunk == u"PayloadIdentifier") {
            m_record.insert(QStringLiteral("IsEnroll"), QStringLiteral("true"));
            m.isSubmitted = true;
        }
        if (chunk == u"MailAddress")
            m.mailAddress = true;
        if (chunk == u"PhoneNumber")
            m.phoneNumber = true;
        if (chunk == u"value")
            m.value = true;
        if (chunk == u"Description")
            m.description = true;
        if (chunk == u"Challenge")
            m.challenge = true;
        if (chunk == u"URL")
            m.url = true;
        if (chunk == u"Keysize")
            m.keysize = true;
        if (chunk == u"Subject")
            m.subject = true;
        if (chunk == u"rfc822Name")
            m.rfc822Name = true;
        if (chunk == u"ntPrincipalName")
            m.ntPrincipalName = true;
        if (chunk == u"Orbi-svVersion")
            m.orbisvVersion = true;
        if (chunk == u"Invitation")
            m.invitation = true;
        if (chunk == u"NOTE_FORM_NAME")
            m.noteFormName = true;
        if (chunk == u"NOTE")
            m.note = true;
    }
}

void CorvaneXMLParser::parser(QXmlStreamReader &reader, QStringView didEndElement, QStringView, QStringView)
{
    ScannerState &s = scanner();
    Markers &m = s.markers;
    const QStringView name = didEndElement;
    CVLogger *log = CVLogger::logCenter();

    // Trimmed where it lies: every end element inside a string trims the text read so far, and a
    // copy of it each time would cost the whole text again per nested element.
    s.currentText = std::move(s.currentText).trimmed();
    const QString &text = s.currentText;

    if (s.insideString) {
        if (m.value) {
            if (m.mailAddress && !m.description) {
                m_record.insert(QStringLiteral("Mail"), text);
                log->debug("Mail = %@", text);
                m.value = false;
                m.mailAddress = false;
            }
            if (m.description) {
                m_record.insert(QStringLiteral("Description"), text);
                log->debug("Desc = %@", text);
                m.value = false;
                m.description = false;
            }
        } else {
            // A text that also serves as the challenge is masked in every line it appears in.
            const QString &shown = m.challenge ? kChallengeMask : text;
            if (m.mailAddress) {
                m_record.insert(QStringLiteral("MailAddress"), text);
                log->debug("Mail = %@", shown);
                m.mailAddress = false;
            }
            if (m.phoneNumber) {
                m_record.insert(QStringLiteral("PhoneNumber"), text);
                log->debug("Phone = %@", shown);
                m.phoneNumber = false;
            }
            if (m.challenge) {
                m_record.insert(QStringLiteral("Challenge"), text);
                m_challenges.append(text);
                log->debug("Challenge = %@", kChallengeMask);
                m.challenge = false;
            }
            if (m.url) {
                m_record.insert(QStringLiteral("URL"), text);
                log->debug("URL = %@", shown);
                m.url = false;
            }
            if (m.keysize) {
                m_record.insert(QStringLiteral("Keysize"), text);
                log->debug("Keysize = %@", shown);
                m.keysize = false;
            }
            if (m.subject) {
                appendSubject(text);
                log->debug("Subject = %@", shown);
            }
            if (m.rfc822Name) {
                appendSubject(QStringLiteral("emailAddress"));
                appendSubject(text);
                log->debug("rfc822 = %@", shown);
                m.rfc822Name = false;
            }
            if (m.ntPrincipalName) {
                appendSubject(QStringLiteral("ntPrincipalName"));
                appendSubject(text);
                log->debug("ntPrincipalName = %@", shown);
                m.ntPrincipalName = false;
            }
            if (m_subjectCharacters > kMaxSubjectCharacters) {
                // Each element nested in a subject's string adds the whole text read so far once
                // more: a hostile document of a megabyte would ask for gigabytes. No subject of
                // the server's comes near this; the document is refused like a malformed one.
                log->error("Profile refused: its subject list is over %ld characters", kMaxSubjectCharacters);
                reader.raiseError(QStringLiteral("subject list too large"));
                parser(reader, QXmlStreamReader::CustomError);
                return;
            }
            if (m.orbisvVersion) {
                m_record.insert(QStringLiteral("Orbi-svVersion"), text);
                log->debug("Orbi-svVersion = %@", shown);
                m.orbisvVersion = false;
            }
            if (m.noteFormName) {
                m_record.insert(QStringLiteral("kNoteFormName"), text);
                log->debug("NOTE_FORM_NAME = %@", shown);
                m.noteFormName = false;
            }
            if (m.note) {
                m_record.insert(QStringLiteral("kNote"), text);
                log->debug("NOTE = %@", shown);
                m.note = false;
            }
        }
    }

    if (name == u"key") {
        s.insideKey = false;
    } else if (name == u"string") {
        s.insideString = false;
        s.currentText.clear();
    } else if (name == u"array" && m.subject) {
        if (--s.subjectArrayDepth == 0)
            m.subject = false;
    }
}

void CorvaneXMLParser::parserDidEndDocument(QXmlStreamReader &)
{
    resetScanner();
    m_record.insert(QStringLiteral("Subject"), m_subjectArray);
    writeRequestStatusIfAsked();
    announce();
}

void CorvaneXMLParser::parser(QXmlStreamReader &, QXmlStreamReader::Error)
{
    // The scan ends here: nothing is stored and nothing is announced.
    resetScanner();
}
