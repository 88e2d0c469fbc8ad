/*
 * Exercises both ends of a local socket connection inside one process and one thread. Some tests
 * join two HelperConnection objects and let them talk; others keep one end as a bare descriptor
 * and write frames by hand, to play a peer that misbehaves. Nothing arrives until the event loop
 * runs, which the QTRY macros and qWait() take care of. Bytes written before that point are
 * therefore all waiting when the receiver first looks.
 */
#include "shared/HelperConnection.h"

#include "PassDescriptors.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <QDeadlineTimer>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

// The transport between the application, the broker and the helper: every request gets its own
// answer or the connection's end, exactly once, and a handed-over descriptor arrives with the
// reply it belongs to.
class TestHelperConnection : public QObject
{
    Q_OBJECT

private:
    // Owns both ends. Resetting one member closes that end, which the other sees as the peer going
    // away.
    struct Pair
    {
        std::unique_ptr<HelperConnection> client;
        std::unique_ptr<HelperConnection> server;
    };
    static Pair makePair()
    {
        UniqueFd a, b;
        QString error;
        // A QVERIFY leaves by a plain return without a value, which a function returning a Pair
        // cannot do, so a failure here stops the program.
        if (!HelperConnection::makePair(&a, &b, &error))
            qFatal("socketpair: %s", qPrintable(error));
        return {std::make_unique<HelperConnection>(std::move(a), HelperConnection::Role::Client),
                std::make_unique<HelperConnection>(std::move(b), HelperConnection::Role::Server)};
    }

private slots:
    void repliesReachTheirOwnRequests()
    {
        Pair pair = makePair();
        // The server answers the second request first: each answer must find its own request.
        QList<HelperMessage> received;
        connect(pair.server.get(), &HelperConnection::requestReceived, this, [&](const HelperMessage &request) {
            received.append(request);
            if (received.size() == 2) {
                pair.server->reply(received.at(1), QCborMap{{QStringLiteral("n"), 2}});
                pair.server->reply(received.at(0), QCborMap{{QStringLiteral("n"), 1}});
            }
        });
        QMap<QString, qint64> answers;
        // At 200000 bytes each, the two requests are large enough that they may cross the socket
        // in pieces, so the framing is tested together with the matching.
        for (const QString &op : {QStringLiteral("first"), QStringLiteral("second")})
            pair.client->sendRequest(op, QCborMap{{QStringLiteral("big"), QByteArray(200000, 'x')}},
                                     [&answers, op](const std::optional<HelperMessage> &reply, UniqueFd fd) {
                                         // A failed check leaves only this callback. The answer is
                                         // then not recorded, and the wait below fails as well.
                                         QVERIFY(reply);
                                         QVERIFY(!fd.isValid());
                                         QCOMPARE(reply->operation, op);
                                         answers.insert(op, reply->arguments.value(QStringLiteral("n")).toInteger());
                                     });
        QTRY_COMPARE(answers.size(), 2);
        QCOMPARE(answers.value(QStringLiteral("first")), 1);
        QCOMPARE(answers.value(QStringLiteral("second")), 2);
        // An answered request must not stay in the client's list of waiting ones.
        QCOMPARE(pair.client->pendingRequests(), std::size_t(0));
    }

    void descriptorTravelsWithItsReply()
    {
        Pair pair = makePair();
        UniqueFd endpoint, handed;
        QString error;
        QVERIFY(HelperConnection::makePair(&endpoint, &handed, &error));
        // The reply takes over the descriptor, so this handler can serve one request only.
        connect(pair.server.get(), &HelperConnection::requestReceived, this,
                [&](const HelperMessage &request) { pair.server->reply(request, {}, std::move(handed)); });
        UniqueFd got;
        bool answered = false;
        pair.client->sendRequest(QStringLiteral("endpoint"), {},
                                 [&](const std::optional<HelperMessage> &reply, UniqueFd fd) {
                                     answered = reply.has_value();
                                     got = std::move(fd);
                                 });
        QTRY_VERIFY(answered);
        QVERIFY(got.isValid());
        // It is the other end of the pair.
        QCOMPARE(::write(endpoint.get(), "endpoint", 8), ssize_t(8));
        char bytes[8] = {};
        // The eight bytes are already in the socket's buffer, so the read finds them without the
        // event loop.
        QCOMPARE(::read(got.get(), bytes, sizeof(bytes)), ssize_t(8));
        QCOMPARE(QByteArray(bytes, 8), QByteArray("endpoint"));
    }

