// How an exchange's ending becomes one notification: answer words, predefined errors, XML
// documents, transport failures, and the probe's and CA download's own rules.
#include "server/CVConnectionManager.h"

#include "enroll/CorvaneXMLParser.h"
#include "log/CVLogger.h"
#include "platform/Localized.h"
#include "platform/NotificationCenter.h"
#include "platform/OpenSslHandles.h"
#include "server/TrustStore.h"

#include <openssl/x509.h>

namespace {

// Announces what the answer's XML document holds: read already, or read now.
void readXmlDocument(const QByteArray &document, const std::optional<QList<ProfileRecord>> &announcements)
{
    // The test is on the optional, not on the list. An answer read beforehand that announced
    // nothing holds an empty list, so it posts nothing and is not parsed a second time.
    if (!announcements) {
        CorvaneXMLParser parser(document);
        return;
    }
    for (const ProfileRecord &record : *announcements)
        NotificationCenter::defaultCenter().post(kNotificationParserDidEnd, record);
}

} // namespace

// Searches the raw bytes, not decoded text, because the offset is used to cut the bytes:
// characters of several bytes before the declaration would shift an index taken from the text.
std::optional<QByteArray> CVConnectionManager::xmlDocumentIn(const QByteArray &data)
{
    // As checkReceivedData decides: an answer of UTF-8 text that is a predefined error is no
    // document; any other answer is read from its first XML declaration on.
    const qsizetype xml = data.indexOf(QByteArrayLiteral("<?xml"));
    if (xml < 0)
        return std::nullopt;
    const QString text = QString::fromUtf8(data);
    // Decoding replaces malformed bytes, so text that does not encode back to the same bytes was
    // not UTF-8. This condition has to stay in step with the "ERR:" test in checkReceivedData, or
    // a document would be read here that is never announced there.
    if (text.toUtf8() == data && text.size() >= 5 && text.startsWith(QLatin1String("ERR:")))
        return std::nullopt;
    return data.mid(xml);
}

// Uses no member and posts nothing, which lets it run off the main thread. What it finds is posted
// later, when checkReceivedData hands it to readXmlDocument.
CVConnectionManager::AnswerReading CVConnectionManager::readXmlAnswer(const QByteArray &data)
{
    AnswerReading reading;
    if (const std::optional<QByteArray> document = xmlDocumentIn(data))
        reading.announcements = CorvaneXMLParser::read(*document);
    return reading;
}

// The order of the tests decides the outcome: encoding, empty body, "OK", the error words, "ERR:"
// and last an XML document. Text that fits none of them posts nothing here, which endExchange then
// turns into a connection error.
void CVConnectionManager::checkReceivedData(const QByteArray &data,
                                            const std::optional<QList<ProfileRecord>> &announcements)
{
    m_isReponseError = false;
    // m_LoginData outlives a single answer, and further down the presence of "message" means that
    // an error word matched. A message left from an earlier answer would make a good XML answer
    // also post an error.
    m_LoginData.remove(QStringLiteral("message"));

    const QString text = QString::fromUtf8(data);
    CVLogger *log = CVLogger::logCenter();
    log->debug("Succeeded! Received %li bytes of data", data.size());
    const qsizetype banner = text.indexOf(QLatin1String("Velmora Roster"));
    if (banner >= 0)
        log->debug("Velmora Roster: %li", banner);

    const QByteArray xmlStart = QByteArrayLiteral("<?xml");
    if (text.toUtf8() != data) {
        // Not UTF-8: none of the answer words. An XML document may declare another encoding and
        // still be read; anything else would leave the screen waiting for good, so it is
        // reported like an answer that could not be understood.
        const qsizetype xml = data.indexOf(xmlStart);
        if (xml >= 0) {
            readXmlDocument(data.mid(xml), announcements);
            return;
        }
        m_LoginData.insert(QStringLiteral("message"), CVLocalizedString("login_other_failed"));
        pushNotification(&m_LoginData, kNotificationConnectionError);
        return;
    }

    // Words must equal the whole answer, case included: "NG" matches, "NG" followed by a line
    // break does not. The list is built once and keeps only keys, so the text is looked up at each
    // match.
    static const QList<QPair<QString, const char *>> words = {
        {QStringLiteral("NG"), "login_failed"},
        {QStringLiteral("Orbi-sv Service is stopped."), "orbisv_stopped"},
        {QStringLiteral("Orbi-sv Service is stopped or has occurred some errors."), "orbisv_stopped_other"},
        {QStringLiteral("No session"), "session_timeout"},
        {QStringLiteral("Forbidden"), "devicecheck_error"},
        {QStringLiteral("Unauthorized"), "unauthorized"},
    };
    if (text.isEmpty()) {
        m_LoginData.insert(QStringLiteral("message"), CVLocalizedString("login_other_failed"));
        pushNotification(&m_LoginData, kNotificationConnectionError);
        return;
    }
    if (text == u"OK") {
        pushNotification(nullptr, kNotificationRecieveOK);
        return;
    }
    for (const auto &word : words) {
        if (text == word.first) {
            m_LoginData.insert(QStringLiteral("message"), CVLocalizedString(word.second));
            break;
        }
    }

    // "ERR:Closed" gives the detail "Closed". "ERR:" alone has four characters, fails the length
    // test and falls through without a notification. The detail is the server's own wording,
    // passed on unlocalized in a separate map, so m_LoginData stays untouched.
    if (text.size() >= 5 && text.startsWith(QLatin1String("ERR:"))) {
        m_isReponseError = true;
        const QString detail = text.mid(4);
        log->error("Predefined error: %@", detail);
        QVariantMap info{{QStringLiteral("message"), detail}};
        pushNotification(&info, kNotificationRecieveError);
        return;
    }
    // No return is needed here: an answer equal to one of the words cannot also contain an XML
    // declaration, so the two notifications exclude each other.
    if (m_LoginData.contains(QStringLiteral("message")))
        pushNotification(&m_LoginData, kNotificationRecieveError);

    const qsizetype xml = data.indexOf(xmlStart);
    if (xml >= 0)
        readXmlDocument(data.mid(xml), announcements);
}

