/*
 * Checks the length-prefixed CBOR framing of helper messages from both ends, then the table that
 * ties a helper command to its authorization right and default rule. Frames made by encode(), or
 * by hand with a four-byte big-endian length, are appended to a HelperMessageReader, and next()
 * must answer Message, NeedMore or Failed. Broken bodies go through decode() as well as the
 * reader, so both have to refuse them. The command tests use no messages, only the functions and
 * constants of Common.
 */
#include "shared/Common.h"
#include "shared/HelperMessage.h"

#include <QCborArray>
#include <QCborValue>
#include <QTest>
#include <QtEndian>

// The frames the three programs exchange, and the command table they share.
class TestHelperMessage : public QObject
{
    Q_OBJECT

private slots:
    void roundTripInPiecesOfEverySize();
    void malformedBodyIsRefused_data();
    void malformedBodyIsRefused();
    void oversizedFrameFailsBeforeItsBodyArrives_data();
    void oversizedFrameFailsBeforeItsBodyArrives();
    void readerStaysFailed();
    void tooLargeMessageIsNotEncoded();
    void commandsNameTheirRights_data();
    void commandsNameTheirRights();
    void enumerationVisitsEveryRightOnce();

private:
    // Puts the size in front of the body without going through encode(), so that arbitrary bytes
    // can reach the reader. A body of 2 bytes gets the header 00 00 00 02. The header may start
    // uninitialized because qToBigEndian writes all four bytes.
    static QByteArray frame(const QByteArray &body)
    {
        QByteArray header(4, Qt::Uninitialized);
        qToBigEndian(quint32(body.size()), header.data());
        return header + body;
    }
};

void TestHelperMessage::roundTripInPiecesOfEverySize()
{
    HelperMessage first;
    first.requestId = 7;
    first.operation = Common::kInstallCertToSystemKeychain;
    first.arguments.insert(QStringLiteral("authorization"), QByteArray(32, '\x5a'));
    // With 3000 bytes of data the first frame is longer than a 1000-byte piece, so every piece
    // size but the last splits it.
    first.arguments.insert(QStringLiteral("data"), QByteArray(3000, '\x01'));
    first.arguments.insert(QStringLiteral("password"), QStringLiteral("p\u00e4ss"));
    HelperMessage second;
    second.requestId = 8;
    second.operation = QStringLiteral("connectWithEndpointReply:");
    const QByteArray stream = first.encode() + second.encode();

    // Pieces of 3, 4 and 5 bytes end just before, at and just after the end of the first header.
    // The last size hands over both frames in one append.
    for (int piece : {1, 3, 4, 5, 1000, int(stream.size())}) {
        HelperMessageReader reader;
        QList<HelperMessage> got;
        for (qsizetype at = 0; at < stream.size(); at += piece) {
            reader.append(stream.mid(at, piece));
            HelperMessage message;
            HelperMessageReader::Status status;
            // One append can complete more than one frame, so the reader is drained until it has
            // no further message. With the whole stream as one piece the body of this loop runs
            // twice.
            while ((status = reader.next(&message)) == HelperMessageReader::Status::Message)
                got.append(message);
            QCOMPARE(status, HelperMessageReader::Status::NeedMore);
        }
        QCOMPARE(got.size(), 2);
        QCOMPARE(got.at(0).requestId, 7u);
        QCOMPARE(got.at(0).operation, first.operation);
        QCOMPARE(got.at(0).arguments, first.arguments);
        QCOMPARE(got.at(1).requestId, 8u);
        QVERIFY(got.at(1).arguments.isEmpty());
        QCOMPARE(reader.pending(), 0);
    }
}

void TestHelperMessage::malformedBodyIsRefused_data()
{
    QTest::addColumn<QByteArray>("body");
    const auto map = [](std::initializer_list<std::pair<QString, QCborValue>> entries) {
        QCborMap m;
        for (const auto &[key, value] : entries)
            m.insert(key, value);
        return m.toCborValue().toCbor();
    };
    // Id and op are both present, so in the two rows built from this body only the missing or the
    // extra byte can cause the refusal.
    const QByteArray good = map({{"id", 1}, {"op", "x"}});
    QTest::newRow("not CBOR") << QByteArray("\xff\xff", 2);
    QTest::newRow("cut short") << good.left(good.size() - 1);
    // A zero byte is a complete CBOR item of its own, the integer 0, so decoding must also check
    // that nothing follows the map.
    QTest::newRow("bytes after the map") << good + QByteArray(1, '\0');
    QTest::newRow("an array") << QCborArray{1, "x"}.toCborValue().toCbor();
    QTest::newRow("no id") << map({{"op", "x"}});
    QTest::newRow("negative id") << map({{"id", -1}, {"op", "x"}});
    QTest::newRow("text id") << map({{"id", "1"}, {"op", "x"}});
    QTest::newRow("no op") << map({{"id", 1}});
    QTest::newRow("empty op") << map({{"id", 1}, {"op", ""}});
    // CBOR keeps byte strings and text strings apart, so the right letter in the wrong type is
    // still refused.
    QTest::newRow("op as bytes") << map({{"id", 1}, {"op", QByteArray("x")}});
    QTest::newRow("args as array") << map({{"id", 1}, {"op", "x"}, {"args", QCborArray{1}}});
}

