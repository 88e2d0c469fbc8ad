#include "enroll/CVRequestSCEP.h"

#include "enroll/CVCertResponse.h"
#include "enroll/CVCertUtil.h"
#include "enroll/CVEnvelopedGenerator.h"
#include "enroll/CVImportX509Certificate.h"
#include "enroll/CVRequestMessageGenerator.h"
#include "enroll/CVSelfSignedCertificateGenerator.h"
#include "enroll/CVX509RequestGenerator.h"
#include "enroll/IssuedCertificateSink.h"
#include "enroll/KeySearchRace.h"
#include "enroll/ScepCAMemory.h"
#include "enroll/ScepServerAnswers.h"
#include "helperclient/CVHelper.h"
#include "log/CVLogger.h"
#include "platform/Clock.h"
#include "platform/CVUtil.h"
#include "platform/Localized.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/StringFormat.h"
#include "server/Origin.h"
#include "server/TrustStore.h"
#include "server/URLError.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QUrl>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <openssl/rand.h>

#include <atomic>
#include <climits>
#include <iterator>
#include <thread>

namespace {

const QString kGetCACaps = QStringLiteral("GetCACaps");
const QString kGetCACert = QStringLiteral("GetCACert");
const QString kPKIOperation = QStringLiteral("PKIOperation");

// The failInfo of a FAILURE reply as the administrator looks it up: its number and name.
QString failInfoText(const QByteArray &failInfo)
{
    static const char *const names[] = {"badAlg", "badMessageCheck", "badRequest", "badTime", "badCertId"};
    if (failInfo.isEmpty())
        return QStringLiteral("(none)");
    // The server's bytes go to the log only as printable ASCII.
    QString text;
    for (const char c : failInfo.left(16))
        text += c >= 0x20 && c < 0x7f ? QChar::fromLatin1(c) : u'?';
    bool isNumber = false;
    const int number = failInfo.toInt(&isNumber);
    if (isNumber && number >= 0 && number < int(std::size(names)))
        text += CVFormat(" (%@)", QString::fromLatin1(names[number]));
    return text;
}

} // namespace

CVRequestSCEP::CVRequestSCEP(QObject *parent)
    : QObject(parent)
{
}

CVRequestSCEP::~CVRequestSCEP()
{
    OPENSSL_cleanse(m_challenge.data(), size_t(m_challenge.size()));
}

void CVRequestSCEP::requestCertificateWithSubjectArray(const QString &url, const QList<QVariantMap> &subject,
                                                       const char *challenge, qint64 keySize, bool isSystemKeychain)
{
    start(url, subject, challenge, keySize, isSystemKeychain);
}

void CVRequestSCEP::updateCertificateWithSubjectArray(const QString &url, const QList<QVariantMap> &subject,
                                                      const char *challenge, qint64 keySize, const QString &certSHA1,
                                                      bool isSystemKeychain)
{
    Q_UNUSED(certSHA1)
    start(url, subject, challenge, keySize, isSystemKeychain);
}

void CVRequestSCEP::start(const QString &url, const QList<QVariantMap> &subject, const char *challenge,
                          qint64 keySize, bool isSystemKeychain)
{
    std::shared_ptr<CVRequestSCEP> self = weak_from_this().lock();
    Q_ASSERT_X(self, "CVRequestSCEP", "an enrollment client must be owned by a std::shared_ptr");
    Q_ASSERT_X(!m_started, "CVRequestSCEP", "an enrollment client runs one enrollment only");
    if (!self || m_started)
        return;
    m_started = true;
    m_keepAlive = std::move(self);

    clearSubjectFields();
    m_serverURL = url;
    m_keySize = keySize;
    m_isSystemKeychain = isSystemKeychain;
    m_challenge = QByteArray(challenge ? challenge : "");
    m_digest = EVP_sha1();
    splitSubjectNameD(subject);
    // The key does not depend on the server's answer: making it while GetCACert is under way
    // takes the longest step off the critical path. Its outcome is still reported at its step.
    startKeyGeneration();
    requestGetCACaps();
}

void CVRequestSCEP::requestGetCACaps()
{
    connection(kGetCACaps, QString());
}

void CVRequestSCEP::handleCapabilities(const std::optional<QByteArray> &answer)
{
    m_postPKIOperation = ScepServerAnswers::offersPostPKIOperation(answer);
    CVLogger::logCenter()->info("SCEP PKIOperation by %@", m_postPKIOperation ? QStringLiteral("POST")
                                                                              : QStringLiteral("GET"));
    requestGetCACert();
}

