/*
 * Turns each authorization question into an asynchronous D-Bus call to polkit and hands the
 * outcome to a callback. checkAuthorization files the question in m_questions, starts its timer
 * and sends the call. The reply, the timer and cancel then compete for the entry: whichever takes
 * it out of the map first ends the question, and the others find nothing and do nothing. The bus
 * connection is opened at the first question, shared by later ones, and replaced when it is found
 * dead.
 */
#include "helpertool/PolkitAuthority.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QMetaObject>
#include <QTimer>

#include <limits>

namespace {

// A name of its own keeps this connection apart from Qt's shared system bus connection, so
// disconnecting it here does not disturb other users of the bus.
const QString kBusConnectionName = QStringLiteral("cvhelpertool-polkit");
const QString kService = QStringLiteral("org.freedesktop.PolicyKit1");
const QString kPath = QStringLiteral("/org/freedesktop/PolicyKit1/Authority");
const QString kInterface = QStringLiteral("org.freedesktop.PolicyKit1.Authority");
const QString kCancelledError = QStringLiteral("org.freedesktop.PolicyKit1.Error.Cancelled");
constexpr quint32 kAllowUserInteraction = 1;
// libdbus reads the largest int as "no timeout".
constexpr int kNoTimeout = std::numeric_limits<int>::max();

// Values in this map are D-Bus variants, and T alone decides the type on the wire. That is why the
// callers cast: quint32 is sent as u, quint64 as t and qint32 as i.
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
    // An empty map still has to be opened with its key and value types, otherwise the argument
    // would have no a{ss} signature.
    QDBusArgument argument;
    argument.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QString>());
    argument.endMap();
    return argument;
}

// The reply (is_authorized, is_challenge, details).
PolkitAuthority::Answer readResult(const QDBusMessage &reply, QString *detail)
{
    // The signature is compared before anything is extracted, because the steps below assume
    // exactly this layout. A reply of another shape counts as Denied.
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
    // Reached only when the answer was not positive. The dismissed detail separates an
    // administrator who closed the prompt from a real denial, so it is looked at before the
    // challenge flag.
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
    // m_connected says that the name was registered with Qt, not that the bus is alive. The dead
    // connection must be removed first, since connectToBus returns the existing one when the name
    // is already in use.
    if (m_connected)
        QDBusConnection::disconnectFromBus(kBusConnectionName);
    m_connected = true;
    return QDBusConnection::connectToBus(QDBusConnection::SystemBus, kBusConnectionName).isConnected();
}

PolkitAuthority::QuestionId PolkitAuthority::checkAuthorization(const PeerSubject &subject, const QString &actionId,
                                                                Handler handler)
{
    const QuestionId id = m_nextQuestion++;
    // std::map does not move its elements, so this reference stays valid while other questions are
    // added or removed.
    Question &question = m_questions[id];
    question.handler = std::move(handler);
    if (!ensureConnected()) {
        // Queued, so that the handler cannot run before the caller has received the id. If the
        // question is cancelled in between, finish finds no entry and the handler is not called.
        QMetaObject::invokeMethod(
            this, [this, id] { finish(id, Answer::NotAvailable, QStringLiteral("no system bus")); },
            Qt::QueuedConnection);
        return id;
    }
    // Unique among this process's questions, which is all polkit asks of it.
    question.cancellationId = QStringLiteral("cvhelpertool-%1-%2").arg(QCoreApplication::applicationPid()).arg(id);
    question.timer = new QTimer(this);
    question.timer->setSingleShot(true);
    // Never earlier than the limit says (a coarse timer may fire 5% early).
    question.timer->setTimerType(Qt::PreciseTimer);
    connect(question.timer, &QTimer::timeout, this, [this, id] {
        const auto it = m_questions.find(id);
        if (it == m_questions.end())
            return;
        // This must come before finish, which takes the question out of the map and with it the
        // cancellation id read here.
        tellPolkitToCancel(it->second.cancellationId);
        finish(id, Answer::TimedOut,
               QStringLiteral("no answer within %1 s, the question is cancelled").arg(m_timeoutMs / 1000.0));
    });
    question.timer->start(m_timeoutMs);

    const QDBusConnection bus(kBusConnectionName);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CheckAuthorization"));
    // The order is fixed by polkit's method: subject, action, details, flags, cancellation id,
    // together (sa{sv})sa{ss}us.
    call << QVariant::fromValue(unixProcessSubject(subject)) << actionId << QVariant::fromValue(noDetails())
         << kAllowUserInteraction << question.cancellationId;
    // The time limit is ours (the timer above), so that the end of the wait also tells polkit.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kNoTimeout), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, id, watcher] {
        // Deleted later because the watcher is still emitting the signal that runs this code;
        // doing it first covers each return below.
        watcher->deleteLater();
        if (!m_questions.contains(id))
            return; // cancelled or timed out: the answer is nobody's now
        const QDBusMessage reply = watcher->reply();
        QString detail;
        if (reply.type() == QDBusMessage::ReplyMessage) {
            const Answer answer = readResult(reply, &detail);
            finish(id, answer, detail);
            return;
        }
        const QString name = reply.errorName();
        detail = name + QStringLiteral(": ") + reply.errorMessage();
        // Three groups: polkit's own cancellation; a lost bus or a service nobody provides, which
        // is NotAvailable; and any other error, which is Denied, so an unexpected failure never
        // authorizes. The connection state is tested as well because a bus may be lost under
        // another error name.
        if (name == kCancelledError) {
            finish(id, Answer::Cancelled, detail);
        } else if (!QDBusConnection(kBusConnectionName).isConnected()
                   || name == QDBusError::errorString(QDBusError::ServiceUnknown)
                   || name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")
                   || name == QDBusError::errorString(QDBusError::Disconnected)) {
            finish(id, Answer::NotAvailable, detail);
        } else {
            finish(id, Answer::Denied, detail);
        }
    });
    return id;
}

std::optional<PolkitAuthority::Question> PolkitAuthority::take(QuestionId id)
{
    // Extracting the node makes the caller the sole owner of the question, which is what limits
    // each handler to one call.
    auto node = m_questions.extract(id);
    if (node.empty())
        return std::nullopt;
    // Later: this may be the timer's own signal.
    if (node.mapped().timer) {
        node.mapped().timer->stop();
        node.mapped().timer->deleteLater();
    }
    return std::move(node.mapped());
}

void PolkitAuthority::finish(QuestionId id, Answer answer, const QString &detail)
{
    // Whatever the handler holds goes when it has run.
    if (const std::optional<Question> question = take(id); question && question->handler)
        question->handler(answer, detail);
}

void PolkitAuthority::cancel(QuestionId id)
{
    const std::optional<Question> question = take(id);
    // The cancellation id is empty when the bus was not reachable and the question was never sent;
    // polkit then has nothing to drop.
    if (question && !question->cancellationId.isEmpty())
        tellPolkitToCancel(question->cancellationId);
}

void PolkitAuthority::tellPolkitToCancel(const QString &cancellationId)
{
    // polkit matches a cancellation id to the bus name of the caller that used it, so the request
    // goes out over the same named connection as the question.
    const QDBusConnection bus(kBusConnectionName);
    if (!bus.isConnected())
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CancelCheckAuthorization"));
    call << cancellationId;
    // Nothing waits for its answer: polkit ends the question's own call with an error, which
    // finds no question any more.
    call.setAutoStartService(false);
    bus.send(call);
}
