/*
 * Gathers facts about the Linux machine and its current user from small text files, libc and the
 * name service, and returns them as strings. File reads go through pathFor(), which puts the
 * configured root in front; uname, getuid, the host name and the passwd lookups ask the running
 * system whatever the root is. An unreadable file mostly turns into an empty string, on which the
 * accessors move on to their next source. The machine id and the firmware serial are cached by
 * readOnce() under g_rootMutex, and the machine id also feeds the fallback serial and the user's
 * UUID.
 */
#include "platform/DeviceSources.h"

#include "platform/StringFormat.h"

#include <QFile>
#include <QMessageAuthenticationCode>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSysInfo>
#include <QUuid>

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <optional>
#include <vector>

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace DeviceSources {

namespace {

// Not recursive: pathFor(), machineId() and serialNumber() lock it themselves, so none of them may
// be called while it is held.
QMutex g_rootMutex;
QString g_root; // guarded by g_rootMutex
// What names the machine does not change while it runs, and the registry asks for it once per
// record: the machine id and the firmware serial are read once per root. Guarded by g_rootMutex;
// a new root forgets them.
std::optional<QString> g_machineId;
// The raw text of the serial file, not the answer of serialNumber(): an empty or placeholder text
// is cached too, and the fallback is then computed on each call.
std::optional<QString> g_serialFile;

// Fixed namespace of the identity UUIDs; changing it would change every user's APID.
const QUuid kIdentityNamespace(QStringLiteral("07d2c64e-e492-472c-8cac-7038f1dee38d"));

// A file's text up to the first NUL byte (DMI attributes may carry one), trimmed.
std::optional<QString> readText(const QString &absolutePath)
{
    QFile file(pathFor(absolutePath));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A longer file is cut at 64 KiB without an error.
    QByteArray bytes = file.read(64 * 1024);
    // An open can succeed and the read still fail; unchecked, that would pass for an empty file.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return QString::fromUtf8(bytes).trimmed();
}

QString readTextOrEmpty(const QString &absolutePath)
{
    return readText(absolutePath).value_or(QString());
}

// The KEY=VALUE lines of an os-release style file, with shell quoting removed.
QHash<QString, QString> readAssignments(const QString &absolutePath)
{
    QHash<QString, QString> values;
    const std::optional<QString> text = readText(absolutePath);
    if (!text)
        return values;
    const QStringList lines = text->split(QLatin1Char('\n'));
    for (const QString &rawLine : lines) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Drops lines without "=" (-1) and lines with nothing before it (0).
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        QString value = line.mid(eq + 1).trimmed();
        // The size test keeps a lone quote character from counting as both the opening and the
        // closing one.
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front()) {
            const bool doubleQuoted = value.front() == u'"';
            value = value.mid(1, value.size() - 2);
            if (doubleQuoted) {
                QString unescaped;
                unescaped.reserve(value.size());
                for (qsizetype i = 0; i < value.size(); ++i) {
                    // Only these four characters lose their backslash, as in a shell: a\"b becomes
                    // a"b, while \n keeps both characters. Stepping onto the escaped character
                    // also means that a doubled backslash gives one and does not start another
                    // escape. Single-quoted text skips this and stays literal.
                    if (value[i] == u'\\' && i + 1 < value.size() && QStringView(u"\"\\$`").contains(value[i + 1]))
                        ++i;
                    unescaped += value[i];
                }
                value = unescaped;
            }
        }
        // A key given twice keeps its last value.
        values.insert(key, value);
    }
    return values;
}

// Six bytes from "aa:bb:cc:dd:ee:ff"; nothing for anything else or an all-zero address.
std::optional<std::array<unsigned, 6>> parseHardwareAddress(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 6)
        return std::nullopt;
    std::array<unsigned, 6> bytes{};
    bool allZero = true;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const QString &part = parts.at(qsizetype(i));
        bool ok = false;
        const uint value = part.toUInt(&ok, 16);
        // The length test is needed because toUInt() alone would also take "a" or "00a".
        if (!ok || part.size() != 2 || value > 0xFF)
            return std::nullopt;
        bytes[i] = value;
        allZero = allZero && value == 0;
    }
    if (allZero)
        return std::nullopt;
    return bytes;
}

// The name becomes one component of a path below /sys/class/net/; a slash or a dot entry would
// lead to another folder.
bool isSafeInterfaceName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != u"." && name != u"..";
}

