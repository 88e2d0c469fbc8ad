/*
 * Checks how the machine's serial number, vendor, model, network address, name, system version and
 * user identity are derived from system files. Most tests create a FakeDeviceTree first, write
 * into it only the files that the row needs, and then call CVUtil, CVDevice or DeviceSources. A
 * file that is not written stands for one that is absent, which is how the fallbacks are reached.
 * Values are kept once read, so the order of writing and reading matters, and each row starts with
 * a new tree. Host name, kernel release and uid come from the running system, so their expected
 * values are fetched at run time.
 */
#include "FakeDeviceTree.h"

#include "platform/AppInfo.h"
#include "platform/CVDevice.h"
#include "platform/CVUtil.h"
#include "platform/DeviceSources.h"

#include <QSysInfo>
#include <QUuid>
#include <QtTest>

#include <unistd.h>

namespace {

// Paths are given as they are on a real machine; the tree turns them into paths under its own
// root.
const QString kSerialFile = QStringLiteral("/sys/class/dmi/id/product_serial");
const QString kMachineIdFile = QStringLiteral("/etc/machine-id");
const QByteArray kMachineId = "0123456789abcdef0123456789abcdef";
const QByteArray kRouteHeader = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// Builds one line in the column order of the header above. A destination of 00000000 marks a
// default route. The flags are hex bits, 0001 for up and 0002 for gateway, so 0003 is both. The
// mask is zero in every line, even for a subnet route, so the destination is what tells them
// apart.
QByteArray route(const char *iface, const char *destination, const char *flags, int metric)
{
    return QByteArray(iface) + '\t' + destination + "\t0102A8C0\t" + flags + "\t0\t0\t" + QByteArray::number(metric)
           + "\t00000000\t0\t0\t0\n";
}

} // namespace

class TestDeviceIdentity : public QObject
{
    Q_OBJECT

private slots:
    void serialNumber_data()
    {
        QTest::addColumn<QByteArray>("serial"); // content of product_serial; absent when null
        QTest::addColumn<QString>("machineIdFile");
        QTest::addColumn<QString>("expected");
        const QString etc = kMachineIdFile;
        const QString dbus = QStringLiteral("/var/lib/dbus/machine-id");
        // HMAC-SHA256 keyed by the machine id's 16 bytes over the application id's 16 bytes,
        // first 16 bytes: computed once with `openssl mac`, so the test does not share the code.
        const QString machineId = QStringLiteral("2352B0C4296727270365F6B39FB7A793");
        QTest::newRow("firmware serial") << QByteArray("C02XK1ABJGH5\n") << etc << "C02XK1ABJGH5";
        // The length is passed because the constructor would otherwise stop at the first NUL. It
        // is 8 characters, 2 blanks and 2 NULs, 12 in all, and both kinds of padding must go.
        QTest::newRow("serial padded with NUL") << QByteArray("PF2ABCDE  \0\0", 12) << etc << "PF2ABCDE";
        // A null array means that no file is written, while the next row writes a file holding
        // only a line break. Both fall back to the value derived from the machine id.
        QTest::newRow("unreadable serial") << QByteArray() << etc << machineId;
        QTest::newRow("empty serial") << QByteArray("\n") << etc << machineId;
        // From here to "zeros" the file holds filler text instead of a serial. Using it would give
        // many machines the same serial number, so it counts as missing. The next row shows that
        // case doesn't matter.
        QTest::newRow("O.E.M. placeholder") << QByteArray("To Be Filled By O.E.M.\n") << etc << machineId;
        QTest::newRow("placeholder in other case") << QByteArray("to be filled by o.e.m.\n") << etc << machineId;
        QTest::newRow("Default string") << QByteArray("Default string\n") << etc << machineId;
        QTest::newRow("System Serial Number") << QByteArray("System Serial Number\n") << etc << machineId;
        QTest::newRow("Not Specified") << QByteArray("Not Specified\n") << etc << machineId;
        QTest::newRow("None") << QByteArray("None\n") << etc << machineId;
        QTest::newRow("0") << QByteArray("0\n") << etc << machineId;
        QTest::newRow("zeros") << QByteArray("00000000\n") << etc << machineId;
        // Only a text made up entirely of zeros is filler; one other digit makes it a serial, and
        // its leading zeros are kept.
        QTest::newRow("serial containing zeros is real") << QByteArray("0001\n") << etc << "0001";
        // The second location is used when the first has no file. The id is the same, so the
        // derived value is too.
        QTest::newRow("D-Bus machine id") << QByteArray() << dbus << machineId;
        // With no source left the result is empty, and in the next row the filler text is not used
        // as a last resort either.
        QTest::newRow("nothing at all") << QByteArray() << QString() << "";
        QTest::newRow("placeholder, no machine id") << QByteArray("Default string\n") << QString() << "";
    }
    void serialNumber()
    {
        QFETCH(QByteArray, serial);
        QFETCH(QString, machineIdFile);
        QFETCH(QString, expected);
        FakeDeviceTree tree;
        // Tests for null, not for empty, so that a row can tell an absent file from one without
        // useful content.
        if (!serial.isNull())
            QVERIFY(tree.write(kSerialFile, serial));
        if (!machineIdFile.isEmpty())
            QVERIFY(tree.write(machineIdFile, kMachineId + '\n'));
        QCOMPARE(CVUtil::getSerialNumber(), expected);
    }

