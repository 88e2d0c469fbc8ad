/*
 * Checks how CorvaneKeychain builds its APIDs: the first 20 characters come from hashing the
 * repeated device serial, and the last 20 come from the user's UUID or, in the system form, from
 * the same device hash. Each test starts with an emptied cache and a fake device tree holding a
 * serial and a machine id, then compares results with values worked out here. The user half is
 * computed asynchronously, so tests that need it first call computeUserHalf(), which waits for the
 * continuation.
 */
#include "TestHome.h"
#include "FakeDeviceTree.h"

#include "platform/DeviceSources.h"
#include "platform/MainThread.h"
#include "records/CorvaneKeychain.h"

#include <QRegularExpression>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

const QString kSerial = QStringLiteral("C02XK1ABJGH5"); // 12 characters

bool isLowerHex(const QString &text, int length)
{
    return QRegularExpression(QStringLiteral("^[0-9a-f]{%1}$").arg(length)).match(text).hasMatch();
}

QString expectedUserHalf()
{
    const QString uuid = DeviceSources::currentUserIdentity().uuid;
    // A dashed UUID leaves 32 digits once the dashes go, so the doubled text is cut to all 32 plus
    // the first 8 again, 40 in total. The half is then the first 20 characters of that text's
    // hash.
    const QString text = QString(uuid + uuid).remove(QLatin1Char('-')).left(40);
    return CorvaneKeychain::sha1(text).left(20);
}

} // namespace

class TestAPID : public QObject
{
    Q_OBJECT

private:
    TestHome m_home;
    std::unique_ptr<FakeDeviceTree> m_tree;

    // Computes the user half and waits for it on the main thread.
    static void computeUserHalf()
    {
        bool done = false;
        CorvaneKeychain::getAPIDLastHalfSync([&done] { done = true; });
        // The macro keeps processing events while it waits, which is what lets a continuation
        // queued for the main thread run at all.
        QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
    }

private slots:
    void init()
    {
        // The cache is shared by the whole process; a user half left by an earlier test would
        // break the checks made before computing.
        CorvaneKeychain::resetAPIDCacheForTests();
        m_tree = std::make_unique<FakeDeviceTree>();
        // The file ends in a newline but the expected texts use the bare serial, so the reader has
        // to strip it.
        m_tree->write(QStringLiteral("/sys/class/dmi/id/product_serial"), kSerial.toUtf8() + '\n');
        m_tree->write(QStringLiteral("/etc/machine-id"), "5f0a1b2c3d4e5f60718293a4b5c6d7e8\n");
    }
    void cleanup() { m_tree.reset(); }

