// corvane-fakepolkit: a stand-in for polkit's authority on a private bus, for the helper's tests.
// It owns org.freedesktop.PolicyKit1, answers CheckAuthorization as the mode file says and
// appends each question (subject, action, flags) to the record file as a line of JSON.
// Modes: grant, deny, dismiss (not authorized, "polkit.dismissed"), cancel (the Cancelled
// error), hold (no answer until the mode changes). CancelCheckAuthorization is recorded as
// {"cancel": id}; the held question with that cancellation id is answered with the Cancelled
// error, as polkit does.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <cstdio>
#include <utility>

namespace {

const QString kService = QStringLiteral("org.freedesktop.PolicyKit1");
const QString kPath = QStringLiteral("/org/freedesktop/PolicyKit1/Authority");
const QString kInterface = QStringLiteral("org.freedesktop.PolicyKit1.Authority");

// Builds the one structure CheckAuthorization returns, with signature (bba{ss}): authorized,
// challenge, details. The challenge flag stays false whatever the mode. Grant gives (true, false,
// {}), dismiss gives (false, false, {"polkit.dismissed": "true"}).
QDBusArgument result(bool authorized, bool dismissed)
{
    QDBusArgument argument;
    argument.beginStructure();
    argument << authorized << false;
    // The map is opened and closed even with no entry, because the reply's signature needs an
    // a{ss} there.
    argument.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QString>());
    if (dismissed) {
        argument.beginMapEntry();
        argument << QStringLiteral("polkit.dismissed") << QStringLiteral("true");
        argument.endMapEntry();
    }
    argument.endMap();
    argument.endStructure();
    return argument;
}

// Indexes and demarshals the arguments unchecked, so the caller must have verified the message
// signature first. A QDBusArgument is read strictly in sequence: the begin, read and end calls
// have to follow the (sa{sv}) and a{ss} layouts.
QJsonObject readQuestion(const QDBusMessage &message)
{
    QJsonObject question;
    const QList<QVariant> arguments = message.arguments();
    const QDBusArgument subject = arguments.at(0).value<QDBusArgument>();
    QString kind;
    subject.beginStructure();
    subject >> kind;
    question.insert(QStringLiteral("kind"), kind);
    subject.beginMap();
    while (!subject.atEnd()) {
        QString key;
        QDBusVariant value;
        subject.beginMapEntry();
        subject >> key >> value;
        subject.endMapEntry();
        const QVariant v = value.variant();
        // The value's type name goes in front, so a uid sent as an unsigned 32-bit 1000 is
        // recorded as "uint:1000". A test that only wants the number compares the end of the
        // string.
        question.insert(key, QString(QString::fromLatin1(v.metaType().name()) + QLatin1Char(':') + v.toString()));
    }
    subject.endMap();
    subject.endStructure();
    question.insert(QStringLiteral("action"), arguments.at(1).toString());
    // Only the number of details is recorded, but each entry must still be read for atEnd() to be
    // reached.
    int details = 0;
    const QDBusArgument detailMap = arguments.at(2).value<QDBusArgument>();
    detailMap.beginMap();
    while (!detailMap.atEnd()) {
        QString key;
        QString value;
        detailMap.beginMapEntry();
        detailMap >> key >> value;
        detailMap.endMapEntry();
        ++details;
    }
    detailMap.endMap();
    question.insert(QStringLiteral("details"), details);
    // QJsonValue has no unsigned constructor; qint64 holds every 32-bit flag value without a sign
    // change.
    question.insert(QStringLiteral("flags"), qint64(arguments.at(3).toUInt()));
    question.insert(QStringLiteral("cancellation"), arguments.at(4).toString());
    return question;
}

