// Prints what the activity log costs its callers: the mean time of one info() call and how long
// after process start the first line reaches the daily file. Runs against a temporary home.

#include "BenchHome.h"
#include "log/CVLogger.h"

#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using SteadyClock = std::chrono::steady_clock;

// Seconds since the kernel started this process (field 22 of /proc/self/stat, in clock ticks,
// against /proc/uptime); coarse (one tick) but it includes loading and static initialisation.
double secondsSinceProcessStart()
{
    std::ifstream statFile("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    // After the command name the fields start at number 3 (state); starttime is number 22.
    for (int i = 3; i < 22 && fields >> field; ++i) {
    }
    unsigned long long startTicks = 0;
    fields >> startTicks;
    std::ifstream uptimeFile("/proc/uptime");
    double uptime = 0;
    uptimeFile >> uptime;
    return uptime - double(startTicks) / double(sysconf(_SC_CLK_TCK));
}

double msSince(SteadyClock::time_point start)
{
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

template <typename F> double meanNanoseconds(int calls, F &&body)
{
    const auto start = SteadyClock::now();
    for (int i = 0; i < calls; ++i)
        body(i);
    return std::chrono::duration<double, std::nano>(SteadyClock::now() - start).count() / calls;
}

} // namespace

int main()
{
    const auto mainEntry = SteadyClock::now(); // the steady-clock origin: entry into main()
    const BenchHome benchHome;

    QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "cannot create a temporary home\n");
        return 1;
    }
    qputenv("CORVANE_HOME", home.path().toUtf8());
    CVLogger::setConsoleSink([](const QString &) {});

    CVLogger *log = CVLogger::logCenter();
    log->info("Velmora Corvane Version %@", QStringLiteral("bench"));
    const QString dailyFile = CVLogger::activityLogFilePath();
    while (QFileInfo(dailyFile).size() == 0)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    const double firstLineFromMain = msSince(mainEntry);
    const double firstLineFromStart = secondsSinceProcessStart() * 1000.0;

    std::printf("Activity log benchmark (home %s)\n", qPrintable(home.path()));
    std::printf("  first line in the daily file: %.1f ms after main() entry, %.0f ms after process start"
                " (kernel start time, 1 tick = %.0f ms)\n",
                firstLineFromMain, firstLineFromStart, 1000.0 / double(sysconf(_SC_CLK_TCK)));
    std::printf("  (the writer thread writes once a second, so up to 1000 ms of this is its sleep)\n");

    constexpr int kCalls = 100000;
    const QString word = QStringLiteral("Proc: Get Profile");
    // Warm up allocations and the time zone before measuring.
    for (int i = 0; i < 1000; ++i)
        log->info("warm-up %d", i);

    const double silent = meanNanoseconds(kCalls, [&](int i) { log->info("%@ step %d of %@", word, i, kCalls); });
    std::printf("  info() with a no-op console echo:     %8.0f ns per call (mean of %d)\n", silent, kCalls);

    // The default echo goes to standard error; send it to /dev/null so the terminal is not timed.
    CVLogger::setConsoleSink(nullptr);
    std::fflush(stderr);
    const int savedStderr = dup(STDERR_FILENO);
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (savedStderr >= 0 && devNull >= 0)
        dup2(devNull, STDERR_FILENO);
    const double echoed = meanNanoseconds(kCalls, [&](int i) { log->info("%@ step %d of %@", word, i, kCalls); });
    if (savedStderr >= 0) {
        dup2(savedStderr, STDERR_FILENO);
        close(savedStderr);
    }
    if (devNull >= 0)
        close(devNull);
    CVLogger::setConsoleSink([](const QString &) {});
    std::printf("  info() echoing to stderr (/dev/null): %8.0f ns per call (mean of %d)\n", echoed, kCalls);

    const double debug = meanNanoseconds(kCalls, [&](int i) { log->debug("%@ step %d of %@", word, i, kCalls); });
    std::printf("  debug() (does nothing):               %8.1f ns per call (mean of %d)\n", debug, kCalls);

    const auto flushStart = SteadyClock::now();
    log->flush();
    std::printf("  flush of the remaining queue:         %8.1f ms; daily file now %lld bytes\n", msSince(flushStart),
                static_cast<long long>(QFileInfo(dailyFile).size()));
    log->shutdown();
    return 0;
}
