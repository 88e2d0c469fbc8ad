/*
 * Runs an HTTPS server that can spoil its own answers as a scenario demands. Bytes from a socket
 * pass through readFrom into a buffer for that connection, processBuffer cuts requests out of it,
 * and handle serves the admin endpoints or records the request, picks a misbehaviour rule and
 * answers. Complete answers end in finishAnswer, which closes the connection or returns to the
 * buffer for the next request. The flags in m_connections keep a second answer from starting while
 * one is under way. It all runs on signals and timers of the event loop, so there are no locks.
 */
#include "TestServer.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QStringDecoder>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <cstdio>

namespace testserver {

namespace {

// A request below this path is neither recorded nor matched against the misbehaviour rules, so
// asking for the request list does not change it.
const QByteArray AdminPrefix = "/__admin/";

// One line of the request log on stderr, with the time in front.
void logLine(const QString &text)
{
    // The line is put together first and written in one call, so that its parts stay together.
    const QByteArray line =
        QDateTime::currentDateTime().toString(u"HH:mm:ss.zzz").toUtf8() + ' ' + text.toUtf8() + '\n';
    (void)std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    (void)std::fflush(stderr);
}

HttpResponse json(int status, const QJsonValue &value)
{
    // A value that is neither array nor object, such as the undefined one a missing key gives,
    // becomes an empty object, so the body is then {}.
    const QByteArray body = value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Indented)
                                            : QJsonDocument(value.toObject()).toJson(QJsonDocument::Indented);
    return HttpResponse::text(status, body, "application/json");
}

HttpResponse jsonError(int status, const QString &text)
{
    return json(status, QJsonObject{{QStringLiteral("error"), text}});
}

std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end of the bytes count as an error instead of
    // being kept for a next call. The decoding happens on the assignment to the QString, so
    // hasError has to be asked after it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// QSslKey must be told the algorithm, so each one is tried until a key comes out. If none fits,
// the result is a null key and nothing is reported here.
QSslKey readKey(const QByteArray &pem)
{
    for (QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
        QSslKey key(pem, algorithm);
        if (!key.isNull())
            return key;
    }
    return {};
}

} // namespace

TestServer::TestServer(const Pki &pki, OrbisvService &service, QObject *parent)
    : QObject(parent)
    , m_service(service)
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    const QSslCertificate leaf(pki.certPem());
    const QSslCertificate ca(pki.caPem());
    // The leaf comes first, as Qt takes the first entry for the server's own certificate and sends
    // the others along as its chain.
    config.setLocalCertificateChain({leaf, ca});
    config.setPrivateKey(readKey(pki.keyPem()));
    // Clients are not asked for a certificate. Their own check of the server is not affected by
    // this.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    config.setProtocol(QSsl::TlsV1_2OrLater);
    m_server.setSslConfiguration(config);

    // QSslServer queues a socket only after its TLS handshake, and this signal follows the
    // queueing. newConnection can come earlier, when there is nothing to fetch yet.
    connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, &TestServer::acceptConnections);
    connect(&m_server, &QSslServer::errorOccurred, this, [](QSslSocket *, QAbstractSocket::SocketError error) {
        logLine(QStringLiteral("connection failed before a request (socket error %1)").arg(static_cast<int>(error)));
    });
    connect(&m_server, &QSslServer::handshakeInterruptedOnError, this, [](QSslSocket *, const QSslError &error) {
        logLine(QStringLiteral("TLS handshake failed: ") + error.errorString());
    });
}

// m_connections is declared after m_server and so is destroyed before it, while the server still
// owns its sockets. A disconnected handler running at that point would reach into a dead hash, and
// QObject would cut the connections to this object only later.
TestServer::~TestServer()
{
    // The sockets go with the server; their signals must not reach this half-destroyed object.
    for (QSslSocket *socket : m_connections.keys())
        socket->disconnect(this);
    m_server.disconnect(this);
}