    void vendor_data()
    {
        QTest::addColumn<QByteArray>("content"); // absent when null
        QTest::addColumn<QString>("expected");
        QTest::newRow("named") << QByteArray("LENOVO\n") << "LENOVO";
        // The explicit length of 15 takes in the NUL and the four characters after it. What
        // follows the NUL must not show up in the result.
        QTest::newRow("trimmed, up to NUL") << QByteArray(" Dell Inc.\0junk", 15) << "Dell Inc.";
        // A missing vendor file gives a fixed default name, and so does a blank one in the next
        // row.
        QTest::newRow("absent") << QByteArray() << "Apple Inc.";
        QTest::newRow("empty") << QByteArray("\n") << "Apple Inc.";
    }
    void vendor()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        FakeDeviceTree tree;
        if (!content.isNull())
            QVERIFY(tree.write(QStringLiteral("/sys/class/dmi/id/sys_vendor"), content));
        QCOMPARE(CVUtil::getVendor(), expected);
    }

    void model_data()
    {
        QTest::addColumn<QByteArray>("content"); // absent when null
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::newRow("named") << QByteArray("ThinkPad X1 Carbon\n")
                               << std::optional<QString>(QStringLiteral("ThinkPad X1 Carbon"));
        // No file and a blank file both give no value, so callers never get an empty model name.
        QTest::newRow("absent") << QByteArray() << std::optional<QString>();
        QTest::newRow("blank") << QByteArray(" \n") << std::optional<QString>();
    }
    void model()
    {
        QFETCH(QByteArray, content);
        QFETCH(std::optional<QString>, expected);
        FakeDeviceTree tree;
        // Written for every row, because the user agent below contains the system version. With no
        // model that text has nothing between the blank and "/14.5".
        tree.write(QStringLiteral("/etc/os-release"), "VERSION_ID=14.5\n");
        if (!content.isNull())
            QVERIFY(tree.write(QStringLiteral("/sys/class/dmi/id/product_name"), content));
        QCOMPARE(CVDevice::getModelName(), expected);
        // Both accessors have to agree, including when there is no value.
        QCOMPARE(CVUtil::getModelIdentifier(), expected);
        // Nothing leaves the model part of the user agent empty.
        QCOMPARE(CVUtil::getUserAgent(), QStringLiteral("Orbi-svProfileReader ") + expected.value_or(QString())
                                             + QStringLiteral("/14.5 ") + AppInfo::bundleName() + QLatin1Char('/')
                                             + AppInfo::shortVersion());
    }

    void macAddress_data()
    {
        QTest::addColumn<QByteArray>("routes");     // /proc/net/route; absent when null
        QTest::addColumn<QStringList>("addresses"); // "iface=content" for /sys/class/net/<iface>/address
        QTest::addColumn<QString>("expected");
        const QStringList both = {QStringLiteral("eth0=3c:22:fb:0a:1b:2c\n"),
                                  QStringLiteral("wlan0=a4:83:e7:00:11:22\n")};
        // The address files hold lower-case digits and a line break, while the result is upper
        // case and trimmed.
        QTest::newRow("single default route")
            << (kRouteHeader + route("eth0", "00000000", "0003", 100)) << both << "3C:22:FB:0A:1B:2C";
        // The first line has metric 0 but leads to a subnet, so it doesn't take part. Of the two
        // default routes, 100 beats 600.
        QTest::newRow("lowest metric wins")
            << (kRouteHeader + route("eth0", "000AA8C0", "0001", 0) + route("eth0", "00000000", "0003", 600)
                + route("wlan0", "00000000", "0003", 100))
            << both << "A4:83:E7:00:11:22";
        // On a tie the earlier line stays, so a later route must have a strictly lower metric to
        // replace it.
        QTest::newRow("equal metrics: first listed")
            << (kRouteHeader + route("wlan0", "00000000", "0003", 100) + route("eth0", "00000000", "0003", 100)) << both
            << "A4:83:E7:00:11:22";
        // Flags 0002 lack the up bit, so this route is skipped although its metric of 10 is the
        // lowest.
        QTest::newRow("route that is down is passed over")
            << (kRouteHeader + route("wlan0", "00000000", "0002", 10) + route("eth0", "00000000", "0003", 100)) << both
            << "3C:22:FB:0A:1B:2C";
        // The tunnel has the best metric but an empty address file, so the search goes on to the
        // next default route.
        QTest::newRow("tunnel without hardware address is passed over")
            << (kRouteHeader + route("wg0", "00000000", "0001", 10) + route("eth0", "00000000", "0003", 100))
            << (both + QStringList{QStringLiteral("wg0=\n")}) << "3C:22:FB:0A:1B:2C";
        // Both interfaces have readable addresses, but without a default route neither is chosen.
        QTest::newRow("no default route") << (kRouteHeader + route("eth0", "000AA8C0", "0001", 0)) << both << "";
        QTest::newRow("no route table") << QByteArray() << both << "";
        // The addresses of the other two interfaces are no substitute, because no default route
        // leads through them.
        QTest::newRow("interface without address file")
            << (kRouteHeader + route("eth1", "00000000", "0003", 100)) << both << "";
        // Three of the six bytes are not an address, and the result is empty rather than a
        // shortened one.
        QTest::newRow("malformed address") << (kRouteHeader + route("eth0", "00000000", "0003", 100))
                                           << QStringList{QStringLiteral("eth0=3c:22:fb\n")} << "";
    }
    void macAddress()
    {
        QFETCH(QByteArray, routes);
        QFETCH(QStringList, addresses);
        QFETCH(QString, expected);
        FakeDeviceTree tree;
        if (!routes.isNull())
            QVERIFY(tree.write(QStringLiteral("/proc/net/route"), routes));
        for (const QString &entry : addresses) {
            // Cuts at the first equals sign: the interface name is before it and everything after
            // it is the file content. For the tunnel that is just a line break.
            const QString iface = entry.section(QLatin1Char('='), 0, 0);
            QVERIFY(tree.write(QStringLiteral("/sys/class/net/") + iface + QStringLiteral("/address"),
                               entry.section(QLatin1Char('='), 1).toUtf8()));
        }
        QCOMPARE(CVUtil::getMACAddress(), expected);
    }

    void computerName_data()
    {
        QTest::addColumn<QByteArray>("machineInfo"); // absent when null
        QTest::addColumn<QString>("expected");
        // The fallback asks the running system and not the tree, so the expected name can't be
        // written down as a constant.
        const QString host = QSysInfo::machineHostName();
        // Inside double quotes a backslash protects the next character. The outer quotes and the
        // backslashes go; the inner quotes and the apostrophe stay.
        QTest::newRow("pretty name, double quotes")
            << QByteArray("PRETTY_HOSTNAME=\"Ann's \\\"Work\\\" Laptop\"\n") << "Ann's \"Work\" Laptop";
        // The entry is on the second line, so lines with other keys have to be passed over.
        QTest::newRow("pretty name, single quotes")
            << QByteArray("CHASSIS=laptop\nPRETTY_HOSTNAME='A B&C'\n") << "A B&C";
        QTest::newRow("pretty name, bare") << QByteArray("PRETTY_HOSTNAME=kiosk-7\n") << "kiosk-7";
        QTest::newRow("no pretty name") << QByteArray("CHASSIS=laptop\n") << host;
        // An empty name counts as no name, and the host name is used.
        QTest::newRow("empty pretty name") << QByteArray("PRETTY_HOSTNAME=\"\"\n") << host;
        QTest::newRow("no machine-info") << QByteArray() << host;
    }
    void computerName()
    {
        QFETCH(QByteArray, machineInfo);
        QFETCH(QString, expected);
        FakeDeviceTree tree;
        if (!machineInfo.isNull())
            QVERIFY(tree.write(QStringLiteral("/etc/machine-info"), machineInfo));
        QCOMPARE(CVUtil::getComputerName(), expected);
    }

    void systemVersion_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");
        const QString etc = QStringLiteral("/etc/os-release");
        // VERSION stands earlier in the file, but VERSION_ID is preferred wherever it stands. The
        // quotes around the value are removed.
        QTest::newRow("VERSION_ID first")
            << etc << QByteArray("NAME=Debian\nVERSION=\"12 (bookworm)\"\nVERSION_ID=\"12\"\n") << "12";
        QTest::newRow("VERSION when no VERSION_ID")
            << etc << QByteArray("NAME=Arch\nVERSION=\"rolling release\"\n") << "rolling release";
        // The key in the last line is commented out and must not be read as an entry.
        QTest::newRow("neither") << etc << QByteArray("NAME=Arch\n# VERSION_ID=1\n") << "";
        // Only the second location has a file here. The value has no quotes, which is allowed too.
        QTest::newRow("usr/lib fallback")
            << QStringLiteral("/usr/lib/os-release") << QByteArray("VERSION_ID=14.5\n") << "14.5";
        QTest::newRow("no file") << QString() << QByteArray() << "";
    }
    void systemVersion()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        FakeDeviceTree tree;
        if (!file.isEmpty())
            QVERIFY(tree.write(file, content));
        QCOMPARE(CVDevice::getSystemVersion(), expected);
        QCOMPARE(CVUtil::getOSVersion(), expected);
    }

    void buildNumberIsKernelRelease()
    {
        // No tree is needed, since the kernel release comes from the running system. The next
        // check rules out that both sides match merely by being empty.
        QCOMPARE(CVDevice::getBuildNumber(), QSysInfo::kernelVersion());
        QVERIFY(!CVDevice::getBuildNumber().isEmpty());
    }

    void identityUUID()
    {
        FakeDeviceTree tree;
        QVERIFY(tree.write(kMachineIdFile, kMachineId + '\n'));
        const DeviceSources::UserIdentity identity = DeviceSources::currentUserIdentity();
        QVERIFY(identity.error.isEmpty());
        // 32 hex digits and 4 dashes make 36 characters, so there are no braces around the text.
        QCOMPARE(identity.uuid.size(), 36);
        QCOMPARE(identity.uuid, identity.uuid.toUpper());
        const QUuid uuid(identity.uuid);
        // Sha1 is version 5: the same namespace and name give the same UUID every time, with
        // nothing random in it.
        QCOMPARE(uuid.version(), QUuid::Sha1);
        // The namespace is part of every user's APID: pin it.
        const QUuid ns(QStringLiteral("07d2c64e-e492-472c-8cac-7038f1dee38d"));
        // The name is the machine id, a colon and the uid, for example
        // "0123456789abcdef0123456789abcdef:1000". Changing the order, the separator or the letter
        // case would give existing users a new identity.
        QCOMPARE(uuid, QUuid::createUuidV5(ns, QString::fromLatin1(kMachineId) + QLatin1Char(':')
                                                   + QString::number(::getuid())));

        // Another machine, another identity for the same uid.
        QVERIFY(tree.write(kMachineIdFile, "fedcba9876543210fedcba9876543210\n"));
        // The write above went through the tree, which also drops the id read before, so this call
        // sees the new one.
        QVERIFY(DeviceSources::currentUserIdentity().uuid != identity.uuid);
    }

    // Without a machine id a UUID still comes back, built from the colon and the uid alone, such
    // as ":1000". The error text is the sign that it is not tied to the machine.
    void identityWithoutMachineId()
    {
        FakeDeviceTree tree;
        const DeviceSources::UserIdentity identity = DeviceSources::currentUserIdentity();
        QVERIFY(!identity.error.isEmpty());
        const QUuid ns(QStringLiteral("07d2c64e-e492-472c-8cac-7038f1dee38d"));
        QCOMPARE(QUuid(identity.uuid), QUuid::createUuidV5(ns, QLatin1Char(':') + QString::number(::getuid())));
    }

    // The registry asks for the serial once per record: the identity files are read once per root,
    // and another root (or the machine's files rewritten by the tree) is read afresh.
    void identityFilesAreReadOncePerRoot()
    {
        FakeDeviceTree tree;
        QVERIFY(tree.write(kSerialFile, "C02XK1ABJGH5\n"));
        QVERIFY(tree.write(kMachineIdFile, kMachineId + '\n'));
        // These first reads fix the values for this root; everything below depends on them coming
        // before the files change.
        const QString serial = DeviceSources::serialNumber();
        const QString machineId = DeviceSources::machineId();
        QCOMPARE(serial, QStringLiteral("C02XK1ABJGH5"));

        // Changed behind the reader's back: still the values read first.
        for (const QString &file : {kSerialFile, kMachineIdFile}) {
            // Opened directly and not through tree.write, which would make the next read start
            // afresh. The file is closed at the end of each pass, so the new content is on disk
            // before the checks.
            QFile changed(tree.path(file));
            QVERIFY(changed.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // The same text suits both files: it has the 32 hex digits of a machine id and is not
            // one of the filler serials.
            changed.write("00112233445566778899aabbccddeeff\n");
        }
        QCOMPARE(DeviceSources::serialNumber(), serial);
        QCOMPARE(DeviceSources::machineId(), machineId);

        // Drops the kept values for the same root, so the next calls read the files again and
        // return the new content without its line break.
        tree.forgetReadValues();
        QCOMPARE(DeviceSources::serialNumber(), QStringLiteral("00112233445566778899aabbccddeeff"));
        QCOMPARE(DeviceSources::machineId(), QStringLiteral("00112233445566778899aabbccddeeff"));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestDeviceIdentity)
#include "tst_deviceidentity.moc"
