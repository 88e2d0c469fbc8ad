#pragma once

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QQueue>

#include <optional>

// Answers given in advance to questions a screen will ask (alerts, save dialogs), so that flows
// with questions run without anyone clicking: each question takes the next queued answer, and
// every question asked is remembered until reset(). Any thread.
template <typename Request, typename Answer>
class PreparedAnswers
{
public:
    void answerNext(const Answer &answer)
    {
        QMutexLocker locker(&m_mutex);
        m_answers.enqueue(answer);
    }

    // The queued answer for this question, taken from the queue; nothing when none is queued.
    // The question is remembered either way.
    std::optional<Answer> takeAnswer(const Request &request)
    {
        QMutexLocker locker(&m_mutex);
        m_asked.append(request);
        if (m_answers.isEmpty())
            return std::nullopt;
        return m_answers.dequeue();
    }

    QList<Request> asked() const
    {
        QMutexLocker locker(&m_mutex);
        return m_asked;
    }

    int pending() const
    {
        QMutexLocker locker(&m_mutex);
        return static_cast<int>(m_answers.size());
    }

    void reset()
    {
        QMutexLocker locker(&m_mutex);
        m_answers.clear();
        m_asked.clear();
    }

private:
    mutable QMutex m_mutex;
    QQueue<Answer> m_answers;
    QList<Request> m_asked;
};