    // Descriptors a peer passes that the receiver did not ask for end the connection, and are
    // closed (off the receiving thread) rather than kept.
    void unwantedDescriptorsEndTheConnection_data()
    {
        // The flag picks which role receives the descriptors. A server accepts none with a
        // request. A client does accept a single socket with a reply, as the test above shows, so
        // its rows use a regular file and a second socket.
        QTest::addColumn<bool>("toServer");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("regularFile");
        QTest::newRow("a request with a socket") << true << 1 << false;
        QTest::newRow("a request with many") << true << 200 << false;
        QTest::newRow("a reply with a file") << false << 1 << true;
        QTest::newRow("a reply with two sockets") << false << 2 << false;
    }
    void unwantedDescriptorsEndTheConnection()
    {
        QFETCH(bool, toServer);
        QFETCH(int, count);
        QFETCH(bool, regularFile);
        UniqueFd mine, theirs;
        QString error;
        QVERIFY(HelperConnection::makePair(&mine, &theirs, &error));
        HelperConnection connection(std::move(mine),
                                    toServer ? HelperConnection::Role::Server : HelperConnection::Role::Client);
        QSignalSpy invalidated(&connection, &HelperConnection::invalidated);
        QSignalSpy requests(&connection, &HelperConnection::requestReceived);
        // Stays false in the server rows, where no request is sent, which is why it is compared
        // with the opposite of toServer at the end.
        bool ended = false;
        if (!toServer)
            connection.sendRequest(QStringLiteral("endpoint"), {},
                                   [&ended](const std::optional<HelperMessage> &reply, UniqueFd) { ended = !reply; });

        QTemporaryFile file;
        QVERIFY(file.open());
        std::vector<UniqueFd> sent; // ours until passed
        std::vector<UniqueFd> kept; // the other ends of the sockets passed
        // Bare numbers for the system call; they are valid only as long as the entries in sent
        // stay open.
        std::vector<int> numbers;
        for (int i = 0; i < count; ++i) {
            UniqueFd a, b;
            // A file has no other end, so kept receives an invalid descriptor in this row and the
            // check for closed ends is left out.
            if (regularFile)
                a.reset(::dup(file.handle()));
            else
                QVERIFY(HelperConnection::makePair(&a, &b, &error));
            numbers.push_back(a.get());
            sent.push_back(std::move(a));
            kept.push_back(std::move(b));
        }
        const QByteArray frame =
            HelperMessage{1, QStringLiteral("endpoint"), QCborMap{{QStringLiteral("fd"), true}}}.encode();
        QCOMPARE(sendWithDescriptors(theirs.get(), frame, numbers), ssize_t(frame.size()));
        // Closes our own copies. While one of them is open, the other end does not see the socket
        // as closed, and the last check would wait in vain.
        sent.clear();

        QTRY_COMPARE(invalidated.size(), 1);
        QCOMPARE(requests.size(), 0);
        QCOMPARE(ended, !toServer);
        // The receiver let go of its copies: the sockets' other ends see them closed.
        if (!regularFile)
            QTRY_VERIFY(std::all_of(kept.begin(), kept.end(), [](const UniqueFd &fd) {
                // A result of 0 means that the peer has closed. While a copy is still open, the
                // call returns -1 at once instead of blocking, and the check is repeated.
                char byte = 0;
                return ::recv(fd.get(), &byte, 1, MSG_DONTWAIT) == 0;
            }));
    }

    // A wait with a bound ends at the bound, once; the late answer is dropped without ending
    // the connection.
    void requestTimeout()
    {
        Pair pair = makePair();
        QList<HelperMessage> received;
        connect(pair.server.get(), &HelperConnection::requestReceived, this,
                [&](const HelperMessage &request) { received.append(request); });
        int calls = 0;
        bool answered = true;
        pair.client->sendRequest(
            QStringLiteral("slow"), {},
            [&](const std::optional<HelperMessage> &reply, UniqueFd) {
                ++calls;
                answered = reply.has_value();
            },
            200);
        QTRY_COMPARE(calls, 1);
        QVERIFY(!answered);
        // The request did reach the server, so the bound ended the wait for an answer and not an
        // attempt to send.
        QCOMPARE(received.size(), 1);
        // The client has to tell this reply, whose request it gave up, from one to a request it
        // never made; the latter ends the connection, as the test of broken peers shows.
        pair.server->reply(received.first(), {});
        bool next = false;
        pair.client->sendRequest(QStringLiteral("next"), {}, [&](const std::optional<HelperMessage> &reply, UniqueFd) {
            next = reply.has_value();
        });
        QTRY_COMPARE(received.size(), 2);
        pair.server->reply(received.at(1), {});
        QTRY_VERIFY(next);
        // Replies arrive in the order sent, so once the second has come the late one has been read
        // too, and it did not run the callback again.
        QCOMPARE(calls, 1);
        QVERIFY(pair.client->isValid());
    }