void CVConnectionManager::errorCheck(const URLError &error)
{
    CVLogger *log = CVLogger::logCenter();
    log->error("Connection failed! Error %ld - %@ %@", error.code, error.description, error.failingURL);
    // The range runs downwards: SecureConnectionFailed is its upper bound and
    // ClientCertificateRequired its lower one, both included. Failures within it get one fixed
    // message in place of their own description, and a flag that is the string "YES", not a
    // boolean.
    if (error.code <= URLError::SecureConnectionFailed && error.code >= URLError::ClientCertificateRequired) {
        const QString message = CVLocalizedString("connect_not_orbisv");
        log->error("%@", message);
        QVariantMap info{{QStringLiteral("message"), message}, {QStringLiteral("isTrustedCertificateServer"), QStringLiteral("YES")}};
        pushNotification(&info, kNotificationConnectionError);
        return;
    }
    // A description "Timed out" with code -7 becomes "Timed out ( -7 ) ", trailing blank included.
    QVariantMap info{{QStringLiteral("message"), CVFormat("%@ ( %ld ) ", error.description, error.code)}};
    pushNotification(&info, kNotificationConnectionError);
}

// A failure outranks the status code, which is looked at only when there is none.
void CVConnectionManager::probeOutcome(const URLError *failure, int statusCode)
{
    if (failure) {
        CVLogger::logCenter()->error("Connection failed! Error %ld - %@ %@)", failure->code, failure->description,
                                     failure->failingURL);
        // An untrusted certificate is an outcome of its own, not a connection error, so this test
        // must come before the general message below.
        if (failure->code == URLError::ServerCertificateUntrusted) {
            pushNotification(nullptr, kNotificationCACert);
            return;
        }
        QVariantMap info{{QStringLiteral("message"), CVFormat("%@%ld", failure->description, failure->code)}};
        pushNotification(&info, kNotificationConnectionError);
        return;
    }
    // Only 200 counts as reachable. Any other status, such as 204, 302 or the 0 that stands for no
    // status, ends as "connect_failed".
    if (statusCode == 200) {
        pushNotification(nullptr, kNotificationRecieveOK);
        return;
    }
    QVariantMap info{{QStringLiteral("message"), CVLocalizedString("connect_failed")}};
    pushNotification(&info, kNotificationConnectionError);
}

// Decodes base64 to DER, parses that into a certificate and lets TrustStore judge it. The result
// is only returned and logged; no notification is posted.
bool CVConnectionManager::isTrustedCertificate(const QString &base64Certificate)
{
    CVLogger *log = CVLogger::logCenter();
    // Characters outside the base64 alphabet are skipped here without an error, so damaged input
    // shows up only when the parse below fails.
    const QByteArray der = QByteArray::fromBase64(base64Certificate.toLatin1());
    // d2i_X509 moves the pointer it is given past what it parsed, hence a separate variable. It
    // points into der, which must stay alive and unchanged until the parse is done.
    const auto *bytes = reinterpret_cast<const unsigned char *>(der.constData());
    OpenSsl::Certificate certificate(der.isEmpty() ? nullptr : d2i_X509(nullptr, &bytes, der.size()));
    if (!certificate) {
        log->info("The certificate isn't trusted");
        return false;
    }
    QString error;
    const bool trusted = TrustStore::evaluate(certificate.get(), &error);
    if (!trusted && !error.isEmpty())
        log->error("SecTrustEvaluateWithError: %@", error);
    log->info(trusted ? "The certificate is trusted" : "The certificate isn't trusted");
    return trusted;
}
