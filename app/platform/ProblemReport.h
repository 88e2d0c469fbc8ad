#pragma once

#include <QString>

#include <functional>

// How the platform layer tells the activity log about a damaged file it met, without knowing
// the log (which sits above it). Reports made before the log has taken the sink wait, a bounded
// number of them, and are handed over in order when it does.
namespace ProblemReport {

enum class Level { Info, Error };
using Sink = std::function<void(Level level, const QString &message)>;

void setSink(Sink sink);
void report(Level level, const QString &message);

} // namespace ProblemReport