void TestHelperMessage::malformedBodyIsRefused()
{
    QFETCH(QByteArray, body);
    QString error;
    QVERIFY(!HelperMessage::decode(body, &error));
    QVERIFY(!error.isEmpty());
    HelperMessageReader reader;
    reader.append(frame(body));
    // No message is expected to come out, so there is no target to pass.
    QCOMPARE(reader.next(nullptr), HelperMessageReader::Status::Failed);
}

void TestHelperMessage::oversizedFrameFailsBeforeItsBodyArrives_data()
{
    QTest::addColumn<quint32>("length");
    QTest::newRow("empty frame") << 0u;
    // The limit covers header and body together: this length makes a frame of kMaxFrameSize + 1
    // bytes.
    QTest::newRow("one byte over") << quint32(HelperMessage::kMaxFrameSize - HelperMessage::kHeaderSize + 1);
    // Read as a signed 32-bit number this length would be -1 and slip under an upper limit.
    QTest::newRow("4 GiB") << 0xffffffffu;
}

void TestHelperMessage::oversizedFrameFailsBeforeItsBodyArrives()
{
    QFETCH(quint32, length);
    QByteArray header(4, Qt::Uninitialized);
    qToBigEndian(length, header.data());
    HelperMessageReader reader;
    // Only the header is given, so the failure has to come from the announced length, not from
    // waiting for the body.
    reader.append(header);
    QCOMPARE(reader.next(nullptr), HelperMessageReader::Status::Failed);
    QVERIFY(!reader.errorString().isEmpty());
}

void TestHelperMessage::readerStaysFailed()
{
    HelperMessage good;
    good.requestId = 1;
    good.operation = QStringLiteral("x");
    HelperMessageReader reader;
    reader.append(frame(QByteArray("\xff", 1)));
    QCOMPARE(reader.next(nullptr), HelperMessageReader::Status::Failed);
    // A well-formed frame after the bad one must not revive the reader, nor may its bytes pile up
    // in the buffer.
    reader.append(good.encode());
    QCOMPARE(reader.next(nullptr), HelperMessageReader::Status::Failed);
    QCOMPARE(reader.pending(), 0);
}

void TestHelperMessage::tooLargeMessageIsNotEncoded()
{
    HelperMessage message;
    message.operation = QStringLiteral("x");
    // The data alone is as large as a whole frame may be, so the header and the rest of the map
    // push it over.
    message.arguments.insert(QStringLiteral("data"), QByteArray(HelperMessage::kMaxFrameSize, '\0'));
    QVERIFY(message.encode().isEmpty());
}

void TestHelperMessage::commandsNameTheirRights_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("right");
    QTest::addColumn<QString>("rule");
    const QString label = Common::kHelperToolLabel;
    QTest::newRow("identity") << Common::kInstallCertToSystemKeychain << label + ".installCertToSystemKeychain"
                              << "authenticate-admin";
    QTest::newRow("removal") << Common::kRemoveCertFromSystemKeychain << label + ".removeCertFromSystemKeychain"
                             << "authenticate-admin";
    QTest::newRow("CA") << Common::kInstallCACertToSystemKeychain << label + ".installCACertToSystemKeychain" << "allow";
    QTest::newRow("unknown") << QStringLiteral("setupAuthorizationRights") << QString() << QString();
}

void TestHelperMessage::commandsNameTheirRights()
{
    QFETCH(QString, command);
    QFETCH(QString, right);
    QFETCH(QString, rule);
    QVERIFY(Common::kHelperToolLabel.endsWith(".corvane.mac.helpertool"));
    QCOMPARE(Common::authorizationRightForCommand(command), right);
    // For the unknown command the lookup gives an invalid QVariant, then an empty map, then an
    // empty string, which is what its row expects.
    QCOMPARE(Common::commandInfo().value(command).toMap().value(Common::kAuthRightDefault).toString(), rule);
}

void TestHelperMessage::enumerationVisitsEveryRightOnce()
{
    QStringList names;
    Common::enumerateRightsUsingBlock([&](const QString &name, const QString &rule, const QString &description) {
        names << name;
        // Inside the lambda a failed QVERIFY leaves only this call: the failure is recorded and
        // the enumeration goes on. The name is added first, so the counts below still hold.
        QVERIFY(!rule.isEmpty());
        QVERIFY(description.startsWith("CVHelperTool is trying to "));
    });
    QCOMPARE(names.size(), 3);
    names.removeDuplicates();
    QCOMPARE(names.size(), 3);
}

QTEST_GUILESS_MAIN(TestHelperMessage)
#include "tst_helpermessage.moc"
