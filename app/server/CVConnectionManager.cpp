/*
 * Runs the HTTPS exchanges of enrolment, from the first probe to the profile request. Each public
 * call builds a request and hands it to run() with an ending and, where the answer needs parsing,
 * a reader. run() limits trust, redirects, size and time, and reads large answers on a worker
 * thread. The ending posts its outcome as notifications, which endExchange() holds back and
 * matches against what the caller handles. Log-on, invitation and empty post set m_connectedURL,
 * which application and withdrawal use, so one of those has to come first.
 */
#include "server/CVConnectionManager.h"

#include "enroll/ProfileRecord.h"
#include "log/CVLogger.h"
#include "platform/CVUtil.h"
#include "platform/Localized.h"
#include "platform/NotificationCenter.h"
#include "platform/SharedNetwork.h"
#include "platform/UserDefaults.h"
#include "records/CorvaneKeychain.h"
#include "server/CADownloadBody.h"
#include "server/DeviceRegistrationDocument.h"
#include "server/LogonCredentialsSink.h"
#include "server/Origin.h"
#include "server/TrustStore.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QThreadPool>
#include <QTimer>

#include <memory>

namespace {

const QByteArray kFormContentType = QByteArrayLiteral("application/x-www-form-urlencoded");

CVConnectionManager::ExchangeKind kindOf(CVConnectionManager::ExchangeType type)
{
    using Kind = CVConnectionManager::ExchangeKind;
    // There is no default label, so a compiler that checks enum switches can point out a new
    // exchange type. ExchangeNone leaves the switch and shares the log-on's kind, and with it the
    // log-on's default outcomes.
    switch (type) {
    case CVConnectionManager::ExchangeLogon:
        return Kind::Logon;
    case CVConnectionManager::ExchangeInvite:
        return Kind::Invite;
    case CVConnectionManager::ExchangeApply:
        return Kind::Apply;
    case CVConnectionManager::ExchangeEmptyPost:
        return Kind::EmptyPost;
    case CVConnectionManager::ExchangeDrop:
        return Kind::Drop;
    case CVConnectionManager::ExchangeNone:
        break;
    }
    return Kind::Logon;
}

// Errors of the network layer (and of the protocol) mean no usable answer arrived; an HTTP status
// such as 404 or 500 is an answer like any other.
QUrl apiURL(const QString &address)
{
    // The address is placed as it stands between the scheme and the path, so it may carry a port
    // but no scheme of its own.
    return QUrl(QStringLiteral("https://") + address + QStringLiteral("/api.php"));
}

} // namespace

CVConnectionManager *CVConnectionManager::shareInstance()
{
    static CVConnectionManager *instance = new CVConnectionManager; // lives as long as the process
    return instance;
}

CVConnectionManager::CVConnectionManager() = default;

QString CVConnectionManager::getUserAgent()
{
    return CVUtil::getUserAgent();
}

// Escapes a form value byte by byte over its UTF-8 form, so one character can give several
// escapes. The ASCII characters listed in encodedASCII are escaped too; other ASCII passes
// unchanged. For example "a&b" becomes "a%26b", and "é", the bytes C3 A9, becomes "%C3%A9". The
// percent sign is in the list, so text that already looks escaped is escaped again and arrives as
// it was typed.
QString CVConnectionManager::uriEncodeForString(const QString &text)
{
    static const QByteArray encodedASCII = QByteArrayLiteral("!#$%&'-*+/=?^_`{|}~.");
    static const char hexDigits[] = "0123456789ABCDEF";
    const QByteArray bytes = text.toUtf8();
    QString encoded;
    encoded.reserve(bytes.size());
    for (const char c : bytes) {
        // The cast matters where char is signed: a byte such as 0xC3 would be negative, pass the
        // test below 0x80 and give a wrong index into hexDigits.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80 && !encodedASCII.contains(c)) {
            encoded += QLatin1Char(c);
            continue;
        }
        encoded += QLatin1Char('%');
        encoded += QLatin1Char(hexDigits[byte >> 4]);
        encoded += QLatin1Char(hexDigits[byte & 0x0F]);
    }
    return encoded;
}

