#include "helpertool/PolkitAuthority.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QMetaObject>

#include <limits>

namespace {

const QString kBusConnectionName = QStringLiteral("cvhelpertool-polkit");
const QString kService = QStringLiteral("org.freedesktop.PolicyKit1");
const QString kPath = QStringLiteral("/org/freedesktop/PolicyKit1/Authority");
const QString kInterface = QStringLiteral("org.freedesktop.PolicyKit1.Authority");
const QString kCancelledError = QStringLiteral("org.freedesktop.PolicyKit1.Error.Cancelled");
constexpr quint32 kAllowUserInteraction = 1;
// libdbus reads the largest int as "no timeout".
constexpr int kNoTimeout = std::numeric_limits<int>::max();

template <typename T>
void addEntry(QDBusArgument &map, const QString &key, T value)
{
    map.beginMapEntry();
    map << key << QDBusVariant(QVariant::fromValue(value));
    map.endMapEntry();
}

// ("unix-process", {"pid": u, "start-time": t, "uid": i})
QDBusArgument unixProcessSubject(const PeerSubject &subject)
{
    QDBusArgument argument;
    argument.beginStructure();
    argument << QStringLiteral("unix-process");
    argument.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QDBusVariant>());
    addEntry(argument, QStringLiteral("pid"), quint32(subject.pid));
    addEntry(argument, QStringLiteral("start-time"), quint64(subject.startTime));
    addEntry(argument, QStringLiteral("uid"), qint32(subject.uid));
    argument.endMap();
    argument.endStructure();
    return argument;
}

QDBusArgument noDetails()
{
    QDBusArgument argument;
    argument.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QString>());
    argument.endMap();
    return argument;
}

// The reply (is_authorized, is_challenge, details).
PolkitAuthority::Answer readResult(const QDBusMessage &reply, QString *detail)
{
    if (reply.signature() != QLatin1String("(bba{ss})") || reply.arguments().size() != 1) {
        *detail = QStringLiteral("unexpected reply %1").arg(reply.signature());
        return PolkitAuthority::Answer::Denied;
    }
    const QDBusArgument result = reply.arguments().constFirst().value<QDBusArgument>();
    bool isAuthorized = false;
    bool isChallenge = false;
    QString dismissed;
    result.beginStructure();
    result >> isAuthorized >> isChallenge;
    result.beginMap();
    while (!result.atEnd()) {
        QString key;
        QString value;
        result.beginMapEntry();
        result >> key >> value;
        result.endMapEntry();
        if (key == QLatin1String("polkit.dismissed"))
            dismissed = value;
    }
    result.endMap();
    result.endStructure();
    if (isAuthorized)
        return PolkitAuthority::Answer::Authorized;
    if (!dismissed.isEmpty()) {
        *detail = QStringLiteral("dismissed");
        return PolkitAuthority::Answer::Cancelled;
    }
    *detail = isChallenge ? QStringLiteral("not authorized (challenge)") : QStringLiteral("not authorized");
    return PolkitAuthority::Answer::Denied;
}

} // namespace

PolkitAuthority::PolkitAuthority(QObject *parent)
    : QObject(parent)
{
}

PolkitAuthority::~PolkitAuthority()
{
    if (m_connected)
        QDBusConnection::disconnectFromBus(kBusConnectionName);
}

bool PolkitAuthority::ensureConnected()
{
    // A bus that went away (or was not there yet) is looked for again at the next question.
    if (m_connected && QDBusConnection(kBusConnectionName).isConnected())
        return true;
    if (m_connected)
        QDBusConnection::disconnectFromBus(kBusConnectionName);
    m_connected = true;
    return QDBusConnection::connectToBus(QDBusConnection::SystemBus, kBusConnectionName).isConnected();
}

void PolkitAuthority::checkAuthorization(const PeerSubject &subject, const QString &actionId, Handler handler)
{
    if (!ensureConnected()) {
        QMetaObject::invokeMethod(
            this, [handler] { handler(Answer::NotAvailable, QStringLiteral("no system bus")); }, Qt::QueuedConnection);
        return;
    }
    const QDBusConnection bus(kBusConnectionName);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CheckAuthorization"));
    call << QVariant::fromValue(unixProcessSubject(subject)) << actionId << QVariant::fromValue(noDetails())
         << kAllowUserInteraction << QString();
    // The administrator may take his time over the prompt: no timeout.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kNoTimeout), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [handler, watcher] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        QString detail;
        if (reply.type() == QDBusMessage::ReplyMessage) {
            const Answer answer = readResult(reply, &detail);
            handler(answer, detail);
            return;
        }
        const QString name = reply.errorName();
        detail = name + QStringLiteral(": ") + reply.errorMessage();
        if (name == kCancelledError) {
            handler(Answer::Cancelled, detail);
        } else if (!QDBusConnection(kBusConnectionName).isConnected()
                   || name == QDBusError::errorString(QDBusError::ServiceUnknown)
                   || name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")
                   || name == QDBusError::errorString(QDBusError::Disconnected)) {
            handler(Answer::NotAvailable, detail);
        } else {
            handler(Answer::Denied, detail);
        }
    });
}
