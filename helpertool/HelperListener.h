#pragma once

#include "shared/HelperConnection.h"

#include <QObject>
#include <QString>

#include <functional>

class QSocketNotifier;

// The helper's named socket: the one systemd passed (socket activation: LISTEN_FDS=1 with
// LISTEN_PID naming this process, the socket on descriptor 3), else one bound at a path that
// every user may connect to (0666 in a 0755 folder).
class HelperListener : public QObject
{
    Q_OBJECT
public:
    using ConnectionHandler = std::function<void(UniqueFd connection)>;

    explicit HelperListener(QObject *parent = nullptr);
    ~HelperListener() override;

    // Starts listening; false with the reason in error. Each accepted connection goes to handler.
    bool listen(const QString &path, ConnectionHandler handler, QString *error);
    // The socket's path, as bound or as systemd bound it.
    QString path() const { return m_path; }
    bool isActivated() const { return m_activated; }

private:
    bool takeActivatedSocket(QString *error);
    bool bindPath(const QString &path, QString *error);
    void acceptPending();

    UniqueFd m_socket;
    QSocketNotifier *m_notifier = nullptr;
    ConnectionHandler m_handler;
    QString m_path;
    bool m_activated = false;
};