QNetworkRequest CVConnectionManager::createRequestForUrl(const QUrl &url, const QByteArray &method) const
{
    // The verb is not part of a QNetworkRequest; run() is told it separately and chooses the call
    // by it.
    Q_UNUSED(method);
    QNetworkRequest request(url);
    request.setRawHeader(QByteArrayLiteral("User-Agent"), getUserAgent().toUtf8());
    request.setRawHeader(QByteArrayLiteral("Accept-Language"), CVUtil::getLanguage().toUtf8());
    request.setRawHeader(QByteArrayLiteral("Content-Type"), kFormContentType);
    return request;
}

QNetworkRequest CVConnectionManager::createSCEPRequestWithURLString(const QString &urlText) const
{
    QNetworkRequest request = createRequestForUrl(QUrl(urlText), QByteArrayLiteral("POST"));
    // Setting a raw header again replaces its value, so the form content type from
    // createRequestForUrl() does not go out beside this one.
    request.setRawHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/xml"));
    return request;
}

void CVConnectionManager::clearCookieStorage()
{
    SharedNetwork::cookieJar()->clear();
}

// Lays the headers out for the log, one to a line after an opening line break: a single field
// Accept with the value x gives "\r\n Accept : x\r\n". No fields give the line break alone.
QString CVConnectionManager::stringFromDictionary(const QList<QPair<QByteArray, QByteArray>> &fields)
{
    QString text = QStringLiteral("\r\n");
    for (const auto &field : fields)
        text += CVFormat(" %@ : %@\r\n", QString::fromUtf8(field.first), QString::fromUtf8(field.second));
    return text;
}

// Callers log before run(), so the list holds the headers set on the request so far and none that
// the network layer adds when sending. The body is not passed in, so it does not appear here.
void CVConnectionManager::logRequest(const char *label, const QString &urlText, const QNetworkRequest &request)
{
    CVLogger *log = CVLogger::logCenter();
    log->info("Send Request");
    log->debug("%@", urlText);
    QList<QPair<QByteArray, QByteArray>> fields;
    for (const QByteArray &name : request.rawHeaderList())
        fields.append({name, request.rawHeader(name)});
    log->debug("%@", stringFromDictionary(fields));
    log->info(label);
}

// A null userInfo is allowed and is posted as an empty map.
void CVConnectionManager::pushNotification(const QVariantMap *userInfo, const QString &name)
{
    NotificationCenter::defaultCenter().post(name, userInfo ? *userInfo : QVariantMap());
}

QString CVConnectionManager::serial(bool isSystem) const
{
    return isSystem ? CorvaneKeychain::getSystemAPID() : CorvaneKeychain::getLoginAPID();
}