    // A peer that sends a flood does not keep the others waiting: the server takes a bounded
    // number of its requests per turn.
    void floodingPeerTakesTurns()
    {
        Pair flooder = makePair();
        Pair other = makePair();
        // Both servers append to the same list, so it shows in what order the requests of the two
        // peers were taken.
        QStringList order;
        for (Pair *pair : {&flooder, &other})
            connect(pair->server.get(), &HelperConnection::requestReceived, this,
                    [&order](const HelperMessage &request) { order.append(request.operation); });
        // Written straight to the socket, so both arrive before the event loop runs.
        QByteArray flood;
        for (int i = 1; i <= 1000; ++i)
            flood += HelperMessage{quint64(i), QStringLiteral("flood"), {}}.encode();
        const int flooderSocket = flooder.client->socketDescriptor();
        // The whole flood must fit into the socket's buffer in one go, as nobody reads yet; the
        // comparison catches a partial write.
        QCOMPARE(::write(flooderSocket, flood.constData(), std::size_t(flood.size())), ssize_t(flood.size()));
        const QByteArray one = HelperMessage{1, QStringLiteral("other"), {}}.encode();
        QCOMPARE(::write(other.client->socketDescriptor(), one.constData(), std::size_t(one.size())),
                 ssize_t(one.size()));
        QTRY_COMPARE(order.size(), 1001);
        const qsizetype position = order.indexOf(QStringLiteral("other"));
        qInfo("the other peer's request was taken after %lld of the flood's", qlonglong(position));
        // The position equals the number of flood requests taken before the other one. Serving the
        // flood to its end first would give 1000. One full turn may pass before the other peer's
        // comes, and the factor of two leaves room for a second.
        QVERIFY(position >= 0 && position <= 2 * HelperConnection::kMaxRequestsPerTurn);
    }

    // A peer that never reads its replies makes the server stop reading its requests, so the
    // replies waiting for it stay bounded.
    void peerThatDoesNotReadIsNotServed()
    {
        UniqueFd mine, theirs;
        QString error;
        QVERIFY(HelperConnection::makePair(&mine, &theirs, &error));
        HelperConnection server(std::move(mine), HelperConnection::Role::Server);
        int served = 0;
        connect(&server, &HelperConnection::requestReceived, this, [&](const HelperMessage &request) {
            ++served;
            server.reply(request, QCborMap{{QStringLiteral("padding"), QByteArray(8192, 'p')}});
        });
        QByteArray requests;
        for (int i = 1; i <= 2000; ++i)
            requests += HelperMessage{quint64(i), QStringLiteral("op"), {}}.encode();
        ::fcntl(theirs.get(), F_SETFL, O_NONBLOCK);
        qsizetype written = 0;
        const QDeadlineTimer deadline(5000);
        // Once the server stops reading, written no longer grows, so the deadline is what ends the
        // loop. The short wait in each round lets the server work.
        while (written < requests.size() && !deadline.hasExpired()) {
            const ssize_t n =
                ::write(theirs.get(), requests.constData() + written, std::size_t(requests.size() - written));
            if (n > 0)
                written += n;
            QTest::qWait(5);
        }
        QTest::qWait(200);
        // Replies of 8 KiB: the socket's buffers plus the bound hold a few dozen, not 2000.
        qInfo("served %d requests of a peer that reads nothing", served);
        // Serving everything would queue 2000 replies of 8192 bytes, about 16 MB; the limit of 200
        // allows about 1.6 MB. The connection must still be valid, since the server only pauses
        // and does not drop the peer.
        QVERIFY(served < 200);
        QVERIFY(server.isValid());
    }