bool TestServer::listen(quint16 port, QString *error)
{
    // Port 0 lets the system choose a free port, which port() reports afterwards.
    if (m_server.listen(QHostAddress::LocalHost, port))
        return true;
    *error = m_server.errorString();
    return false;
}

void TestServer::setScenario(const Scenario &scenario)
{
    // The counts in m_remaining match the scenario's rules by index, so both are replaced
    // together. Loading the same scenario again also starts its counts afresh.
    m_service.setScenario(scenario);
    m_remaining.clear();
    for (const Misbehaviour &m : scenario.misbehave)
        m_remaining.append(m.times);
}

void TestServer::acceptConnections()
{
    // Empties the whole queue, so a later signal for a socket already taken here just finds
    // nothing.
    while (QTcpSocket *tcp = m_server.nextPendingConnection()) {
        auto *socket = qobject_cast<QSslSocket *>(tcp);
        if (!socket) {
            tcp->deleteLater();
            continue;
        }
        // The entry must exist before the first read, because readFrom ignores sockets that have
        // none.
        m_connections.insert(socket, Connection());
        connect(socket, &QIODevice::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QAbstractSocket::disconnected, this, [this, socket] {
            // Removing the entry tells delayed work that the connection is gone. The socket is
            // still emitting this signal, so it may only be deleted later.
            m_connections.remove(socket);
            socket->deleteLater();
        });
        // Data that came in before readyRead was connected raises no new signal, and a client
        // waiting for its answer may send nothing more.
        if (socket->bytesAvailable() > 0)
            readFrom(socket);
    }
}

void TestServer::readFrom(QSslSocket *socket)
{
    const auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    // Reading comes before the check, so that bytes for a stalled or closing connection are
    // drained and dropped. A busy connection still collects them for later.
    const QByteArray data = socket->readAll();
    if (it->stalled || it->closing)
        return;
    it->buffer += data;
    processBuffer(socket);
}

void TestServer::processBuffer(QSslSocket *socket)
{
    for (;;) {
        // Looked up again in each round, because handling a request can set a flag or remove the
        // entry, which would leave an old iterator invalid.
        const auto it = m_connections.find(socket);
        if (it == m_connections.end() || it->busy || it->stalled || it->closing)
            return;
        // One read may hold several requests or part of one. The loop relies on parseRequest
        // taking a finished request out of the buffer, else the same one would be answered again.
        ParseResult result = parseRequest(it->buffer);
        if (result.state == ParseResult::State::NeedMore)
            return;
        if (result.state == ParseResult::State::Error) {
            logLine(QStringLiteral("bad request: %1 -> %2")
                        .arg(QString::fromUtf8(result.errorText))
                        .arg(result.errorStatus));
            // After a parse error nobody knows where the next request starts, so the connection is
            // not kept.
            send(socket, HttpResponse::text(result.errorStatus, result.errorText + '\n', "text/plain; charset=UTF-8"),
                 false);
            return;
        }
        handle(socket, result.request);
    }
}

