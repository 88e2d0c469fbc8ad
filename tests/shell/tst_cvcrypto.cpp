/*
 * Checks AES-256 decryption and encryption of link payloads, with the openssl command line as the
 * independent reference. A row of the decryption table gives both sides of one case: what the
 * application is handed (setting and vector text) and the exact key and vector bytes openssl must
 * use to match it. The data functions run once, ahead of init(), while init() and cleanup() run
 * around each row, so a row that writes a setting has a TestHome of its own.
 */
#include "InteractiveLinks.h"
#include "TestHome.h"

#include "platform/UserDefaults.h"
#include "shell/CVCrypto.h"

#include <QTest>

#include <memory>

using namespace InteractiveLinks;

namespace {
const QByteArray kParameters = QByteArrayLiteral("host=orbi.example.com&https-port=8443&user=\xe5\xb1\xb1\xe7\x94\xb0");
const QString kIV = QStringLiteral("0123456789abcdef");
} // namespace

// The payload cipher against what the openssl command line makes of the same key and vector.
class TestCVCrypto : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_home = std::make_unique<TestHome>(); }
    void cleanup() { m_home.reset(); }

    void decryptsWhatOpensslEncrypted_data();
    void decryptsWhatOpensslEncrypted();
    void refusesWhatIsNotAPayload_data();
    void refusesWhatIsNotAPayload();
    void encryptsAsOpensslDoes();

private:
    std::unique_ptr<TestHome> m_home;
};

void TestCVCrypto::decryptsWhatOpensslEncrypted_data()
{
    QTest::addColumn<QVariant>("setting");     // InteractiveSchemeKey; invalid: absent
    QTest::addColumn<QByteArray>("opensslKey"); // 32 bytes
    QTest::addColumn<QString>("ivText");
    QTest::addColumn<QByteArray>("opensslIV"); // 16 bytes

    const QByteArray otherKey = "0123456789abcdefghijklmnopqrstuv";
    QTest::newRow("default key, 16-byte vector") << QVariant() << kDefaultKey << kIV << kIV.toLatin1();
    QTest::newRow("longer vector: its first 16 bytes")
        << QVariant() << kDefaultKey << "0123456789abcdefGHIJ" << QByteArray("0123456789abcdef");
    // Nine two-byte characters make 18 bytes, so the cut to 16 leaves eight of them. Counting
    // characters would see 9 and zero-fill instead.
    QTest::newRow("vector longer in UTF-8 bytes than in characters")
        << QVariant() << kDefaultKey << QString::fromUtf8("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9")
        << QByteArray("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9");
    QTest::newRow("shorter vector: zero-filled") << QVariant() << kDefaultKey << "C-7" << padded("C-7", 16);
    QTest::newRow("key of the setting") << QVariant(QString::fromLatin1(otherKey)) << otherKey << kIV << kIV.toLatin1();
    QTest::newRow("short key of the setting: zero-filled")
        << QVariant(QStringLiteral("shortkey")) << padded("shortkey", 32) << kIV << kIV.toLatin1();
    // A valid QVariant holding an empty string is still written by the test, unlike the invalid
    // one of the first rows, so this row covers a setting that is present but empty.
    QTest::newRow("empty setting: the default key") << QVariant(QString()) << kDefaultKey << kIV << kIV.toLatin1();
}

void TestCVCrypto::decryptsWhatOpensslEncrypted()
{
    QFETCH(QVariant, setting);
    QFETCH(QByteArray, opensslKey);
    QFETCH(QString, ivText);
    QFETCH(QByteArray, opensslIV);
    if (setting.isValid())
        UserDefaults::standardUserDefaults().setObject(setting, CVCrypto::kInteractiveSchemeKey);

    const QString base64 = encrypt(kParameters, opensslKey, opensslIV);
    QVERIFY(!base64.isEmpty());
    QCOMPARE(CVCrypto::decryptDataString(base64, ivText), std::optional<QString>(QString::fromUtf8(kParameters)));
    // Another vector spoils the first block, so the vector really took part.
    QCOMPARE_NE(CVCrypto::decryptDataString(base64, QStringLiteral("fedcba9876543210")),
                std::optional<QString>(QString::fromUtf8(kParameters)));
}

void TestCVCrypto::refusesWhatIsNotAPayload_data()
{
    QTest::addColumn<QString>("base64");

    // 20 bytes of plaintext: two blocks, 44 Base64 characters ending in "=".
    const QString good = encrypt("host=h&user=u&a=bcde", kDefaultKey, kIV.toLatin1());
    // 20 bytes pad to 32, and 32 bytes give 44 characters with one "=". The rows below start from
    // this string, so each differs from a good payload by one edit.
    QVERIFY(good.endsWith('=') && good.size() == 44);
    // Position 20 lies between two four-character groups, so the groups stay intact and the line
    // break itself must cause the refusal.
    QTest::newRow("line break inside") << QString(good).insert(20, '\n');
    QTest::newRow("line break at the end") << good + '\n';
    QTest::newRow("padding left out") << good.chopped(1);
    QTest::newRow("blank inside") << QString(good).insert(20, ' ');
    QTest::newRow("character outside the alphabet") << QString(good).replace(10, 1, '*');
    QTest::newRow("URL-safe alphabet") << QString(good).replace(10, 1, '-');
    // 15 bytes encode to 20 characters without padding: well-formed Base64, but no multiple of the
    // 16-byte block.
    QTest::newRow("not a whole block") << QString::fromLatin1(QByteArray(15, 'x').toBase64());
    QTest::newRow("empty") << QString();
    QTest::newRow("another key") << encrypt("host=h&user=u&a=bcde", padded("another", 32), kIV.toLatin1());
    // Key, vector and padding are right here. The bytes 0xff and 0xfe occur in no UTF-8 text, so
    // the refusal comes from turning the plaintext into a string.
    QTest::newRow("plaintext not UTF-8") << encrypt("host=\xff\xfe", kDefaultKey, kIV.toLatin1());
}

void TestCVCrypto::refusesWhatIsNotAPayload()
{
    QFETCH(QString, base64);
    QVERIFY(!CVCrypto::decryptDataString(base64, kIV));
}

void TestCVCrypto::encryptsAsOpensslDoes()
{
    // The vector goes in with five bytes while openssl gets eleven zero bytes added, so equal
    // output shows that aes256Operation fills it itself.
    const std::optional<QByteArray> encrypted =
        CVCrypto::aes256Operation(CVCrypto::Operation::Encrypt, kParameters, kDefaultKey, QByteArray("short"));
    QVERIFY(encrypted);
    QCOMPARE(QString::fromLatin1(encrypted->toBase64()), encrypt(kParameters, kDefaultKey, padded("short", 16)));
    QCOMPARE(CVCrypto::aes256Operation(CVCrypto::Operation::Decrypt, *encrypted, kDefaultKey, QByteArray("short")),
             std::optional<QByteArray>(kParameters));
}

QTEST_GUILESS_MAIN(TestCVCrypto)
#include "tst_cvcrypto.moc"
