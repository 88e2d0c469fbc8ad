#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>

class BaseViewController;

// One screen's request to the server and its outcome, as the approval screens follow it: the
// answers are observed only while the screen is shown (observe / unobserve), and only a request
// of the screen's own is answered (begin). A server whose certificate is not trusted is not asked
// again with the same request (it would be refused again, and no request that carries a password
// goes to a server that is not trusted): the user is told and, going on, the server's certificate
// authorities are downloaded and offered for trust; once they are trusted the request is repeated.
// Cancel ends the busy state. An answer that says nothing ends the wait as a failure.
class ApprovalExchange : public QObject
{
    Q_OBJECT
public:
    struct Handlers
    {
        // The record's "HostName" (host and port) of the request; shown without the port.
        std::function<QString()> host;
        // The parsed answer of the request.
        std::function<void(const QVariantMap &answer)> parsed;
        // Any other outcome, logged already (the notification's name and its "message").
        std::function<void(const QString &name, const QVariantMap &userInfo)> failed;
        // Sends the request again (the busy state is shown already).
        std::function<void()> repeat;
    };

    ApprovalExchange(BaseViewController *screen, Handlers handlers);
    ~ApprovalExchange() override;

    void observe();
    // Also forgets an outstanding request: an answer to it finds the screen covered.
    void unobserve();
    void begin() { m_awaiting = true; }
    bool isAwaiting() const { return m_awaiting || m_checkingTrust; }

private:
    void received(const QString &name, const QVariantMap &userInfo);
    void askToTrust();
    void startTrustCheck();
    void trusted();
    void notTrusted();

    QPointer<BaseViewController> m_screen;
    Handlers m_handlers;
    bool m_awaiting = false;
    bool m_checkingTrust = false;
};