// Runs getpwuid_r or getpwnam_r, wrapped by the caller, until the entry fits the buffer. True
// means an entry was found; name is written only then.
template <typename Lookup> bool lookUpPasswd(Lookup lookup, QString *name = nullptr)
{
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf() gives -1 when it has no suggestion.
    std::vector<char> buffer(suggested > 0 ? std::size_t(suggested) : 16384);
    for (;;) {
        passwd entry{};
        passwd *result = nullptr;
        const int rc = lookup(&entry, buffer.data(), buffer.size(), &result);
        // Doubles from 16384 up to 1048576 bytes at most; an ERANGE at that size falls through and
        // counts as a failed lookup.
        if (rc == ERANGE && buffer.size() < 1024 * 1024) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // An unknown user is no error to these calls: rc is 0 and result is null.
        if (rc != 0 || !result)
            return false;
        // pw_name points into buffer, so the text is copied before the buffer goes away.
        if (name)
            *name = QString::fromUtf8(result->pw_name);
        return true;
    }
}

} // namespace

void setRootDirectory(const QString &root)
{
    // Root and caches change under one lock, so no reader can pair the new root with an old value.
    QMutexLocker locker(&g_rootMutex);
    g_root = root;
    g_machineId.reset();
    g_serialFile.reset();
}

QString rootDirectory()
{
    QMutexLocker locker(&g_rootMutex);
    return g_root;
}

QString pathFor(const QString &absolutePath)
{
    const QString root = rootDirectory();
    if (root.isEmpty())
        return absolutePath;
    // Plain joining: "/tmp/r" and "/etc/passwd" give "/tmp/r/etc/passwd".
    return root + absolutePath;
}

// The value read() gives, read once per root: the cache is kept only when the root did not
// change during the read, so a value of the old root never stands for the new one.
QString readOnce(std::optional<QString> &cached, const std::function<QString()> &read)
{
    QString root;
    {
        QMutexLocker locker(&g_rootMutex);
        if (cached)
            return *cached;
        root = g_root;
    }
    // Runs unlocked because read() reaches pathFor(), which takes the same mutex and would
    // deadlock. Two threads may therefore both read on a first call.
    const QString value = read();
    QMutexLocker locker(&g_rootMutex);
    if (g_root == root)
        cached = value;
    return value;
}

QString machineId()
{
    // An empty result is cached as well, so an id file that appears later goes unnoticed until
    // setRootDirectory() is called.
    return readOnce(g_machineId, [] {
        for (const char *path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
            const QString id = readTextOrEmpty(QString::fromLatin1(path));
            if (!id.isEmpty())
                return id;
        }
        return QString();
    });
}