// Starts one exchange and returns at once; done is called later exactly where the exchange ends,
// inside endExchange(), so whatever it posts is sorted against handled. It gets a null reply when
// the request was never sent. The failure pointer is null when an answer arrived and is valid only
// during the call. read may run on the answer thread, so it must work from the bytes alone and
// leave the manager's members untouched.
void CVConnectionManager::run(QNetworkRequest request, const QByteArray &method, const QByteArray &body,
                              bool relaxedTrust, const QStringList &handled, Reader read, Done done)
{
    // QUrl keeps the scheme in lower case, so an address typed with "HTTPS" passes this
    // comparison.
    if (request.url().scheme() != u"https") {
        // Everything the server sees travels encrypted; a plain-HTTP address is refused outright.
        // No URL at all (an application before any log-on) is an unsupported one.
        const bool noURL = !request.url().isValid() || request.url().scheme().isEmpty();
        const URLError error = URLError::make(noURL ? URLError::UnsupportedURL
                                                    : URLError::AppTransportSecurityRequiresSecureConnection,
                                              request.url().toString());
        // The refusal waits for the event loop, so done is not called before run() has returned,
        // just as with a real reply. The error is captured by value because the local one is gone
        // by then.
        QTimer::singleShot(0, this, [this, error, handled, done = std::move(done)] {
            endExchange(handled, [&] { done(nullptr, {}, &error, 0, {}); });
        });
        return;
    }
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    // This replaces the default CA list rather than adding to it, so the server's chain is judged
    // against the anchors of TrustStore.
    ssl.setCaCertificates(TrustStore::allAnchors());
    // Verification stays on under relaxedTrust as well: the errors are still found and recorded,
    // and it is the sslErrors handler below that lets the connection go on in spite of them.
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(ssl);
    request.setTransferTimeout(m_timeoutMs);
    // Every exchange carries the user's credentials, the session cookie or the device document, or
    // fetches the CA that trust is decided on. A redirect is followed within the origin the
    // request went to only: following one elsewhere would re-post all that to another host (a
    // 307 keeps the body) and take that host's answer as the server's.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    // The reply's own URL changes as redirects are followed, so the first one is kept and every
    // hop is compared with it, not with the hop before.
    const QUrl requested = request.url();

    QNetworkAccessManager *manager =
        relaxedTrust ? SharedNetwork::unverifiedAccessManager() : SharedNetwork::accessManager();
    QNetworkReply *reply = method == "GET" ? manager->get(request) : manager->sendCustomRequest(request, method, body);
    // The network layer holds no more of the body than the cap (and one byte to tell a body over
    // it) until it is read, so the checks below see an oversized body before it can pile up.
    reply->setReadBufferSize(kMaximumAnswerSize + 1);

    // Shared by the handlers below, which run at different times after run() has returned. The
    // finished handler reads it to tell a deliberate abort from a failure of the network.
    struct State
    {
        QList<QSslError> sslErrors;
        bool timedOut = false;
        bool refused = false; // an oversized answer or a redirect elsewhere: no answer to read
    };
    auto state = std::make_shared<State>();
    connect(reply, &QNetworkReply::sslErrors, this, [reply, state, relaxedTrust](const QList<QSslError> &errors) {
        // Kept even when the errors are ignored, so that a failure can later be described with the
        // certificate errors behind it.
        state->sslErrors = errors;
        if (relaxedTrust)
            reply->ignoreSslErrors();
    });
    // Under the user-verified policy the reply does not follow a redirect until redirectAllowed()
    // is emitted. A refusal is noted in state->refused, which the finished handler tests first.
    connect(reply, &QNetworkReply::redirected, this, [reply, state, requested](const QUrl &target) {
        Origin::vetRedirect(reply, requested, target, "Redirect", &state->refused);
    });
    const auto refuseOversized = [reply, state](qint64 bytes, bool announced) {
        // Both size checks can fire for one reply, so the first refusal is the one that is logged
        // and acted on.
        if (state->refused)
            return;
        if (announced)
            CVLogger::logCenter()->error("Answer refused: %ld bytes announced, over the limit of %ld bytes", bytes,
                                         kMaximumAnswerSize);
        else
            CVLogger::logCenter()->error("Answer refused: over the limit of %ld bytes", kMaximumAnswerSize);
        // The flag is set before the abort, because abort() can emit finished() before it returns
        // and that handler has to find it set.
        state->refused = true;
        reply->abort();
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, refuseOversized] {
        // An answer without a Content-Length gives an invalid value here and is measured by the
        // readyRead check alone.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > kMaximumAnswerSize)
            refuseOversized(length.toLongLong(), true);
    });
    // Every piece of the body is told by readyRead (downloadProgress is held back to one in 100 ms,
    // and none comes once the full buffer has stopped the transfer). Nothing reads before the
    // end, so what is available is all that came.
    connect(reply, &QNetworkReply::readyRead, this, [reply, refuseOversized] {
        // A body of exactly kMaximumAnswerSize bytes is accepted. The buffer has room for one byte
        // more, and that byte is what makes this test true.
        if (reply->bytesAvailable() > kMaximumAnswerSize)
            refuseOversized(reply->bytesAvailable(), false);
    });
    // The per-request limit is the transfer time-out above; this one bounds the whole exchange.
    auto *resourceTimer = new QTimer(reply);
    // A server that sends a few bytes now and then keeps the transfer time-out from firing; this
    // timer ends such an exchange after m_timeoutMs in total. Being a child of the reply, it is
    // deleted with it.
    resourceTimer->setSingleShot(true);
    connect(resourceTimer, &QTimer::timeout, reply, [reply, state] {
        // Aborting reports a cancelled operation, so this flag is what lets the failure be
        // described as a time-out. It has to be set before abort() for the same reason as the
        // refusal.
        state->timedOut = true;
        reply->abort();
    });
    resourceTimer->start(m_timeoutMs);

    connect(reply, &QNetworkReply::finished, this,
            [this, reply, state, requested, relaxedTrust, manager, handled, resourceTimer, read = std::move(read),
             done = std::move(done)] {
                // The reply may outlive this while its answer is read on the answer thread.
                resourceTimer->stop();
                // Tested before the body is read, so nothing of a refused answer reaches a reader
                // or the ending. The inner collectPosts() drops what done posts; the connection
                // error posted after it goes to endExchange(), which delivers it because
                // takeHandled() puts that name in every list.
                if (state->refused) {
                    // Drops the connections that were accepted without verification, so that a
                    // later request does not reuse one.
                    if (relaxedTrust)
                        manager->clearConnectionCache();
                    reply->deleteLater();
                    // The exchange's own ending still runs for what it does besides its verdict
                    // (the probe's caller hears that it ended, a form exchange leaves its flow);
                    // the verdict is that no answer came.
                    const URLError failure = URLError::make(URLError::BadServerResponse, requested.toString());
                    endExchange(handled, [&] {
                        NotificationCenter::defaultCenter().collectPosts(outcomeNames(),
                                                                         [&] { done(reply, {}, &failure, 0, {}); });
                        QVariantMap info{{QStringLiteral("message"), CVLocalizedString("login_other_failed")}};
                        pushNotification(&info, kNotificationConnectionError);
                    });
                    return;
                }
                const QByteArray data = reply->readAll();
                // Without an HTTP answer the attribute is unset and the status becomes 0, which
                // the endings take to mean that none was received.
                const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                // Held by shared pointer because finish may run long after this handler has
                // returned, once the answer thread is done.
                std::shared_ptr<const URLError> failure;
                if (state->timedOut || URLError::isTransportFailure(reply->error(), status))
                    failure = std::make_shared<URLError>(URLError::fromReply(reply->error(), state->sslErrors,
                                                                             state->timedOut, reply->request().url(),
                                                                             reply->errorString()));
                if (relaxedTrust)
                    manager->clearConnectionCache();
                // The single way out for every answer that was not refused. deleteLater() takes
                // effect only back in the event loop, so done can still use the reply.
                const auto finish = [this, reply, data, failure, status, handled, done](const AnswerReading &reading) {
                    reply->deleteLater();
                    endExchange(handled, [&] { done(reply, data, failure.get(), status, reading); });
                };
                // With no reader, a failure or an empty body, the ending gets an empty
                // AnswerReading; it must not take that for a document that was read and found
                // empty.
                if (!read || failure || data.isEmpty()) {
                    finish({});
                } else if (data.size() <= kReadOffMainThreadSize) {
                    // Small answers are read right here, since moving them to another thread would
                    // gain little; beyond kReadOffMainThreadSize the parsing would hold up the
                    // event loop.
                    finish(read(data));
                } else {
                    // The manager lives as long as the process.
                    answerThread().start([this, data, read, finish] {
                        AnswerReading reading = read(data);
                        // The result is queued back to the manager's thread, so done, its
                        // notifications and the manager's members are used there and not on the
                        // answer thread.
                        QMetaObject::invokeMethod(
                            this, [finish, reading = std::move(reading)] { finish(reading); }, Qt::QueuedConnection);
                    });
                }
            });
}

