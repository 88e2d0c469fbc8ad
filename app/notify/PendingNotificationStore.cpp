/*
 * Reads and writes the pending list as versioned JSON, and sets a file it cannot fully read aside
 * before the list is written anew. Loading runs from the file's bytes through decode to a verdict:
 * a whole list is returned as it is, the other verdicts go through keepAside first, and a partial
 * list is then saved again without its bad entries. Saving encodes the list and hands the bytes to
 * PrivateFile. Neither load nor save takes the shared mutex, so the caller holds it from the load
 * to the save that follows.
 */
#include "notify/PendingNotificationStore.h"

#include "log/CVLogger.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/DateFormatter.h"
#include "platform/PrivateFile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cerrno>
#include <sys/stat.h>

namespace {

// decode accepts exactly this number: after raising it to 2, a version 1 list would count as
// damaged unless decode learns to read it.
constexpr int kFormatVersion = 1;

// The encoder and the decoder share these keys, and saved files contain them: after a rename, an
// optional field of an older file would read as empty or 0 without an error.
const QString kVersion = QStringLiteral("version");
const QString kRequests = QStringLiteral("requests");
const QString kIdentifier = QStringLiteral("identifier");
const QString kContent = QStringLiteral("content");
const QString kTitle = QStringLiteral("title");
const QString kBody = QStringLiteral("body");
const QString kSound = QStringLiteral("sound");
const QString kBadge = QStringLiteral("badge");
const QString kCategory = QStringLiteral("categoryIdentifier");
const QString kUserInfo = QStringLiteral("userInfo");
const QString kTrigger = QStringLiteral("trigger");
const QString kYear = QStringLiteral("year");
const QString kMonth = QStringLiteral("month");
const QString kDay = QStringLiteral("day");
const QString kHour = QStringLiteral("hour");
const QString kMinute = QStringLiteral("minute");
const QString kSecond = QStringLiteral("second");

} // namespace

// userInfo passes through JSON types, so a date put into it comes back from decodeRequest as a
// string.
QJsonObject PendingNotificationStore::encodeRequest(const NotificationRequest &request)
{
    const NotificationContent &content = request.content;
    const CalendarNotificationTrigger &trigger = request.trigger;
    return QJsonObject{
        {kIdentifier, request.identifier},
        {kContent, QJsonObject{{kTitle, content.title},
                               {kBody, content.body},
                               {kSound, content.sound},
                               {kBadge, content.badge},
                               {kCategory, content.categoryIdentifier},
                               {kUserInfo, QJsonObject::fromVariantMap(content.userInfo)}}},
        {kTrigger, QJsonObject{{kYear, trigger.year},
                               {kMonth, trigger.month},
                               {kDay, trigger.day},
                               {kHour, trigger.hour},
                               {kMinute, trigger.minute},
                               {kSecond, trigger.second}}},
    };
}

// Strict about the frame, lenient about the fields: an entry without a non-empty identifier, a
// content object and a trigger object is refused, but a missing title reads as empty and a missing
// month as 0.
std::optional<NotificationRequest> PendingNotificationStore::decodeRequest(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue identifier = object.value(kIdentifier);
    if (!identifier.isString() || identifier.toString().isEmpty() || !object.value(kContent).isObject()
        || !object.value(kTrigger).isObject())
        return std::nullopt;

    NotificationRequest request;
    request.identifier = identifier.toString();
    const QJsonObject content = object.value(kContent).toObject();
    request.content.title = content.value(kTitle).toString();
    request.content.body = content.value(kBody).toString();
    request.content.sound = content.value(kSound).toString();
    request.content.badge = content.value(kBadge).toInt();
    request.content.categoryIdentifier = content.value(kCategory).toString();
    request.content.userInfo = content.value(kUserInfo).toObject().toVariantMap();

    const QJsonObject trigger = object.value(kTrigger).toObject();
    // A year, month or day left at 0 makes no valid date, so nextTriggerDate gives an invalid
    // moment for that request.
    request.trigger.year = trigger.value(kYear).toInt();
    request.trigger.month = trigger.value(kMonth).toInt();
    request.trigger.day = trigger.value(kDay).toInt();
    request.trigger.hour = trigger.value(kHour).toInt();
    request.trigger.minute = trigger.value(kMinute).toInt();
    request.trigger.second = trigger.value(kSecond).toInt();
    return request;
}

// One lock for the whole process, whichever store object is used. QMutex is not recursive, so code
// that holds it must not call a centre method that locks it again.
QMutex &PendingNotificationStore::mutex()
{
    static QMutex lock;
    return lock;
}

QByteArray PendingNotificationStore::encode(const QList<NotificationRequest> &requests)
{
    QJsonArray list;
    for (const NotificationRequest &request : requests)
        list.append(encodeRequest(request));
    return QJsonDocument(QJsonObject{{kVersion, kFormatVersion}, {kRequests, list}}).toJson(QJsonDocument::Indented);
}