void TestServer::handle(QSslSocket *socket, const HttpRequest &request)
{
    const bool keepAlive = request.keepAlive();
    QString summary;
    if (request.path.startsWith(AdminPrefix)) {
        const HttpResponse response = admin(request, &summary);
        log(request, response.status, response.body.size(), summary);
        send(socket, response, keepAlive);
        return;
    }

    // Recorded before a rule is chosen, so requests that are stalled or cut off show up in the
    // list too.
    record(request);
    // Stall, raw, redirect, endless and large replace the answer and return before the service
    // sees the request, so its state stays as it was. Close and pieces only spoil the delivery of
    // the service's real answer.
    const Misbehaviour *m = misbehaviourFor(request);
    if (m && m->kind == Misbehaviour::Kind::Stall) {
        m_connections[socket].stalled = true;
        log(request, 0, 0, QStringLiteral("stalled: no answer will come"));
        return;
    }
    if (m && m->kind == Misbehaviour::Kind::Raw) {
        const HttpResponse response = HttpResponse::text(m->status, m->body, m->contentType);
        log(request, response.status, response.body.size(), QStringLiteral("raw answer from the scenario"));
        send(socket, response, keepAlive);
        return;
    }

    if (m && m->kind == Misbehaviour::Kind::Redirect) {
        HttpResponse response = HttpResponse::text(m->status, "moved\n");
        response.setHeader("Location", m->location.toUtf8());
        log(request, response.status, response.body.size(), QStringLiteral("redirect to ") + m->location);
        send(socket, response, keepAlive);
        return;
    }
    if (m && (m->kind == Misbehaviour::Kind::Endless || m->kind == Misbehaviour::Kind::Large)) {
        const bool endless = m->kind == Misbehaviour::Kind::Endless;
        HttpResponse response = HttpResponse::text(m->status, {}, m->contentType);
        response.streamed = true;
        // The length is announced only for a large body with announceLength set; -1 stands for no
        // length.
        response.streamedLength = !endless && m->announceLength ? m->bytes : -1;
        // Without a length the body ends only with the connection.
        const bool keepOpen = keepAlive && response.streamedLength >= 0;
        log(request, response.status, endless ? -1 : m->bytes,
            endless ? QStringLiteral("endless body") : QStringLiteral("large body"));
        socket->write(response.head(keepOpen));
        // The pattern must not be empty, because stream divides by its size.
        stream(socket, endless ? -1 : m->bytes, m->body.isEmpty() ? QByteArray("x") : m->body, keepOpen);
        return;
    }

    const QByteArray host = request.header("Host");
    const QString origin = QStringLiteral("https://")
                           + (host.isEmpty() ? QStringLiteral("127.0.0.1:%1").arg(port()) : QString::fromUtf8(host));
    // The request takes full effect in the service here, even if a close rule then cuts the answer
    // short.
    const HttpResponse response = m_service.handle(request, origin, &summary);

    if (m && m->kind == Misbehaviour::Kind::Close) {
        // With a body of 101 bytes, -1 sends 50 of them, and a setting of 500 is limited to 101.
        // The head is still the one of the whole answer.
        const qsizetype bytes =
            m->bytes < 0 ? response.body.size() / 2 : qMin<qsizetype>(m->bytes, response.body.size());
        log(request, response.status, bytes, summary + QStringLiteral(" [closed after %1 body bytes]").arg(bytes));
        socket->write(response.head(keepAlive) + response.body.left(bytes));
        close(socket);
        return;
    }
    if (m && m->kind == Misbehaviour::Kind::Pieces) {
        // The limits leave no piece without body bytes, except the single piece of an empty body.
        // Ten bytes in 3 pieces are cut at 3 and 6, giving 3, 3 and 4 bytes.
        const qsizetype count = std::clamp<qsizetype>(m->pieces, 1, std::max<qsizetype>(1, response.body.size()));
        QList<QByteArray> pieces;
        for (qsizetype i = 0; i < count; ++i) {
            const qsizetype from = response.body.size() * i / count;
            const qsizetype to = response.body.size() * (i + 1) / count;
            pieces.append(response.body.mid(from, to - from));
        }
        pieces.first().prepend(response.head(keepAlive));
        log(request, response.status, response.body.size(),
            summary + QStringLiteral(" [in %1 pieces, %2 ms apart]").arg(count).arg(m->pauseMs));
        // Set before the first piece goes out, so that a request arriving during the pauses waits
        // in the buffer.
        m_connections[socket].busy = true;
        sendPieces(socket, pieces, m->pauseMs, keepAlive);
        return;
    }
    log(request, response.status, response.body.size(), summary);
    send(socket, response, keepAlive);
}