void CVRequestSCEP::requestGetCACert()
{
    connection(kGetCACert, QString());
}

void CVRequestSCEP::connection(const QString &operation, const QString &message)
{
    // A server URL may carry a query of its own (a profile or tenant name); the operation joins it.
    const QChar joiner = m_serverURL.contains(u'?') ? u'&' : u'?';
    // A POSTed PKIOperation carries its message as the body, in binary.
    const bool post = operation == kPKIOperation && m_postPKIOperation;
    const QString urlText = m_serverURL + joiner
                            + (post ? CVFormat("operation=%@", operation)
                                    : CVFormat("operation=%@&message=%@", operation, message));
    const QUrl url(urlText, QUrl::TolerantMode);

    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https")) {
        if (operation == kGetCACaps) {
            // GetCACert reports the address the profile gave.
            requestGetCACert();
            return;
        }
        // Only the SCEP server's HTTP is spoken here: no local files or other schemes.
        const URLError error = URLError::make(URLError::UnsupportedURL, urlText);
        MainThread::async([self = m_keepAlive, error] {
            CVLogger::logCenter()->error("SCEP connection error: %@", error.description);
            CVLogger::logCenter()->error("SCEP connection error: %@", error.failingURL);
            self->finish(kNetworkFailed, CVLocalizedString("Failed get CA certificate."));
        });
        return;
    }

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(kTimeoutMilliseconds);
    request.setRawHeader(QByteArrayLiteral("User-Agent"), CVUtil::getUserAgent().toUtf8());
    request.setRawHeader(QByteArrayLiteral("Accept-Language"), CVUtil::getLanguage().toUtf8());
    // A redirect is followed within the SCEP server's origin only, as the enrollment server's
    // exchanges are: the requests carry the challenge (enveloped for the CA) and GetCACert names
    // the CA that the issued certificate and the reply are checked against, so another host
    // never gets to answer for the server.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    if (scheme == u"https") {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setCaCertificates(TrustStore::allAnchors());
        ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
        request.setSslConfiguration(ssl);
    }

    if (!m_session)
        m_session = new QNetworkAccessManager(this);
    QNetworkReply *reply = nullptr;
    if (post) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-pki-message"));
        // The message is Base64 in lines, URL-escaped for a query; the body is its DER form.
        reply = m_session->post(request, QByteArray::fromBase64(QByteArray::fromPercentEncoding(message.toLatin1())));
    } else {
        reply = m_session->get(request);
    }

    struct Transfer
    {
        QList<QSslError> sslErrors;
        bool oversized = false;
        bool redirectRefused = false;
    };
    auto transfer = std::make_shared<Transfer>();
    connect(reply, &QNetworkReply::redirected, this, [reply, transfer, url](const QUrl &target) {
        Origin::vetRedirect(reply, url, target, "SCEP redirect", &transfer->redirectRefused);
    });
    connect(reply, &QNetworkReply::sslErrors, this,
            [transfer](const QList<QSslError> &errors) { transfer->sslErrors = errors; });
    // The network layer holds no more of the body than the limit and one byte until it is read,
    // and every piece is told by readyRead (downloadProgress is held back to one in 100 ms, and
    // none comes once the full buffer has stopped the transfer): an oversized body is cut off
    // before it can pile up. Nothing reads before the end, so what is available is all that came.
    reply->setReadBufferSize(kMaximumBodySize + 1);
    const auto cutOff = [reply, transfer] {
        if (transfer->oversized)
            return;
        transfer->oversized = true;
        CVLogger::logCenter()->error("SCEP answer refused: over the limit of %ld bytes", kMaximumBodySize);
        reply->abort();
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, cutOff] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > kMaximumBodySize)
            cutOff();
    });
    connect(reply, &QNetworkReply::readyRead, this, [reply, cutOff] {
        if (reply->bytesAvailable() > kMaximumBodySize)
            cutOff();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, transfer, operation] {
        reply->deleteLater();
        const QString contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
        const QString mimeType = contentType.section(u';', 0, 0).trimmed();
        CVLogger *log = CVLogger::logCenter();
        log->debug("MIME Type: %@", mimeType.isEmpty() ? QStringLiteral("(null)") : mimeType);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (operation == kGetCACaps) {
            // A server that does not answer the question is spoken to as if it offered nothing.
            const bool answered = !transfer->oversized && reply->error() == QNetworkReply::NoError && status == 200;
            handleCapabilities(answered ? std::optional<QByteArray>(reply->readAll()) : std::nullopt);
            return;
        }
        if (transfer->oversized) {
            // Cut off on purpose: the body is not an answer this exchange can use.
            handleReceivedData(QByteArray(), operation);
            return;
        }
        if (transfer->redirectRefused) {
            // Logged when refused; no answer came from the server.
            finish(kNetworkFailed, CVLocalizedString("Failed get CA certificate."));
            return;
        }
        if (status != 0 && (status < 200 || status > 299))
            log->error("SCEP HTTP status: %@ (%@)", QString::number(status), operation);
        if (URLError::isTransportFailure(reply->error(), status)) {
            // Nothing here cancels a reply except the oversize check above, so a cancelled one
            // ran into the transfer time-out.
            const bool timedOut = reply->error() == QNetworkReply::OperationCanceledError;
            const URLError error = URLError::fromReply(reply->error(), transfer->sslErrors, timedOut, reply->url(), reply->errorString());
            log->error("SCEP connection error: %@", error.description);
            log->error("SCEP connection error: %@", error.failingURL);
            finish(kNetworkFailed, CVLocalizedString("Failed get CA certificate."));
            return;
        }
        handleReceivedData(reply->readAll(), operation);
    });
}