bool isPlaceholderSerial(const QString &serial)
{
    static const QStringList placeholders = {
        QStringLiteral("To Be Filled By O.E.M."),
        QStringLiteral("Default string"),
        QStringLiteral("System Serial Number"),
        QStringLiteral("Not Specified"),
        QStringLiteral("None"),
    };
    const QString text = serial.trimmed();
    if (text.isEmpty())
        return true;
    // "0", "00000000", ...: boards that fill the field with zeros.
    if (std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c == u'0'; }))
        return true;
    // The whole text must match, in either case: "NONE" is a placeholder, "None-1234" is not.
    for (const QString &placeholder : placeholders) {
        if (text.compare(placeholder, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString applicationSpecificMachineId()
{
    // fromHex() skips characters that are not hexadecimal digits, so the check is on the decoded
    // length: 32 digits give 16 bytes.
    const QByteArray key = QByteArray::fromHex(machineId().toLatin1());
    if (key.size() != 16)
        return {};
    // The machine id is meant to stay on the machine; a keyed hash of it under our own
    // application id is as unique and tells a server nothing about the raw id.
    static const QUuid applicationId(QStringLiteral("6b1d3c0e-58a2-4f7e-9c41-2f0d7a93b5e4"));
    // The machine id is the HMAC key and the application id the message. Half of the 32-byte
    // digest is kept, which gives 32 digits.
    const QByteArray mac = QMessageAuthenticationCode::hash(applicationId.toRfc4122(), key, QCryptographicHash::Sha256);
    return QString::fromLatin1(mac.left(16).toHex().toUpper());
}

QString serialNumber()
{
    const QString serial =
        readOnce(g_serialFile, [] { return readTextOrEmpty(QStringLiteral("/sys/class/dmi/id/product_serial")); });
    // An unreadable file arrives here as an empty text, which counts as a placeholder, so one test
    // covers all the fallback cases.
    if (!isPlaceholderSerial(serial))
        return serial;
    return applicationSpecificMachineId();
}

QString productName()
{
    return readTextOrEmpty(QStringLiteral("/sys/class/dmi/id/product_name"));
}

QString vendor()
{
    return readTextOrEmpty(QStringLiteral("/sys/class/dmi/id/sys_vendor"));
}

QString primaryMACAddress()
{
    const std::optional<QString> table = readText(QStringLiteral("/proc/net/route"));
    if (!table)
        return {};

    struct Route
    {
        QString interface;
        qulonglong metric;
    };
    std::vector<Route> defaults;
    const QStringList lines = table->split(QLatin1Char('\n'));
    // The first line names the columns: Iface Destination Gateway Flags RefCnt Use Metric Mask ...
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList fields = lines.at(i).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (fields.size() < 8 || fields.at(1) != u"00000000")
            continue;
        bool flagsOk = false;
        bool metricOk = false;
        // Flags is hexadecimal in this table, Metric decimal. Flags "0003" has the routeUp bit
        // set.
        const uint flags = fields.at(3).toUInt(&flagsOk, 16);
        const qulonglong metric = fields.at(6).toULongLong(&metricOk);
        constexpr uint routeUp = 0x0001;
        if (!flagsOk || !metricOk || !(flags & routeUp) || !isSafeInterfaceName(fields.at(0)))
            continue;
        defaults.push_back(Route{fields.at(0), metric});
    }
    // Stable, so routes with equal metrics keep the order of the table.
    std::stable_sort(defaults.begin(), defaults.end(),
                     [](const Route &a, const Route &b) { return a.metric < b.metric; });

    // With tun0 at metric 50 and eth0 at 100, tun0 is tried first; if its address file is missing
    // or all zeros, parsing yields nothing and eth0 is used.
    for (const Route &route : defaults) {
        const auto bytes = parseHardwareAddress(
            readTextOrEmpty(QStringLiteral("/sys/class/net/") + route.interface + QStringLiteral("/address")));
        if (bytes) {
            const auto &b = *bytes;
            return CVFormat("%02X:%02X:%02X:%02X:%02X:%02X", b[0], b[1], b[2], b[3], b[4], b[5]);
        }
    }
    return {};
}

QString computerName()
{
    // Trimmed again because removing the quotes can expose blanks: a quoted name of spaces only
    // must fall back to the host name.
    const QString pretty =
        readAssignments(QStringLiteral("/etc/machine-info")).value(QStringLiteral("PRETTY_HOSTNAME")).trimmed();
    if (!pretty.isEmpty())
        return pretty;
    return QSysInfo::machineHostName();
}

QString systemVersion()
{
    QHash<QString, QString> release = readAssignments(QStringLiteral("/etc/os-release"));
    // The second file is read only when the first gave no assignments at all; the two are never
    // merged.
    if (release.isEmpty())
        release = readAssignments(QStringLiteral("/usr/lib/os-release"));
    const QString versionId = release.value(QStringLiteral("VERSION_ID"));
    if (!versionId.isEmpty())
        return versionId;
    return release.value(QStringLiteral("VERSION"));
}

QString kernelRelease()
{
    utsname names{};
    if (::uname(&names) != 0)
        return {};
    return QString::fromUtf8(names.release);
}

UserIdentity currentUserIdentity()
{
    UserIdentity identity;
    const QString id = machineId();
    if (id.isEmpty())
        identity.error =
            QStringLiteral("The machine id could not be read from %1").arg(pathFor(QStringLiteral("/etc/machine-id")));
    // Machine id "abc" and uid 1000 give "abc:1000". This layout is part of the identity: another
    // separator or order would change the UUIDs. Without a machine id the name is ":1000", the
    // same on every such machine, which is why error is set.
    const QString name = id + QLatin1Char(':') + QString::number(::getuid());
    identity.uuid = QUuid::createUuidV5(kIdentityNamespace, name).toString(QUuid::WithoutBraces).toUpper();
    return identity;
}

QString currentUserName()
{
    const uid_t uid = ::getuid();
    QString name;
    lookUpPasswd([uid](passwd *entry, char *buffer, std::size_t size,
                       passwd **result) { return ::getpwuid_r(uid, entry, buffer, size, result); },
                 &name);
    return name;
}

bool isListedInLocalPasswd(const QString &name)
{
    if (name.isEmpty())
        return false;
    QFile file(pathFor(QStringLiteral("/etc/passwd")));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The colon ends the name field, so "bob" does not match the line of "bobby".
    const QByteArray wanted = name.toUtf8() + ':';
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        if (line.startsWith(wanted))
            return true;
    }
    return false;
}

bool resolvesThroughNameService(const QString &name)
{
    if (name.isEmpty())
        return false;
    const QByteArray wanted = name.toUtf8();
    // Only the existence of an entry counts, so no name is passed. A failing name service gives
    // false too, just like an unknown name.
    return lookUpPasswd([&wanted](passwd *entry, char *buffer, std::size_t size, passwd **result) {
        return ::getpwnam_r(wanted.constData(), entry, buffer, size, result);
    });
}

} // namespace DeviceSources