QThreadPool &CVConnectionManager::answerThread()
{
    // One thread: the profile scanner reads one document at a time, and answers are read in the
    // order they came.
    static QThreadPool *pool = [] {
        auto *threads = new QThreadPool; // as long as the process, like the manager
        threads->setMaxThreadCount(1);
        return threads;
    }();
    return *pool;
}

// The notifications that can count as the end of an exchange. A new one has to be added here, or
// endExchange() does not collect it and reports an answer without outcome.
const QStringList &CVConnectionManager::outcomeNames()
{
    static const QStringList names = {
        kNotificationRecieveOK,          kNotificationRecieveError,       kNotificationConnectionError,
        kNotificationCACert,             kNotificationTrustedCertificate, kNotificationNotTrustedCertificate,
        kNotificationParserDidEnd,
    };
    return names;
}

QStringList CVConnectionManager::handledByDefault(ExchangeKind kind)
{
    // The last return serves the exchanges whose answer is a document to parse; they expect the
    // parser's end where the probe, application and withdrawal expect a plain receipt.
    switch (kind) {
    case ExchangeKind::Probe:
        return {kNotificationRecieveOK, kNotificationCACert, kNotificationConnectionError};
    case ExchangeKind::CADownload:
        return {kNotificationTrustedCertificate, kNotificationNotTrustedCertificate, kNotificationRecieveError,
                kNotificationConnectionError};
    case ExchangeKind::Apply:
    case ExchangeKind::Drop:
        return {kNotificationRecieveOK, kNotificationRecieveError, kNotificationConnectionError};
    case ExchangeKind::Logon:
    case ExchangeKind::Invite:
    case ExchangeKind::EmptyPost:
    case ExchangeKind::Profile:
        break;
    }
    return {kNotificationParserDidEnd, kNotificationRecieveError, kNotificationConnectionError};
}