void CVRequestSCEP::handleReceivedData(const QByteArray &data, const QString &operation)
{
    if (operation != kGetCACert) {
        const auto *cursor = reinterpret_cast<const unsigned char *>(data.constData());
        m_reply.reset(d2i_PKCS7(nullptr, &cursor, data.size()));
        decryptResponse();
        return;
    }

    std::optional<ScepServerAnswers::ServerCertificates> roles = ScepServerAnswers::fromGetCACert(data);
    if (!roles) {
        m_caCertificate.reset();
        finish(kGetCACertFailed, QStringLiteral("Failed get CA certificate."));
        return;
    }
    if (roles->fromBundle)
        CVLogger::logCenter()->info("SCEP GetCACert: CA and RA certificates");
    m_caCertificate = std::move(roles->ca);
    m_recipientCertificate = std::move(roles->recipient);
    m_replySignerCertificate = std::move(roles->signer);
    checkRememberedCA();
}

void CVRequestSCEP::checkRememberedCA()
{
    CVLogger *log = CVLogger::logCenter();
    OpenSsl::Certificate remembered;
    switch (ScepCAMemory::find(m_serverURL, remembered)) {
    case ScepCAMemory::Lookup::Unreadable:
        // Without the remembered CA a change cannot be told from the first use.
        log->error("SCEP CA memory cannot be read: %@", ScepCAMemory::filePath());
        fail(QStringLiteral("The CA certificates remembered for the SCEP servers cannot be read."));
        return;
    case ScepCAMemory::Lookup::Unknown:
        rememberCA();
        continueWithCA();
        return;
    case ScepCAMemory::Lookup::Remembered:
        break;
    }
    switch (ScepCAMemory::compare(remembered.get(), m_caCertificate.get())) {
    case ScepCAMemory::Comparison::Same:
        continueWithCA();
        return;
    case ScepCAMemory::Comparison::IssuedByRemembered:
        log->info("SCEP CA issued by the remembered CA: %@", ScepCAMemory::fingerprint(m_caCertificate.get()));
        rememberCA();
        continueWithCA();
        return;
    case ScepCAMemory::Comparison::Changed:
        break;
    }
    const ChangedCA change{m_serverURL, ScepCAMemory::fingerprint(remembered.get()),
                           ScepCAMemory::fingerprint(m_caCertificate.get())};
    log->error("SCEP CA changed: remembered %@, received %@", change.rememberedFingerprint, change.receivedFingerprint);
    if (!m_changedCAQuestion) {
        changedCAAnswered(false);
        return;
    }
    // The answer reaches the client once, on the main thread; an answer thrown away unanswered
    // (a screen closed meanwhile) stops the enrollment rather than leaving it waiting.
    struct Once
    {
        std::weak_ptr<CVRequestSCEP> client;
        std::atomic_bool given = false;
        void give(bool accepted)
        {
            if (given.exchange(true))
                return;
            MainThread::async([client = client, accepted] {
                if (std::shared_ptr<CVRequestSCEP> self = client.lock())
                    self->changedCAAnswered(accepted);
            });
        }
        ~Once() { give(false); }
    };
    auto once = std::make_shared<Once>();
    once->client = weak_from_this();
    m_changedCAQuestion(change, [once](bool accepted) { once->give(accepted); });
}

