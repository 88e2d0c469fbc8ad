#include "notify/PendingNotificationStore.h"

#include "log/CVLogger.h"
#include "platform/AppPaths.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSaveFile>

namespace {

constexpr int kFormatVersion = 1;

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

QJsonObject encodeRequest(const NotificationRequest &request)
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

std::optional<NotificationRequest> decodeRequest(const QJsonValue &value)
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
    request.trigger.year = trigger.value(kYear).toInt();
    request.trigger.month = trigger.value(kMonth).toInt();
    request.trigger.day = trigger.value(kDay).toInt();
    request.trigger.hour = trigger.value(kHour).toInt();
    request.trigger.minute = trigger.value(kMinute).toInt();
    request.trigger.second = trigger.value(kSecond).toInt();
    return request;
}

} // namespace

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

std::optional<QList<NotificationRequest>> PendingNotificationStore::decode(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();
    if (root.value(kVersion).toInt() != kFormatVersion || !root.value(kRequests).isArray())
        return std::nullopt;
    QList<NotificationRequest> requests;
    const QJsonArray list = root.value(kRequests).toArray();
    for (const QJsonValue &entry : list) {
        // One damaged entry costs that reminder, not the others.
        if (std::optional<NotificationRequest> request = decodeRequest(entry))
            requests.append(std::move(*request));
    }
    return requests;
}

QList<NotificationRequest> PendingNotificationStore::load() const
{
    QFile file(m_path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly)) {
        CVLogger::logCenter()->debug("Pending notifications unreadable: %@", file.errorString());
        return {};
    }
    const std::optional<QList<NotificationRequest>> requests = decode(file.readAll());
    if (!requests) {
        CVLogger::logCenter()->debug("Pending notifications undecodable: %@", m_path);
        return {};
    }
    return *requests;
}

std::optional<QString> PendingNotificationStore::save(const QList<NotificationRequest> &requests) const
{
    const QString directory = QFileInfo(m_path).absolutePath();
    if (!AppPaths::makePrivateDirectory(directory) || !QFileInfo(directory).isDir())
        return QString(QStringLiteral("The folder of the pending notifications cannot be made: ") + directory);

    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    const QByteArray bytes = encode(requests);
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}
