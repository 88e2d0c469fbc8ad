#include "shared/HelperConnection.h"

#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>

#include <sys/socket.h>
#include <unistd.h>

// The transport between the application, the broker and the helper: every request gets its own
// answer or the connection's end, exactly once, and a handed-over descriptor arrives with the
// reply it belongs to.
class TestHelperConnection : public QObject
{
    Q_OBJECT

private:
    struct Pair
    {
        std::unique_ptr<HelperConnection> client;
        std::unique_ptr<HelperConnection> server;
    };
    static Pair makePair()
    {
        UniqueFd a, b;
        QString error;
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
        for (const QString &op : {QStringLiteral("first"), QStringLiteral("second")})
            pair.client->sendRequest(op, QCborMap{{QStringLiteral("big"), QByteArray(200000, 'x')}},
                                     [&answers, op](const std::optional<HelperMessage> &reply, UniqueFd fd) {
                                         QVERIFY(reply);
                                         QVERIFY(!fd.isValid());
                                         QCOMPARE(reply->operation, op);
                                         answers.insert(op, reply->arguments.value(QStringLiteral("n")).toInteger());
                                     });
        QTRY_COMPARE(answers.size(), 2);
        QCOMPARE(answers.value(QStringLiteral("first")), 1);
        QCOMPARE(answers.value(QStringLiteral("second")), 2);
        QCOMPARE(pair.client->pendingRequests(), std::size_t(0));
    }

    void descriptorTravelsWithItsReply()
    {
        Pair pair = makePair();
        QTemporaryFile file;
        QVERIFY(file.open());
        file.write("endpoint");
        file.flush();
        connect(pair.server.get(), &HelperConnection::requestReceived, this, [&](const HelperMessage &request) {
            pair.server->reply(request, {}, UniqueFd(::dup(file.handle())));
        });
        UniqueFd got;
        bool answered = false;
        pair.client->sendRequest(QStringLiteral("endpoint"), {},
                                 [&](const std::optional<HelperMessage> &reply, UniqueFd fd) {
                                     answered = reply.has_value();
                                     got = std::move(fd);
                                 });
        QTRY_VERIFY(answered);
        QVERIFY(got.isValid());
        char bytes[8] = {};
        QCOMPARE(::pread(got.get(), bytes, sizeof(bytes), 0), ssize_t(8));
        QCOMPARE(QByteArray(bytes, 8), QByteArray("endpoint"));
    }

    void endedConnectionEndsEveryWaitingRequestOnce()
    {
        Pair pair = makePair();
        QSignalSpy invalidated(pair.client.get(), &HelperConnection::invalidated);
        int ended = 0;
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
        QCOMPARE(ended, 4);
        QCOMPARE(invalidated.size(), 1);
    }

    // A peer that breaks the protocol loses the connection, and every request with it.
    void brokenPeerEndsTheConnection_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("reply to no request") << HelperMessage{99, QStringLiteral("op"), {}}.encode();
        QTest::newRow("frame too large") << QByteArray::fromHex("7fffffff");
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

        Pair pair = makePair();
        const std::optional<PeerCredentials> peer = pair.server->peerCredentials();
        QVERIFY(peer);
        QCOMPARE(peer->pid, ::getpid());
        QCOMPARE(peer->uid, ::getuid());
    }
};

QTEST_GUILESS_MAIN(TestHelperConnection)
#include "tst_helperconnection.moc"
