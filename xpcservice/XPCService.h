#pragma once

#include "xpcservice/XPCServiceProtocol.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <deque>
#include <vector>

class QProcess;

// The per-user broker between the application and the privileged helper. It serves the one
// connection its parent application handed it; installs the helper with an administrator's
// approval when it is missing; and holds the authorization reference the helper trusts, handing
// the application an endpoint to the helper together with that reference's 32 bytes.
class XPCService : public QObject, public XPCServiceProtocol
{
    Q_OBJECT
public:
    struct Configuration
    {
        QString helperSocket;        // the helper's named socket
        QStringList installedFiles;  // any of them present: the helper counts as installed
        QString installCommand;      // a command line that installs the helper (as root)
        // The helper answers a reference or an endpoint at once (no administrator is asked for
        // them); one that has not answered by then is stuck or overrun, and the request fails
        // rather than wait on it.
        int helperAnswerTimeoutMs = 20 * 1000;

        // CORVANE_HELPER_SOCKET, CORVANE_HELPER_INSTALLED_FILE, CORVANE_HELPER_INSTALL_COMMAND,
        // CORVANE_HELPER_ANSWER_TIMEOUT_MS, else the installation's own paths and bounds.
        static Configuration fromEnvironment();
    };

    explicit XPCService(Configuration configuration, QObject *parent = nullptr);
    ~XPCService() override;

    // Serves the application's end of a connected stream socket until it closes; false (with the
    // reason) when the descriptor is no such socket.
    bool run(UniqueFd applicationConnection, QString *error);

    void installHelperToolWithReply(InstallReply reply) override;
    void setupAuthorizationRights() override;
    void connectWithEndpointAndAuthorizationReply(EndpointReply reply) override;

signals:
    // The application's connection has ended; there is nobody left to serve.
    void finished();

private:
    using Operation = std::function<void(std::function<void()> done)>;

    void serve(const HelperMessage &request);
    bool isInstalled() const;
    void installEnded(QProcess *process, const std::optional<Error> &error);
    // On the queue: an endpoint over the helper connection; a kept connection found dead on the
    // way is replaced once.
    void requestEndpoint(const EndpointReply &reply, const std::function<void()> &done, bool mayRetry);
    // Runs the operations one at a time, in arrival order; each says when it is done.
    void enqueue(Operation operation);
    void runNext();
    // Gives then the helper connection, made and given its authorization reference when there is
    // none; nullptr when the helper cannot be reached or refuses the reference. On the queue only.
    void connectToHelperTool(std::function<void(HelperConnection *)> then);

    Configuration m_configuration;
    QPointer<HelperConnection> m_listener; // the application's connection
    QByteArray m_authorization;           // belongs to m_helperToolConnection; never logged
    QPointer<HelperConnection> m_helperToolConnection;
    std::deque<Operation> m_queue;
    bool m_busy = false;
    bool m_closing = false;
    QPointer<QProcess> m_installProcess;
    std::vector<InstallReply> m_installWaiters;
};