    void sha1_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("digest");
        QTest::newRow("empty") << ""
                               << "da39a3ee5e6b4b0d3255bfef95601890afd80709";
        QTest::newRow("abc") << "abc"
                             << "a9993e364706816aba3e25717850c26c9cd0d89d";
        QTest::newRow("UTF-8 bytes") << QStringLiteral("\u00e9") << "bf15be717ac1b080b4f1c456692825891ff5073d";
    }
    void sha1()
    {
        QFETCH(QString, text);
        QFETCH(QString, digest);
        QCOMPARE(CorvaneKeychain::sha1(text), digest);
    }

    void deviceHalfRepeatsTheSerialToFortyCharacters()
    {
        // Three whole serials give 36 characters and the first 4 of a fourth complete the 40.
        const QString text = kSerial + kSerial + kSerial + kSerial.left(4);
        QCOMPARE(text.size(), 40);
        QCOMPARE(CorvaneKeychain::getSystemAPID(), CorvaneKeychain::sha1(text));
        QCOMPARE(CorvaneKeychain::getAPIDFirstHalf(), CorvaneKeychain::sha1(text).left(20));
    }

    void deviceWithoutSerialUsesTheEmptyText()
    {
        m_tree->remove(QStringLiteral("/sys/class/dmi/id/product_serial"));
        m_tree->remove(QStringLiteral("/etc/machine-id"));
        QCOMPARE(CorvaneKeychain::getSystemAPID(), CorvaneKeychain::sha1(QString()));
    }

    void userHalfBeforeAndAfterComputing()
    {
        QCOMPARE(CorvaneKeychain::getAPIDLastHalf(), std::nullopt);
        // Until the user half exists, the login APID is just the 20-character device half.
        QCOMPARE(CorvaneKeychain::getLoginAPID(), CorvaneKeychain::getAPIDFirstHalf());
        computeUserHalf();
        QCOMPARE(CorvaneKeychain::getAPIDLastHalf(), std::optional<QString>(expectedUserHalf()));
    }

    void loginAndSystemAPIDs()
    {
        computeUserHalf();
        const QString login = CorvaneKeychain::getLoginAPID();
        const QString system = CorvaneKeychain::getSystemAPID();
        QVERIFY2(isLowerHex(login, 40), qPrintable(login));
        QVERIFY2(isLowerHex(system, 40), qPrintable(system));
        QCOMPARE(login.left(20), system.left(20));
        QCOMPARE(login, CorvaneKeychain::getAPIDFirstHalf() + expectedUserHalf());
        QVERIFY(login != system);
    }

    void systemAPIDDoesNotDependOnTheUser()
    {
        computeUserHalf();
        const QString system = CorvaneKeychain::getSystemAPID();
        const QString userHalf = *CorvaneKeychain::getAPIDLastHalf();

        // Another identity (the machine id feeds the user's UUID), same firmware serial.
        m_tree->write(QStringLiteral("/etc/machine-id"), "00112233445566778899aabbccddeeff\n");
        CorvaneKeychain::resetAPIDCacheForTests();
        computeUserHalf();
        QVERIFY(*CorvaneKeychain::getAPIDLastHalf() != userHalf);
        QCOMPARE(CorvaneKeychain::getSystemAPID(), system);
    }

    void userHalfWithoutMachineIdIsStillComputed()
    {
        m_tree->remove(QStringLiteral("/etc/machine-id"));
        computeUserHalf();
        QCOMPARE(CorvaneKeychain::getAPIDLastHalf(), std::optional<QString>(expectedUserHalf()));
    }

    void continuationsRunOnTheMainThreadInOrder()
    {
        // The continuations copy these pointers, so the counters stay valid even if the wait times
        // out and the test returns first.
        auto order = std::make_shared<std::vector<int>>();
        auto offMainThread = std::make_shared<int>(0);
        auto cachedWhenRun = std::make_shared<int>(0);
        for (int i = 1; i <= 3; ++i) {
            CorvaneKeychain::getAPIDLastHalfSync([=] {
                order->push_back(i);
                if (!MainThread::isMainThread())
                    ++*offMainThread;
                if (CorvaneKeychain::getAPIDLastHalf())
                    ++*cachedWhenRun;
            });
        }
        QVERIFY(order->empty()); // nothing runs before the main thread gets to it
        QTRY_COMPARE_WITH_TIMEOUT(order->size(), std::size_t(3), 30000);
        // One more round of events gives a surplus continuation the chance to show up before the
        // exact comparison.
        QCoreApplication::processEvents();
        QCOMPARE(*order, (std::vector<int>{1, 2, 3}));
        QCOMPARE(*offMainThread, 0);
        QCOMPARE(*cachedWhenRun, 3);

        // Once cached, a continuation runs before the call returns.
        bool ranAtOnce = false;
        CorvaneKeychain::getAPIDLastHalfSync([&ranAtOnce] { ranAtOnce = true; });
        QVERIFY(ranAtOnce);
    }

    void waitingContinuationMayAskAgain()
    {
        auto order = std::make_shared<std::vector<int>>();
        CorvaneKeychain::getAPIDLastHalfSync([order] {
            order->push_back(1);
            // The half is cached by the time the first continuation runs, so this nested request
            // runs on the spot and 2 lands between 1 and 3. The request for 4 was already waiting
            // and follows.
            CorvaneKeychain::getAPIDLastHalfSync([order] { order->push_back(2); });
            order->push_back(3);
        });
        CorvaneKeychain::getAPIDLastHalfSync([order] { order->push_back(4); });
        QTRY_COMPARE_WITH_TIMEOUT(order->size(), std::size_t(4), 30000);
        QCOMPARE(*order, (std::vector<int>{1, 2, 3, 4}));
    }
};

QTEST_GUILESS_MAIN(TestAPID)
#include "tst_apid.moc"