HttpResponse TestServer::admin(const HttpRequest &request, QString *summary)
{
    const QByteArray what = request.path.mid(AdminPrefix.size());
    const QUrlQuery query(QString::fromUtf8(request.query));
    const QString user = query.queryItemValue(QStringLiteral("user"), QUrl::FullyDecoded);
    *summary = QStringLiteral("admin");

    if (what == "requests" && request.method == "GET")
        return json(200, m_requests);
    if (what == "applications" && request.method == "GET")
        return json(200, m_service.applicationsJson());
    // This check comes before the unknown names are sorted out, so an unknown GET gets 405 and
    // only an unknown POST gets 404.
    if (request.method != "POST")
        return jsonError(405, QStringLiteral("unknown admin request"));
    if (what == "clear") {
        const qsizetype count = m_requests.size();
        m_requests = QJsonArray();
        return json(200, QJsonObject{{QStringLiteral("cleared"), count}});
    }
    if (what == "approve" || what == "reject") {
        QString reason;
        if (!m_service.decide(user, what == "approve", &reason))
            return jsonError(409, reason);
        *summary += QStringLiteral(": %1 %2").arg(QString::fromLatin1(what), user);
        return json(200, m_service.applicationsJson().value(user));
    }
    if (what == "scenario") {
        QString error;
        const std::optional<Scenario> scenario = Scenario::fromJson(request.body, &error);
        if (!scenario)
            return jsonError(400, error);
        // Reached only with a document that parsed, so a faulty one leaves the running scenario
        // and its counts alone.
        setScenario(*scenario);
        *summary += QStringLiteral(": scenario replaced");
        return json(200, QJsonObject{{QStringLiteral("users"), scenario->users.size()}});
    }
    if (what == "expire-sessions") {
        m_service.expireSessions();
        return json(200, QJsonObject{{QStringLiteral("expired"), true}});
    }
    return jsonError(404, QStringLiteral("unknown admin request"));
}

void TestServer::record(const HttpRequest &request)
{
    // Pairs in an array keep the order and any repeated names, which an object would lose.
    QJsonArray headers;
    for (const auto &[name, value] : request.headers)
        headers.append(QJsonArray{QString::fromLatin1(name), QString::fromUtf8(value)});
    QJsonObject cookies;
    const QMap<QByteArray, QByteArray> jar = request.cookies();
    for (auto it = jar.begin(); it != jar.end(); ++it)
        cookies.insert(QString::fromUtf8(it.key()), QString::fromUtf8(it.value()));
    QJsonObject entry{{QStringLiteral("method"), QString::fromLatin1(request.method)},
                      {QStringLiteral("path"), QString::fromUtf8(request.path)},
                      {QStringLiteral("query"), QString::fromUtf8(request.query)},
                      {QStringLiteral("headers"), headers},
                      {QStringLiteral("cookies"), cookies},
                      {QStringLiteral("bodyBase64"), QString::fromLatin1(request.body.toBase64())}};
    // The Base64 entry holds the exact bytes in any case. A body of the single byte 0xFF gives
    // "/w==" there and null as text.
    if (const std::optional<QString> text = strictUtf8(request.body))
        entry.insert(QStringLiteral("bodyText"), *text);
    else
        entry.insert(QStringLiteral("bodyText"), QJsonValue::Null);
    m_requests.append(entry);
}

const Misbehaviour *TestServer::misbehaviourFor(const HttpRequest &request)
{
    const QList<Misbehaviour> &rules = m_service.scenario().misbehave;
    for (qsizetype i = 0; i < rules.size() && i < m_remaining.size(); ++i) {
        const Misbehaviour &m = rules.at(i);
        // A rule that is used up is passed over, so a later one for the same path takes its place:
        // with times 1 followed by times -1, the first request gets the first rule and the rest
        // get the second.
        if (m_remaining.at(i) == 0 || m.path.toUtf8() != request.path)
            continue;
        // An action can only match on /api.php, so a rule naming both an action and another path
        // never applies.
        if (!m.action.isEmpty() && (request.path != "/api.php" || OrbisvService::actionOf(request) != m.action))
            continue;
        if (m_remaining.at(i) > 0)
            --m_remaining[i];
        // Points into the scenario's list, so it must not be kept beyond this request: setScenario
        // replaces that list.
        return &m;
    }
    return nullptr;
}

void TestServer::send(QSslSocket *socket, const HttpResponse &response, bool keepAlive)
{
    socket->write(response.serialized(keepAlive));
    finishAnswer(socket, keepAlive);
}