    void endedConnectionEndsEveryWaitingRequestOnce()
    {
        Pair pair = makePair();
        QSignalSpy invalidated(pair.client.get(), &HelperConnection::invalidated);
        int ended = 0;
        // None of these gets an answer, so each callback must run once with an empty reply when
        // the server goes away.
        for (int i = 0; i < 3; ++i)
            pair.client->sendRequest(QStringLiteral("op"), {}, [&ended](const std::optional<HelperMessage> &reply, UniqueFd) {
                QVERIFY(!reply);
                ++ended;
            });
        pair.server.reset(); // the peer goes away without answering
        QTRY_COMPARE(invalidated.size(), 1);
        QCOMPARE(ended, 3);
        // A request on the ended connection gets its end at once.
        pair.client->sendRequest(QStringLiteral("late"), {}, [&ended](const std::optional<HelperMessage> &reply, UniqueFd) {
            QVERIFY(!reply);
            ++ended;
        });
        // No event loop has run since the call, so the callback came from within sendRequest()
        // itself. Callers must be ready for that. The signal is not sent a second time.
        QCOMPARE(ended, 4);
        QCOMPARE(invalidated.size(), 1);
    }

    // A peer that breaks the protocol loses the connection, and every request with it.
    void brokenPeerEndsTheConnection_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // The client has one request waiting, and 99 is not its number.
        QTest::newRow("reply to no request") << HelperMessage{99, QStringLiteral("op"), {}}.encode();
        // These four bytes announce a length and no body follows, so the connection has to end on
        // the length alone instead of waiting for the rest.
        QTest::newRow("frame too large") << QByteArray::fromHex("7fffffff");
        // A length of 1, then the single byte 01, which in CBOR is the number 1 and so not a
        // message map.
        QTest::newRow("not a map") << QByteArray::fromHex("0000000101");
        QTest::newRow("descriptor announced, none sent")
            << HelperMessage{1, QStringLiteral("op"), QCborMap{{QStringLiteral("fd"), true}}}.encode();
    }
    void brokenPeerEndsTheConnection()
    {
        QFETCH(QByteArray, bytes);
        UniqueFd mine, theirs;
        QString error;
        QVERIFY(HelperConnection::makePair(&mine, &theirs, &error));
        HelperConnection client(std::move(mine), HelperConnection::Role::Client);
        QSignalSpy invalidated(&client, &HelperConnection::invalidated);
        bool ended = false;
        // A waiting request is needed to show that the breach also ends it, with an empty reply.
        client.sendRequest(QStringLiteral("op"), {}, [&ended](const std::optional<HelperMessage> &reply, UniqueFd) {
            ended = !reply;
        });
        QCOMPARE(::write(theirs.get(), bytes.constData(), std::size_t(bytes.size())), ssize_t(bytes.size()));
        QTRY_COMPARE(invalidated.size(), 1);
        QVERIFY(ended);
        QVERIFY(!client.isValid());
    }

    void namedSocketAndPeerCredentials()
    {
        QString error;
        QVERIFY(!HelperConnection::connectToPath(QStringLiteral("/nonexistent/helper.sock"), &error));
        QVERIFY(!error.isEmpty());

        // A listener whose queue is full and stays so: the connect gives up at its bound.
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("full.sock"));
        UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The structure starts out zeroed and the last byte is never written, so the path stays
        // terminated.
        std::strncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof(address.sun_path) - 1);
        QCOMPARE(::bind(listener.get(), reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
        // Nothing ever accepts from this listener. On Linux a queue length of 0 still lets one
        // connection wait, so a later attempt finds the queue full.
        QCOMPARE(::listen(listener.get(), 0), 0);
        std::vector<std::unique_ptr<HelperConnection>> queued;
        for (int i = 0; i < 3; ++i) {
            // Each attempt may wait 300 ms at most. The first one that fails ends the loop and
            // leaves its reason in error for the check below.
            std::unique_ptr<HelperConnection> connection(HelperConnection::connectToPath(path, &error, nullptr, 300));
            if (!connection)
                break;
            queued.push_back(std::move(connection));
        }
        QVERIFY(queued.size() < 3);
        QVERIFY2(error.contains(QStringLiteral("queue stayed full")), qPrintable(error));

        Pair pair = makePair();
        const std::optional<PeerCredentials> peer = pair.server->peerCredentials();
        QVERIFY(peer);
        // Both ends were created by this process, so the peer's process and user are the test's
        // own.
        QCOMPARE(peer->pid, ::getpid());
        QCOMPARE(peer->uid, ::getuid());
    }
};

QTEST_GUILESS_MAIN(TestHelperConnection)
#include "tst_helperconnection.moc"