// Gives the outcomes the caller will handle for the next exchange and clears them, so one setting
// serves one exchange and the one after falls back to the defaults. The connection error is always
// added, because endExchange() and a refused answer end the wait with it.
QStringList CVConnectionManager::takeHandled(ExchangeKind kind)
{
    QStringList handled = std::exchange(m_nextHandled, QStringList());
    if (handled.isEmpty())
        handled = handledByDefault(kind);
    if (!handled.contains(kNotificationConnectionError))
        handled.append(kNotificationConnectionError);
    return handled;
}

// Runs the ending while its outcome notifications are held back, then posts again, in order, those
// the caller handles. If none is left, the caller gets a connection error instead of waiting on.
// For example, a log-on by default handles the parser's end and the two errors; if its ending
// posts only kNotificationRecieveOK, that is logged as unexpected and the connection error goes
// out. Unhandled posts beside a delivered one are dropped silently.
void CVConnectionManager::endExchange(const QStringList &handled, const std::function<void()> &ending)
{
    // Held back and sorted out afterwards rather than counted at each post, so that the profile
    // reader's announcement and any later way of posting are sorted out too.
    NotificationCenter &center = NotificationCenter::defaultCenter();
    const std::vector<Notification> posts = center.collectPosts(outcomeNames(), ending);
    QStringList unexpected;
    bool delivered = false;
    for (const Notification &post : posts) {
        if (handled.contains(post.name)) {
            center.post(post.name, post.userInfo, post.object);
            delivered = true;
        } else {
            unexpected.append(post.name);
        }
    }
    if (delivered)
        return;
    CVLogger *log = CVLogger::logCenter();
    if (unexpected.isEmpty())
        log->error("Answer without outcome");
    else
        log->error("Unexpected answer: %@", unexpected.join(QStringLiteral(", ")));
    QVariantMap info{{QStringLiteral("message"), CVLocalizedString("login_other_failed")}};
    pushNotification(&info, kNotificationConnectionError);
}

