#pragma once

#include "helpertool/PeerCheck.h"

#include <QObject>
#include <QString>

#include <functional>

// Asks polkit on the system bus (whatever DBUS_SYSTEM_BUS_ADDRESS names) whether a process may
// perform an action, allowing polkit to ask an administrator. The question has no time limit:
// it ends with polkit's answer or with the end of the bus connection.
class PolkitAuthority : public QObject
{
    Q_OBJECT
public:
    enum class Answer {
        Authorized,
        Denied,
        Cancelled,    // the administrator dismissed the prompt
        NotAvailable, // no bus, or nobody answers for polkit on it
    };
    // detail: polkit's error or a short reason, for the log.
    using Handler = std::function<void(Answer answer, const QString &detail)>;

    explicit PolkitAuthority(QObject *parent = nullptr);
    ~PolkitAuthority() override;

    // handler runs once, later, on this object's thread.
    void checkAuthorization(const PeerSubject &subject, const QString &actionId, Handler handler);

private:
    bool ensureConnected();

    bool m_connected = false;
};