void CVRequestSCEP::changedCAAnswered(bool accepted)
{
    if (!m_keepAlive)
        return; // ended already
    if (!accepted) {
        CVLogger::logCenter()->error("SCEP CA change refused");
        fail(QStringLiteral("The new CA certificate of the SCEP server was not accepted."));
        return;
    }
    CVLogger::logCenter()->info("SCEP CA change accepted");
    rememberCA();
    continueWithCA();
}

void CVRequestSCEP::rememberCA()
{
    // Failing to remember costs only the next check; the enrollment itself can go on.
    if (const std::optional<QString> error = ScepCAMemory::remember(m_serverURL, m_caCertificate.get()))
        CVLogger::logCenter()->error("SCEP CA cannot be remembered: %@", *error);
    else
        CVLogger::logCenter()->info("SCEP CA remembered: %@", ScepCAMemory::fingerprint(m_caCertificate.get()));
}

void CVRequestSCEP::continueWithCA()
{
    if (!m_isSystemKeychain) {
        createSelfSignedCertificate();
        return;
    }
    const std::optional<QByteArray> der = CVCertUtil::X509_to_DER(m_caCertificate.get());
    CVHelper::helperCenter()->installCACertificateAction(der.value_or(QByteArray()), [self = m_keepAlive]() mutable {
        CVLogger *log = CVLogger::logCenter();
        switch (CVHelper::helperCenter()->status()) {
        case 0:
            log->info("CA certificate install SUCCESS");
            break;
        case 2:
            log->info("CA certificate already exists");
            break;
        default:
            log->error("CA certificate install ERROR");
            break;
        }
        // The helper may answer on a thread of its own; the chain (and the last reference to the
        // object) belongs to the main thread.
        MainThread::async([self = std::move(self)] { self->createSelfSignedCertificate(); });
    });
}

void CVRequestSCEP::startKeyGeneration()
{
    if (m_keyGenerationStarted)
        return;
    m_keyGenerationStarted = true;
    // RSA generation takes seconds at 4096 bits; the event loop keeps turning meanwhile. How long
    // it takes is mostly luck in the prime search, so where there is a second core two searches
    // race and the first key found is taken; the other search is stopped. Each candidate prime is
    // drawn afresh, so the winner is as random as any key. Each search has a thread of its own
    // that ends with the work, so the random generator state OpenSSL keeps per thread goes with
    // it. The threads hold the client weakly, and an enrollment that ends calls its race off.
    const int searches = std::thread::hardware_concurrency() >= 2 ? 2 : 1;
    std::shared_ptr<KeySearchRace> race = KeySearchRace::start(searches);
    m_keyRace = race;
    // A profile may not keep the machine busy for hours: sizes beyond the largest sensible RSA
    // key fail like size 0.
    const int bits = m_keySize > 0 && m_keySize <= kMaximumKeySize ? int(m_keySize) : 0;
    for (int i = 0; i < searches; ++i) {
        std::thread([client = weak_from_this(), bits, race] {
            const KeySearchRace::ThreadGuard counted;
            auto privateKey = std::make_shared<OpenSsl::Key>();
            auto publicKey = std::make_shared<OpenSsl::Key>();
            const bool made = CVCertUtil::generateKeyPair(*privateKey, *publicKey, bits, &race->decided) == 1;
            const bool last = race->searchEnded();
            // A key is reported by the first search that makes one; a failure only by the last
            // search to end, when none made a key.
            if ((!made && !last) || race->decided.exchange(true))
                return;
            MainThread::async([client, privateKey, publicKey] {
                if (std::shared_ptr<CVRequestSCEP> self = client.lock())
                    self->keysGenerated(std::move(*privateKey), std::move(*publicKey));
            });
        }).detach();
    }
}

void CVRequestSCEP::keysGenerated(OpenSsl::Key privateKey, OpenSsl::Key publicKey)
{
    m_privateKey = std::move(privateKey);
    m_publicKey = std::move(publicKey);
    m_keysGenerated = true;
    if (m_keysWanted)
        continueWithKeys();
}

void CVRequestSCEP::createSelfSignedCertificate()
{
    m_keysWanted = true;
    if (m_keysGenerated)
        continueWithKeys();
    else
        startKeyGeneration();
}