// Sends an empty POST to learn whether the server answers over a verified connection. Cookies are
// cleared first, so the probe carries no earlier session.
void CVConnectionManager::Connect(const QString &address, std::function<void()> completionHandler)
{
    clearCookieStorage();
    const QUrl url = apiURL(address);
    const QNetworkRequest request = createRequestForUrl(url, QByteArrayLiteral("POST"));
    logRequest("Try TLS Connection", url.toString(), request);
    run(request, QByteArrayLiteral("POST"), QByteArray(), false, takeHandled(ExchangeKind::Probe), {},
        [this, completionHandler = std::move(completionHandler)](
            QNetworkReply *, const QByteArray &, const URLError *failure, int status, const AnswerReading &) {
            // Runs while notifications are still held back, so the caller learns that the probe
            // has ended before any outcome reaches it. It is called after a refused address or
            // answer too.
            if (completionHandler)
                completionHandler();
            CVLogger::logCenter()->info("Receive Response: %ld", status);
            probeOutcome(failure, status);
        });
}

void CVConnectionManager::downloadCACertificate(const QString &address)
{
    const QString urlText = CVFormat("https://%@/cacert.php", address);
    // Built without createRequestForUrl(), so this GET carries none of the headers that function
    // sets.
    QNetworkRequest request{QUrl(urlText)};
    logRequest("Request Download CA Cert", urlText, request);
    // Only a first application may fetch the CA from a server it cannot verify yet; the
    // download carries no credentials and the user decides what to trust from it.
    const bool relaxed = m_flow == 0;
    // Collecting and decoding the certificates happens in the reader, so for a large download that
    // work is done on the answer thread too.
    const Reader read = [](const QByteArray &data) { return AnswerReading{{}, CADownloadBody::read(data)}; };
    run(request, QByteArrayLiteral("GET"), QByteArray(), relaxed, takeHandled(ExchangeKind::CADownload), read,
        [this](QNetworkReply *, const QByteArray &, const URLError *failure, int status, const AnswerReading &reading) {
            // Emptied before anything is judged, so a failed download does not leave the
            // certificates of an earlier one to be offered to the user.
            m_downloadedCACertificates.clear();
            // A failure that brought no status has 0 here and ends in this branch. The failure
            // test below is therefore reached only when a 200 arrived and the transfer broke
            // afterwards.
            if (status != 200) {
                QVariantMap info{{QStringLiteral("message"), CVLocalizedString("connect_failed")}};
                pushNotification(&info, kNotificationRecieveError);
                return;
            }
            if (failure) {
                // A body cut off on the way holds no certificate list to judge, and one wait
                // ends in one outcome: the failure, not a trust verdict on a fragment as well.
                QVariantMap info{{QStringLiteral("message"), CVFormat("%@%ld", failure->description, failure->code)}};
                pushNotification(&info, kNotificationConnectionError);
                return;
            }
            // An empty body is never read, so caDocument is unset and an empty list stands in for
            // it; trusted then stays false.
            const CADownloadBody body = reading.caDocument.value_or(CADownloadBody());
            m_downloadedCACertificates = body.certificates;
            bool trusted = false;
            // All the certificates have to be trusted: the first that is not ends the loop with
            // false, and an empty list counts as not trusted. The loop works on copies because the
            // line feeds are taken out before the comparison.
            for (QString certificate : body.base64Certificates) {
                certificate.remove(QLatin1Char('\n'));
                trusted = isTrustedCertificate(certificate);
                if (!trusted)
                    break;
            }
            pushNotification(nullptr, trusted ? kNotificationTrustedCertificate : kNotificationNotTrustedCertificate);
        });
}

void CVConnectionManager::SendLogon(const QString &address, const QString &userID, const QString &password,
                                    bool isSystem, const QString &inviteCode)
{
    // A log-on starts without the cookies of an earlier session. SendSystemLogon() and the
    // SendLogon() without isSystem do not clear them when called directly.
    clearCookieStorage();
    if (isSystem)
        SendSystemLogon(address, userID, password, inviteCode);
    else
        SendLogon(address, userID, password, inviteCode);
}

