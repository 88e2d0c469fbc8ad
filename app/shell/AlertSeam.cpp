#include "shell/AlertSeam.h"

#include <QMutex>
#include <QMutexLocker>
#include <QQueue>

namespace {

struct SeamState
{
    QMutex mutex;
    QQueue<int> answers;
    QList<AlertRequest> shown;
};

SeamState &state()
{
    static SeamState s;
    return s;
}

} // namespace

namespace AlertSeam {

void answerNext(int response)
{
    QMutexLocker locker(&state().mutex);
    state().answers.enqueue(response);
}

std::optional<int> takeAnswer(const AlertRequest &request)
{
    QMutexLocker locker(&state().mutex);
    state().shown.append(request);
    if (state().answers.isEmpty())
        return std::nullopt;
    return state().answers.dequeue();
}

QList<AlertRequest> shownAlerts()
{
    QMutexLocker locker(&state().mutex);
    return state().shown;
}

int pendingAnswers()
{
    QMutexLocker locker(&state().mutex);
    return static_cast<int>(state().answers.size());
}

void reset()
{
    QMutexLocker locker(&state().mutex);
    state().answers.clear();
    state().shown.clear();
}

} // namespace AlertSeam
