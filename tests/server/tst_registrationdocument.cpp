/*
 * Checks the XML property list built for device registration: how each value is encoded, and that
 * gathering the values from the machine ends in one callback. Most slots hand made-up values to
 * assemble() and look at the bytes it returns. The collect slot takes the whole path instead: it
 * prepares a fake device tree and the user defaults, starts collect(), waits in the event loop for
 * the document and compares it with the text from documentText(). That preparation has to be
 * finished before collect() is called.
 */
#include "FakeDeviceTree.h"
#include "TestHome.h"

#include "platform/ActiveDirectory.h"
#include "platform/DeviceSources.h"
#include "platform/MainThread.h"
#include "platform/UserDefaults.h"
#include "records/CorvaneKeychain.h"
#include "server/DeviceRegistrationDocument.h"

#include <QXmlStreamReader>
#include <QtTest>

#include <memory>

namespace {

// Builds the document that the collect slot expects. The three arguments go in exactly as given,
// so the caller passes the note already encoded. The fixed values must stay in step with the fake
// machine and with the challenge handed to collect().
QByteArray documentText(const QByteArray &udid, const QByteArray &store, const QByteArray &note)
{
    return "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?><plist version='1.0'><dict>"
           "<key>UDID</key><string>"
           + udid
           + "</string>"
             "<key>IMEI</key><string></string>"
             "<key>ICCID</key><string></string>"
             "<key>PRODUCT</key><string>ThinkPad X1 Carbon</string>"
             "<key>VERSION</key><string>14.5 (Corvane)</string>"
             "<key>MAC_ADDRESS_EN0</key><string>3C:22:FB:0A:1B:2C</string>"
             "<key>CHALLENGE</key><string>s3cret-challenge</string>"
             "<key>COMPUTER_NAME</key><string>A%20B%26amp%3BC</string>"
             "<key>DOMAIN_NAME</key><string></string>"
             "<key>SERIAL_NUMBER</key><string>C02XK1ABJGH5</string>"
             "<key>VENDOR</key><string>LENOVO</string>"
             "<key>STORE</key><string>"
           + store
           + "</string>"
             "<key>NOTE</key><string>"
           + note
           + "</string>"
             "</dict></plist>";
}

} // namespace

class TestRegistrationDocument : public QObject
{
    Q_OBJECT

private:
    // Constructed with the test object, before the first slot runs, and kept until the last one is
    // done, so all rows share it.
    TestHome m_home;

private slots:
    // Compares the full byte string, so the order of the elements, the quotes in the header and
    // the absence of white space between elements are pinned along with the values.
    void assemble()
    {
        DeviceRegistrationDocument::Values values;
        values.udid = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
        values.product = QStringLiteral("MacBookPro18,3");
        values.osVersion = QStringLiteral("14.5");
        values.macAddress = QStringLiteral("AA:BB:CC:DD:EE:0F");
        // The challenge is only XML-escaped, so "Ch&llenge" becomes "Ch&amp;llenge" with no
        // percent signs.
        values.challenge = QStringLiteral("Ch&llenge");
        // The computer name and the note are XML-escaped first and percent-encoded second: "A B&C"
        // turns into "A B&amp;C" and then into "A%20B%26amp%3BC". The other order would give
        // "A%20B%26C".
        values.computerName = QStringLiteral("A B&C");
        values.domainName = QStringLiteral("corp.example");
        values.serialNumber = QStringLiteral("C02XK1ABJGH5");
        values.vendor = QStringLiteral("Apple Inc.");
        values.store = DeviceRegistrationDocument::storeWord(true);
        values.note = QStringLiteral("n<1>");

        const QByteArray expected =
            "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?><plist version='1.0'><dict><key>UDID</key><string>"
            "0123456789abcdef0123456789abcdef01234567"
            "</string><key>IMEI</key><string></string><key>ICCID</key><string>"
            "</string><key>PRODUCT</key><string>MacBookPro18,3"
            "</string><key>VERSION</key><string>14.5 (Corvane)"
            "</string><key>MAC_ADDRESS_EN0</key><string>AA:BB:CC:DD:EE:0F"
            "</string><key>CHALLENGE</key><string>Ch&amp;llenge"
            "</string><key>COMPUTER_NAME</key><string>A%20B%26amp%3BC"
            "</string><key>DOMAIN_NAME</key><string>corp.example"
            "</string><key>SERIAL_NUMBER</key><string>C02XK1ABJGH5"
            "</string><key>VENDOR</key><string>Apple Inc."
            "</string><key>STORE</key><string>store2"
            "</string><key>NOTE</key><string>n%26lt%3B1%26gt%3B"
            "</string></dict></plist>";
        QCOMPARE(DeviceRegistrationDocument::assemble(values), expected);
    }