namespace {

// The typed values are escaped so that a "&" or "=" in them cannot start another field: the user
// "a&b" is sent as UserID=a%26b. Store, Mode and Code are added only with an invitation code, so
// without one the server is not told the store.
QByteArray logonBody(const QString &userID, const QString &password, const QString &serial, const QString &store,
                     const QString &inviteCode)
{
    QString body = CVFormat("Action=logon&UserID=%@&Password=%@&Serial=%@",
                            CVConnectionManager::uriEncodeForString(userID),
                            CVConnectionManager::uriEncodeForString(password), serial);
    if (!inviteCode.isEmpty())
        body = CVFormat("%@&Store=%@&Mode=1&Code=%@", body, store, CVConnectionManager::uriEncodeForString(inviteCode));
    return body.toUtf8();
}

} // namespace

void CVConnectionManager::SendLogon(const QString &address, const QString &userID, const QString &password,
                                    const QString &inviteCode)
{
    startLogon(address, userID, password, false, inviteCode);
}

void CVConnectionManager::SendSystemLogon(const QString &address, const QString &userID, const QString &password,
                                          const QString &inviteCode)
{
    startLogon(address, userID, password, true, inviteCode);
}

void CVConnectionManager::startLogon(const QString &address, const QString &userID, const QString &password,
                                     bool isSystem, const QString &inviteCode)
{
    // Kept until the answer comes, when formExchangeFinished() hands them to the credentials sink.
    m_userID = userID;
    m_userPassword = password;
    const QString store = isSystem ? QStringLiteral("store2") : QStringLiteral("store1");
    startFormExchange(ExchangeLogon, apiURL(address), logonBody(userID, password, serial(isSystem), store, inviteCode),
                      "Request Login");
}

void CVConnectionManager::SendInvite(const QString &address, const QString &userID, const QString &inviteCode,
                                     bool isSystem)
{
    m_userID = userID;
    const QString body = CVFormat("Action=invite&UserID=%@&Code=%@&Serial=%@", uriEncodeForString(userID),
                                  uriEncodeForString(inviteCode), serial(isSystem));
    startFormExchange(ExchangeInvite, apiURL(address), body.toUtf8(), "Request Login");
}

void CVConnectionManager::SendApply(const QString &mailAddress, const QString &description,
                                    const QString &computerName, bool isSystem)
{
    const QString body = CVFormat("Action=apply&MailAddress=%@&Description=%@&ComputerName=%@&Store=%@",
                                  uriEncodeForString(mailAddress), uriEncodeForString(description),
                                  uriEncodeForString(computerName),
                                  isSystem ? QStringLiteral("store2") : QStringLiteral("store1"));
    CVLogger::logCenter()->debug("Body request sendApply: %@", body);
    // Goes to the server of the last log-on, invitation or empty post. The cookies are left alone
    // here, as the request belongs to that session.
    startFormExchange(ExchangeApply, m_connectedURL, body.toUtf8(), "Request Application");
}

void CVConnectionManager::SendEmptyPostToWithdraw(const QString &address)
{
    startFormExchange(ExchangeEmptyPost, apiURL(address), QByteArray(), "Request Post Empty");
}

void CVConnectionManager::SendDrop()
{
    startFormExchange(ExchangeDrop, m_connectedURL, QByteArrayLiteral("Action=drop"), "Request Withdrawal");
}

