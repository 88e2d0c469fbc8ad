#pragma once

#include "helpertool/PeerCheck.h"

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>

class QTimer;

// Asks polkit on the system bus (whatever DBUS_SYSTEM_BUS_ADDRESS names) whether a process may
// perform an action, allowing polkit to ask an administrator. A question ends with polkit's
// answer, with the end of the bus connection, at its time limit, or when it is cancelled; at the
// limit and on cancellation polkit is told to drop it too (CancelCheckAuthorization with the
// question's own cancellation id), so no prompt stays on anyone's screen for a question nobody
// waits for.
class PolkitAuthority : public QObject
{
    Q_OBJECT
public:
    enum class Answer {
        Authorized,
        Denied,
        Cancelled,    // the administrator dismissed the prompt
        NotAvailable, // no bus, or nobody answers for polkit on it
        TimedOut,     // no answer within the time limit
    };
    using QuestionId = quint64;
    // An administrator reads the prompt, perhaps fetches the password from a colleague: minutes,
    // not seconds. Longer than that, the person who asked has long gone.
    static constexpr int kDefaultTimeoutMs = 5 * 60 * 1000;
    // detail: polkit's error or a short reason, for the log.
    using Handler = std::function<void(Answer answer, const QString &detail)>;

    explicit PolkitAuthority(QObject *parent = nullptr);
    ~PolkitAuthority() override;

    void setTimeout(int milliseconds) { m_timeoutMs = milliseconds; }
    int timeout() const { return m_timeoutMs; }

    // handler runs once, later, on this object's thread, unless the question is cancelled first.
    QuestionId checkAuthorization(const PeerSubject &subject, const QString &actionId, Handler handler);
    // Drops the question (its handler, and whatever it holds, is released at once without being
    // called) and tells polkit. Unknown or answered questions are ignored.
    void cancel(QuestionId id);
    std::size_t pendingQuestions() const { return m_questions.size(); }

private:
    struct Question
    {
        Handler handler;
        QString cancellationId;
        QTimer *timer = nullptr;
    };

    bool ensureConnected();
    // Takes the question out, its timer stopped; nothing when it is no longer waiting.
    std::optional<Question> take(QuestionId id);
    void finish(QuestionId id, Answer answer, const QString &detail);
    void tellPolkitToCancel(const QString &cancellationId);

    bool m_connected = false;
    int m_timeoutMs = kDefaultTimeoutMs;
    QuestionId m_nextQuestion = 1;
    std::map<QuestionId, Question> m_questions;
};