void TestServer::sendPieces(const QPointer<QSslSocket> &socket, QList<QByteArray> rest, int pauseMs, bool keepAlive)
{
    // The client may have gone during the pause, which ends the chain of timers.
    if (!socket)
        return;
    // The list must not be empty here; handle passes at least one piece, and the timer is set only
    // while some are left.
    socket->write(rest.takeFirst());
    // Pushes the piece out now, so that it is not collected with the next one.
    socket->flush();
    if (rest.isEmpty()) {
        // Cleared first, since processBuffer turns back from a busy connection.
        m_connections[socket].busy = false;
        finishAnswer(socket, keepAlive);
        return;
    }
    QTimer::singleShot(pauseMs, this,
                       [this, socket, rest, pauseMs, keepAlive] { sendPieces(socket, rest, pauseMs, keepAlive); });
}

void TestServer::stream(const QPointer<QSslSocket> &socket, qint64 bytes, const QByteArray &pattern, bool keepAlive)
{
    constexpr qsizetype pieceSize = 64 * 1024;
    // Whole repeats only, so that pieces join without a break in the pattern: 3 bytes repeat 21845
    // times to 65535 bytes. A pattern above 64 KiB is used once.
    const QByteArray piece = pattern.repeated(qMax<qsizetype>(1, pieceSize / pattern.size()));
    m_connections[socket].busy = true;
    // Shared because connect stores its own copy of the lambda, and that copy and the direct call
    // below must count together.
    auto sent = std::make_shared<qint64>(0);
    auto more = std::make_shared<QMetaObject::Connection>();
    const auto writeMore = [this, socket, bytes, piece, keepAlive, sent, more] {
        if (!socket || !m_connections.contains(socket))
            return;
        // Counts both plain and encrypted bytes still waiting. Without this limit an endless body
        // would never leave the loop and would fill the memory.
        while (socket->bytesToWrite() + socket->encryptedBytesToWrite() < 4 * piece.size()) {
            if (bytes >= 0 && *sent >= bytes) {
                // Otherwise the bytes of later answers on this connection would run this again and
                // finish an answer twice.
                QObject::disconnect(*more);
                m_connections[socket].busy = false;
                finishAnswer(socket, keepAlive);
                return;
            }
            // The last piece is cut to fit: 100000 bytes in pieces of 65536 go out as 65536 and
            // 34464.
            const qint64 size = bytes < 0 ? piece.size() : qMin<qint64>(piece.size(), bytes - *sent);
            socket->write(piece.constData(), size);
            *sent += size;
        }
    };
    *more = connect(socket, &QSslSocket::encryptedBytesWritten, this, writeMore);
    // Called once by hand to start the body. The connection is made before, so that a short body
    // finished in this call can already drop it.
    writeMore();
}

void TestServer::finishAnswer(QSslSocket *socket, bool keepAlive)
{
    if (!keepAlive) {
        close(socket);
        return;
    }
    // Requests that arrived while the answer was written wait in the buffer.
    QTimer::singleShot(0, this, [this, socket = QPointer<QSslSocket>(socket)] {
        if (socket)
            processBuffer(socket);
    });
}

void TestServer::close(QSslSocket *socket)
{
    const auto it = m_connections.find(socket);
    // Marked before disconnecting, because the disconnected signal may remove the entry during
    // that call. disconnectFromHost still lets written data go out first.
    if (it != m_connections.end())
        it->closing = true;
    socket->disconnectFromHost();
}

void TestServer::log(const HttpRequest &request, int status, qsizetype bytes, const QString &summary)
{
    // Status 0 stands for a request that gets no answer, and an endless body is logged with -1
    // bytes.
    const QString answer = status ? QStringLiteral("%1, %2 bytes").arg(status).arg(bytes) : QStringLiteral("-");
    logLine(QString::fromLatin1(request.method) + u' ' + QString::fromUtf8(request.target) + QStringLiteral(" -> ")
            + answer + (summary.isEmpty() ? QString() : QStringLiteral("  ") + summary));
}

} // namespace testserver