    void outsideTextCannotAddElements()
    {
        DeviceRegistrationDocument::Values values;
        // This text tries to close its own element and open a second STORE. Once the angle
        // brackets are escaped it stays plain text inside PRODUCT, which is why the key is counted
        // exactly once below.
        values.product = QStringLiteral("X</string><key>STORE</key><string>store2");
        values.vendor = QStringLiteral("A'B\"C");
        values.domainName = QStringLiteral("<corp>");
        const QByteArray document = DeviceRegistrationDocument::assemble(values);
        QVERIFY(document.contains("<key>PRODUCT</key><string>X&lt;/string&gt;&lt;key&gt;STORE&lt;/key&gt;"));
        QVERIFY(document.contains("<key>VENDOR</key><string>A&apos;B&quot;C</string>"));
        QVERIFY(document.contains("<key>DOMAIN_NAME</key><string>&lt;corp&gt;</string>"));
        QCOMPARE(document.count("<key>STORE</key>"), 1);

        // Reading to the end proves the whole document well-formed, which the substring checks
        // above cannot do.
        QXmlStreamReader reader(document);
        while (!reader.atEnd())
            reader.readNext();
        QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
    }

    void emptyValuesLeaveEmptyElements()
    {
        const QByteArray document = DeviceRegistrationDocument::assemble({});
        QVERIFY(document.contains("<key>PRODUCT</key><string></string>"));
        // The suffix is added even when there is no version, which leaves a leading space in the
        // element.
        QVERIFY(document.contains("<key>VERSION</key><string> (Corvane)</string>"));
        QVERIFY(document.contains("<key>NOTE</key><string></string></dict></plist>"));
    }

    void storeWords()
    {
        QCOMPARE(DeviceRegistrationDocument::storeWord(true), QStringLiteral("store2"));
        QCOMPARE(DeviceRegistrationDocument::storeWord(false), QStringLiteral("store1"));
    }

    void collect_data()
    {
        QTest::addColumn<bool>("isSystem");
        QTest::addColumn<QByteArray>("store");
        QTest::newRow("System keychain") << true << QByteArray("store2");
        QTest::newRow("login keychain") << false << QByteArray("store1");
    }
    // Each row must produce one callback, on the main thread, with the complete document. The
    // row's flag selects both the STORE word and the keychain whose identifier is expected as
    // UDID.
    void collect()
    {
        QFETCH(bool, isSystem);
        QFETCH(QByteArray, store);
        // The name becomes the first field of the passwd line below, so without one the account
        // could not be described.
        if (DeviceSources::currentUserName().isEmpty())
            QSKIP("the current uid has no name in the name service");
        FakeDeviceTree tree;
        tree.writeTypicalMachine();
        // A local account: no domain, and the directory tool is never consulted.
        tree.write(QStringLiteral("/etc/passwd"),
                   DeviceSources::currentUserName().toUtf8() + ":x:0:0::/root:/bin/sh\n");
        UserDefaults::standardUserDefaults().setObject(tree.path(QStringLiteral("/no-tool")),
                                                       QString::fromLatin1(ActiveDirectory::kToolPathKey));
        // Drops any identifier cached earlier in the process, so that the two rows do not depend
        // on each other.
        CorvaneKeychain::resetAPIDCacheForTests();

        struct Outcome
        {
            int calls = 0;
            bool onMainThread = false;
            QByteArray document;
        };
        // Shared with the callback, because a wait that times out leaves this function while
        // collect() may still call back later.
        auto outcome = std::make_shared<Outcome>();
        DeviceRegistrationDocument::collect(isSystem, QStringLiteral("s3cret-challenge"), QStringLiteral("n<1>"),
                                            [outcome](const QByteArray &document) {
                                                ++outcome->calls;
                                                outcome->onMainThread = MainThread::isMainThread();
                                                outcome->document = document;
                                            });
        QTRY_COMPARE_WITH_TIMEOUT(outcome->calls, 1, 30000);
        // Gives a second, unwanted callback that is already queued the chance to run before the
        // count is checked again.
        QCoreApplication::processEvents();
        QCOMPARE(outcome->calls, 1);
        QVERIFY(outcome->onMainThread);

        // The identifier is not known in advance, so it is read back after collect(); the
        // comparison then shows that the document carries the same one.
        const QString udid = isSystem ? CorvaneKeychain::getSystemAPID() : CorvaneKeychain::getLoginAPID();
        QCOMPARE(udid.size(), 40);
        QCOMPARE(outcome->document, documentText(udid.toUtf8(), store, "n%26lt%3B1%26gt%3B"));
    }
};

// Runs the slots under a QCoreApplication, which supplies the event loop without a display. The
// .moc include must stay below, because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestRegistrationDocument)
#include "tst_registrationdocument.moc"