PendingNotificationStore::Decoded PendingNotificationStore::decode(const QByteArray &bytes)
{
    // Decoded starts as Damaged, so the plain early returns below report damage without setting
    // it.
    Decoded decoded;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return decoded;
    const QJsonObject root = document.object();
    // With format 1, the values 0 and 1.5 are damaged and 2 is newer; toInteger gives 0 for 1.5,
    // which no longer equals the number.
    const QJsonValue version = root.value(kVersion);
    // A version is a whole number; anything else is no version at all.
    if (!version.isDouble() || version.toDouble() != double(version.toInteger()) || version.toInteger() < kFormatVersion)
        return decoded;
    if (version.toInteger() > kFormatVersion) {
        decoded.verdict = Verdict::Newer;
        return decoded;
    }
    if (!root.value(kRequests).isArray())
        return decoded;
    decoded.verdict = Verdict::Whole;
    const QJsonArray list = root.value(kRequests).toArray();
    // A bad entry lowers the verdict but does not stop the loop: of three with the second broken,
    // the first and third are kept in order.
    for (const QJsonValue &entry : list) {
        if (std::optional<NotificationRequest> request = decodeRequest(entry))
            decoded.requests.append(std::move(*request));
        else
            decoded.verdict = Verdict::Partial;
    }
    return decoded;
}

std::optional<QList<NotificationRequest>> PendingNotificationStore::load() const
{
    CVLogger *log = CVLogger::logCenter();
    // Only a list that is not there is empty; one that cannot be reached is a failure.
    struct stat info {};
    // stat is used for its errno, which tells a missing file from one behind a folder without
    // access; an existence test would answer no to both.
    if (::stat(QFile::encodeName(m_path).constData(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return QList<NotificationRequest>();
        log->error("Pending notifications unreadable: %@", qt_error_string(errno));
        return std::nullopt;
    }
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        log->error("Pending notifications unreadable: %@", file.errorString());
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    // A read that breaks off would otherwise reach decode as a cut-short text and be set aside as
    // damaged.
    if (file.error() != QFileDevice::NoError) {
        log->error("Pending notifications unreadable: %@", file.errorString());
        return std::nullopt;
    }
    file.close();

    const Decoded decoded = decode(bytes);
    if (decoded.verdict == Verdict::Whole)
        return decoded.requests;
    const bool newer = decoded.verdict == Verdict::Newer;
    const bool partial = decoded.verdict == Verdict::Partial;
    // A partial list is copied, so the original stays in place until save replaces it; the others
    // are renamed, which leaves no list at the path.
    const std::optional<QString> aside = keepAside(newer ? QStringLiteral(".newer-") : QStringLiteral(".damaged-"), partial);
    if (!aside) {
        log->error("Pending notifications could not be kept aside: %@", m_path);
        return std::nullopt;
    }
    log->error("Pending notifications %@, kept as %@",
               newer ? QStringLiteral("of a newer version") : QStringLiteral("damaged"), *aside);
    if (partial) {
        if (const std::optional<QString> reason = save(decoded.requests)) {
            log->error("Pending notifications not rewritten: %@", *reason);
            return std::nullopt;
        }
    }
    // Empty for a damaged or newer file, as decode adds no requests under those verdicts.
    return decoded.requests;
}

std::optional<QString> PendingNotificationStore::keepAside(const QString &suffix, bool copy) const
{
    const QString base = m_path + suffix + DateFormatter(QStringLiteral("yyyyMMdd-HHmmss")).stringFromDate(Clock::now());
    // Two in the same second get a number, within bounds.
    for (int attempt = 1; attempt <= 100; ++attempt) {
        // The second try within one second ends in "-2", the last one in "-100".
        const QString name = attempt == 1 ? base : base + QLatin1Char('-') + QString::number(attempt);
        // exists follows links and says no to a dangling one, so the link itself is tested as
        // well.
        if (QFileInfo::exists(name) || QFileInfo(name).isSymLink())
            continue;
        if (!(copy ? QFile::copy(m_path, name) : QFile::rename(m_path, name)))
            return std::nullopt;
        // It names the user's certificates, as the list does.
        QFile::setPermissions(name, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return name;
    }
    return std::nullopt;
}

std::optional<QString> PendingNotificationStore::save(const QList<NotificationRequest> &requests) const
{
    const QString directory = QFileInfo(m_path).absolutePath();
    if (!AppPaths::makePrivateDirectory(directory) || !QFileInfo(directory).isDir())
        return QString(QStringLiteral("The folder of the pending notifications cannot be made: ") + directory);

    return PrivateFile::replaceWhole(m_path, encode(requests));
}
