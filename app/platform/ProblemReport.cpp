#include "platform/ProblemReport.h"

#include <QList>
#include <QMutex>

#include <utility>

namespace {

// More than a launch meets; beyond it the oldest waiting ones would say nothing new.
constexpr qsizetype kMaxWaiting = 64;

struct State
{
    QMutex mutex;
    ProblemReport::Sink sink;
    QList<std::pair<ProblemReport::Level, QString>> waiting;
};

State &state()
{
    static State *const instance = new State;
    return *instance;
}

} // namespace

void ProblemReport::setSink(Sink sink)
{
    QList<std::pair<Level, QString>> waiting;
    {
        QMutexLocker lock(&state().mutex);
        state().sink = sink;
        waiting.swap(state().waiting);
    }
    // Outside the lock: the sink may report again.
    if (sink)
        for (const auto &[level, message] : std::as_const(waiting))
            sink(level, message);
}

void ProblemReport::report(Level level, const QString &message)
{
    Sink sink;
    {
        QMutexLocker lock(&state().mutex);
        if (!state().sink) {
            if (state().waiting.size() < kMaxWaiting)
                state().waiting.append({level, message});
            return;
        }
        sink = state().sink;
    }
    sink(level, message);
}
