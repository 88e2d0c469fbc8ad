#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

// What the diagnostic archive reads from the rest of the application. The log sits below the
// reminders and the records, so whoever starts an archive hands these in; a function left empty
// counts as a source that has no answer.
struct DiagnosticSources
{
    using NotificationListHandler = std::function<void(const QByteArray &json)>;

    // Asks for the pending reminders as a JSON list. The handler may run on any thread, before or
    // after the call returns; an answer that comes too late is ignored.
    std::function<void(NotificationListHandler handler)> getAllNotificationData;
    // The installed certificates as text; nothing when they cannot be read (the archive then
    // leaves the list out rather than claim there are none).
    std::function<std::optional<QString>()> getListCertificate;
    // The user's and the machine's APID; nothing while one is not known.
    std::function<std::optional<QString>()> getLoginAPID;
    std::function<std::optional<QString>()> getSystemAPID;

    // How long the archive waits for the pending reminders before it is made without them.
    std::chrono::milliseconds notificationAnswerTimeout{15000};
};