void CVRequestSCEP::continueWithKeys()
{
    if (!m_keepAlive)
        return; // ended already
    const qint64 serialNumber = Clock::currentMSecsSinceEpoch() / 1000;
    auto text = [](const std::optional<QByteArray> &field) { return field ? field->constData() : nullptr; };
    m_selfSignedCertificate = CVSelfSignedCertificateGenerator::createSelfSignedCertficate(
        serialNumber, text(m_commonName), text(m_countryName), text(m_state), text(m_locality),
        text(m_organization), text(m_organizationalUnit), text(m_emailAddress), m_publicKey.get(),
        m_privateKey.get(), m_digest);
    if (!m_selfSignedCertificate) {
        fail(QStringLiteral("Failed create self signed certificate."));
        return;
    }
    createX509Request();
}

void CVRequestSCEP::createX509Request()
{
    m_request = CVX509RequestGenerator::createGenarateReuest(m_digest, m_subjects, m_publicKey.get(),
                                                             m_privateKey.get(), m_challenge.constData());
    if (!m_request) {
        fail(QStringLiteral("Failed create x509 request."));
        return;
    }
    envelopedX509Request();
}

void CVRequestSCEP::envelopedX509Request()
{
    m_envelope = CVEnvelopedGenerator::createEnvelopedData(m_recipientCertificate.get(), m_request.get());
    if (!m_envelope) {
        fail(QStringLiteral("Failed enveloped x509 request."));
        return;
    }
    sendPKIRequest();
}

void CVRequestSCEP::sendPKIRequest()
{
    if (CVCertUtil::transactionIdGenerator(m_publicKey.get(), m_transactionId) <= 0) {
        fail(QStringLiteral("Failed create transId."));
        return;
    }
    QByteArray nonce(CVRequestMessageGenerator::kSenderNonceLength, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(nonce.data()), int(nonce.size())) != 1) {
        fail(QStringLiteral("Failed create senderNonce."));
        return;
    }
    m_senderNonce = nonce;
    const std::optional<QString> message = CVRequestMessageGenerator::createRequestMessage(
        m_envelope.get(), m_selfSignedCertificate.get(), m_privateKey.get(), m_digest, m_transactionId.constData(),
        m_senderNonce);
    if (!message) {
        // Signing the envelope is the last part of wrapping the request for the server; its
        // failure reads to the user as the envelope's.
        fail(QStringLiteral("Failed enveloped x509 request."));
        return;
    }
    connection(kPKIOperation, *message);
}

void CVRequestSCEP::decryptResponse()
{
    std::optional<QByteArray> failInfo;
    if (m_reply)
        m_issuedCertificate = CVCertResponse::decryptSignedData(
            m_reply.get(), m_privateKey.get(), m_selfSignedCertificate.get(), m_transactionId.constData(),
            m_senderNonce, m_replySignerCertificate.get(), &failInfo);
    if (failInfo)
        CVLogger::logCenter()->error("SCEP FAILURE failInfo: %@", failInfoText(*failInfo));
    if (!m_issuedCertificate) {
        fail(QStringLiteral("Failed response certificate."));
        return;
    }
    importCertificate();
}

void CVRequestSCEP::importCertificate()
{
    const char *commonName = m_commonName ? m_commonName->constData() : nullptr;
    const int result =
        m_isSystemKeychain
            ? CVImportX509Certificate::importX509CertificateToSystem(m_issuedCertificate.get(), m_privateKey.get(),
                                                                     commonName)
            : CVImportX509Certificate::importX509Certificate(m_issuedCertificate.get(), m_privateKey.get(),
                                                             commonName);
    if (result < 1) {
        finish(kFailedImportCertificate, QStringLiteral("Failed import certificate."));
        return;
    }
    if (IssuedCertificateSink *sink = IssuedCertificateSink::current())
        sink->certificateInstalled(m_issuedCertificate.get());
    finish(kSucessfulImportCerticate, QStringLiteral("Succeed import certificate."));
}

void CVRequestSCEP::finish(const QString &name, const QString &message)
{
    // A key nobody will use is not searched for any longer.
    if (m_keyRace)
        m_keyRace->stop();
    NotificationCenter::defaultCenter().post(name, QVariantMap{{QStringLiteral("message"), message}}, this);
    // The last reference goes from the event loop, never from inside one of this object's own
    // callbacks.
    if (std::shared_ptr<CVRequestSCEP> self = std::move(m_keepAlive))
        MainThread::async([self] {});
}