// Each well-formed question is queued in m_held and leaves it with exactly one reply, sent either
// by answerHeld() or by cancel(). The queue keeps the whole message because the reply is created
// from it.
class Authority : public QDBusVirtualObject
{
public:
    Authority(QDBusConnection bus, QString modeFile, QString recordFile)
        : m_bus(bus)
        , m_modeFile(std::move(modeFile))
        , m_recordFile(std::move(recordFile))
    {
        // Held questions are answered once the mode file no longer says "hold".
        connect(&m_poll, &QTimer::timeout, this, [this] { answerHeld(); });
        m_poll.start(50);
    }

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
    {
        if (message.interface() != kInterface)
            return false;
        if (message.member() == QLatin1String("CancelCheckAuthorization")) {
            cancel(message);
            return true;
        }
        if (message.member() != QLatin1String("CheckAuthorization"))
            return false;
        // Guards readQuestion(): subject (sa{sv}), action s, details a{ss}, flags u, cancellation
        // id s. The error reply carries the signature that did arrive.
        if (message.signature() != QLatin1String("(sa{sv})sa{ss}us")) {
            m_bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"), message.signature()));
            return true;
        }
        // Written before any answer goes out, so a caller that has its answer can already find the
        // question in the record file.
        record(readQuestion(message));
        m_held.append(message);
        // Outside hold mode this answers the new question at once; in hold mode it returns and the
        // timer tries again every 50 ms.
        answerHeld();
        return true;
    }

private:
    void record(const QJsonObject &line) const
    {
        QFile file(m_recordFile);
        if (file.open(QIODevice::Append))
            file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
    }

    void cancel(const QDBusMessage &message)
    {
        if (message.signature() != QLatin1String("s")) {
            m_bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                                message.signature()));
            return;
        }
        const QString id = message.arguments().constFirst().toString();
        record(QJsonObject{{QStringLiteral("cancel"), id}});
        // Runs from the end so that removeAt() does not shift entries still to be visited. The
        // error is sent before the removal, since held refers into the list.
        for (qsizetype i = m_held.size() - 1; i >= 0; --i) {
            const QDBusMessage &held = m_held.at(i);
            // A question without a cancellation id carries an empty one, so an empty id must match
            // nothing; otherwise it would cancel all of those.
            if (id.isEmpty() || held.arguments().value(4).toString() != id)
                continue;
            m_bus.send(held.createErrorReply(QStringLiteral("org.freedesktop.PolicyKit1.Error.Cancelled"),
                                             QStringLiteral("The authentication was cancelled")));
            m_held.removeAt(i);
        }
        // The cancelling call gets its own empty reply, also when no held question matched.
        m_bus.send(message.createReply());
    }

    // Read afresh on each call, so a test changes the answers by rewriting the file. A file that
    // cannot be opened counts as "deny".
    QString mode() const
    {
        QFile file(m_modeFile);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QStringLiteral("deny");
    }

    void answerHeld()
    {
        const QString current = mode();
        if (current == QLatin1String("hold"))
            return;
        // The queue is emptied before replying, so no question is answered twice. The mode read
        // above applies to the whole batch.
        const QList<QDBusMessage> held = std::exchange(m_held, {});
        for (const QDBusMessage &message : held) {
            if (current == QLatin1String("cancel")) {
                m_bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.PolicyKit1.Error.Cancelled"),
                                                    QStringLiteral("Authentication was cancelled")));
                continue;
            }
            QDBusMessage reply = message.createReply();
            // Any mode other than "grant" and "dismiss", an empty file included, ends here as a
            // plain refusal.
            reply << QVariant::fromValue(result(current == QLatin1String("grant"), current == QLatin1String("dismiss")));
            m_bus.send(reply);
        }
    }

    QDBusConnection m_bus;
    QString m_modeFile;
    QString m_recordFile;
    QList<QDBusMessage> m_held;
    QTimer m_poll;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption address(QStringLiteral("address"), QStringLiteral("bus address"), QStringLiteral("address"));
    const QCommandLineOption modeFile(QStringLiteral("mode-file"), QStringLiteral("answer"), QStringLiteral("file"));
    const QCommandLineOption recordFile(QStringLiteral("record-file"), QStringLiteral("questions"), QStringLiteral("file"));
    parser.addOptions({address, modeFile, recordFile});
    parser.process(application);

    QDBusConnection bus = QDBusConnection::connectToBus(parser.value(address), QStringLiteral("fakepolkit"));
    if (!bus.isConnected()) {
        std::fprintf(stderr, "corvane-fakepolkit: no bus at %s\n", qPrintable(parser.value(address)));
        return 1;
    }
    Authority authority(bus, parser.value(modeFile), parser.value(recordFile));
    // The object is registered before the name is taken, so whoever sees the name on the bus can
    // already call it.
    if (!bus.registerVirtualObject(kPath, &authority) || !bus.registerService(kService)) {
        std::fprintf(stderr, "corvane-fakepolkit: cannot own %s\n", qPrintable(kService));
        return 1;
    }
    // Printed only once the name is owned. Without the flush the line would stay in the buffer
    // when stdout is a pipe, as exec() does not return until the program ends.
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