// The common start of the form exchanges. Log-on and invitation first empty m_LoginData, so
// nothing of an earlier answer remains when the new one is read. Together with the empty post they
// also set m_connectedURL, before the outcome is known, so a failed attempt moves it as well.
void CVConnectionManager::startFormExchange(ExchangeType type, const QUrl &url, const QByteArray &body,
                                            const char *label)
{
    m_typeConnectServer = type;
    if (type == ExchangeLogon || type == ExchangeInvite)
        m_LoginData = QVariantMap();
    const QNetworkRequest request = createRequestForUrl(url, QByteArrayLiteral("POST"));
    if (type == ExchangeLogon || type == ExchangeInvite || type == ExchangeEmptyPost)
        m_connectedURL = url;
    logRequest(label, url.toString(), request);
    // The type is captured by value, because m_typeConnectServer may already name another exchange
    // when this one ends.
    run(request, QByteArrayLiteral("POST"), body, false, takeHandled(kindOf(type)), &readXmlAnswer,
        [this, type](QNetworkReply *reply, const QByteArray &data, const URLError *failure, int status,
                     const AnswerReading &reading) {
            formExchangeFinished(type, reply, data, failure, status, reading.announcements);
        });
}

void CVConnectionManager::formExchangeFinished(ExchangeType type, QNetworkReply *reply, const QByteArray &body,
                                               const URLError *failure, int statusCode,
                                               const std::optional<QList<ProfileRecord>> &announcements)
{
    Q_UNUSED(reply);
    if (type != ExchangeLogon && statusCode != 0)
        CVLogger::logCenter()->info("Receive Response: %ld", statusCode);
    // Reset ahead of the failure test, so a failed or refused exchange leaves its flow too.
    m_flow = 0;
    if (failure) {
        errorCheck(*failure);
        return;
    }
    // Reached only without a failure. An empty answer to a log-on leaves the sink and the stored
    // UserID as they were.
    if (type == ExchangeLogon && !body.isEmpty()) {
        if (LogonCredentialsSink *sink = LogonCredentialsSink::current())
            sink->logonSucceeded(m_userID, m_userPassword);
        UserDefaults::standardUserDefaults().setObject(m_userID, QStringLiteral("UserID"));
    }
    checkReceivedData(body, announcements);
}

void CVConnectionManager::sendSCEPConnect(const QString &urlText, const QString &challenge, const QString &deviceNote,
                                          bool isSystem)
{
    if (isSystem)
        sendSystemSCEPConnect(urlText, challenge, deviceNote);
    else
        sendSCEPConnect(urlText, challenge, deviceNote);
}

void CVConnectionManager::sendSCEPConnect(const QString &urlText, const QString &challenge, const QString &deviceNote)
{
    requestProfile(urlText, challenge, deviceNote, false);
}

void CVConnectionManager::sendSystemSCEPConnect(const QString &urlText, const QString &challenge,
                                                const QString &deviceNote)
{
    requestProfile(urlText, challenge, deviceNote, true);
}

void CVConnectionManager::requestProfile(const QString &urlText, const QString &challenge, const QString &deviceNote,
                                         bool isSystem)
{
    // Taken now: the caller's handled outcomes belong to this exchange, whatever starts meanwhile.
    const QStringList handled = takeHandled(ExchangeKind::Profile);
    // The request is built only once the document has been collected, and startWithRequest() is
    // given the outcomes taken above instead of taking its own.
    DeviceRegistrationDocument::collect(isSystem, challenge, deviceNote, [this, urlText, handled](const QByteArray &document) {
        const QNetworkRequest request = createSCEPRequestWithURLString(urlText);
        logRequest("Request Profile", urlText, request);
        startWithRequest(request, document, handled);
    });
}

void CVConnectionManager::startWithRequest(const QNetworkRequest &request, const QByteArray &body,
                                           const QStringList &handled)
{
    run(request, QByteArrayLiteral("POST"), body, false, handled, &readXmlAnswer,
        [this](QNetworkReply *, const QByteArray &data, const URLError *failure, int status,
               const AnswerReading &reading) {
            CVLogger::logCenter()->info("Receive Response: %ld", status);
            // A transfer that broke after some data takes both branches: the data is checked
            // without announcements, since run() does not read a failed answer, and then the
            // failure is reported. An empty answer without a failure takes neither, and
            // endExchange() turns that into a connection error.
            if (!data.isEmpty())
                checkReceivedData(data, reading.announcements);
            if (failure)
                errorCheck(*failure);
        });
}
