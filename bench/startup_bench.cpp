// Prints how long the application takes from process start to its first shown window, and its
// resident memory once the window is up: the median of several cold starts, each with a fresh
// home, once with no application records and once with three (the start screen then shows its
// approval area). Run it under a display, e.g. xvfb-run -a bench/startup_bench.
//
// startup_bench --seed HOME COUNT only stores COUNT waiting applications in HOME and ends; it
// prepares a home for looking at the start screen.

#include "BenchHome.h"
#include "records/CorvaneKeychain.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

constexpr int kRuns = 7;
constexpr int kTimeoutMs = 30000;

int seedApplications(const QString &home, int count)
{
    qputenv("CORVANE_HOME", home.toUtf8());
    const QStringList statuses{CorvaneKeychain::kStatusWaitingApproval, CorvaneKeychain::kStatusRejected,
                               CorvaneKeychain::kStatusWaitingApproval, CorvaneKeychain::kStatusWithdrawn};
    for (int i = 0; i < count; ++i) {
        const QString host = QStringLiteral("orbis%1.velmora.example").arg(i + 1);
        const QString user = QStringLiteral("k.tanaka%1").arg(i == 0 ? QString() : QString::number(i + 1));
        const QString status = statuses.at(i % statuses.size());
        const StatusRecord record{{QStringLiteral("HostName"), host},
                                  {QStringLiteral("UserID"), user},
                                  {QStringLiteral("Status"), status},
                                  {QStringLiteral("KeyChain"), QStringLiteral("user")},
                                  {QStringLiteral("ApplyDate"), QDateTime::currentDateTime().addDays(-2 * i - 1)}};
        if (CorvaneKeychain::setStatusDictionary(host, user, status, QString(), record) != 0)
            return 1;
    }
    return 0;
}

// Resident and peak resident memory of a process, in KiB.
std::pair<long, long> memoryOf(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    long rss = -1;
    long hwm = -1;
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.size() >= 2 && parts.at(0) == "VmRSS:")
                rss = parts.at(1).toLong();
            else if (parts.size() >= 2 && parts.at(0) == "VmHWM:")
                hwm = parts.at(1).toLong();
        }
    }
    return {rss, hwm};
}

struct Run
{
    double ms = 0;
    long rssKiB = 0;
    long hwmKiB = 0;
};

std::optional<Run> startOnce(const QString &program, int records)
{
    QTemporaryDir home;
    if (records > 0 && seedApplications(home.path(), records) != 0)
        return std::nullopt;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CORVANE_HOME"), home.path());
    env.insert(QStringLiteral("CORVANE_STARTUP_PROBE"), QStringLiteral("1"));
    process.setProcessEnvironment(env);
    process.setProgram(program);
    // The probe line comes on standard error; waiting on that channel wakes as soon as it does.
    process.setReadChannel(QProcess::StandardError);
    QElapsedTimer timer;
    timer.start();
    process.start();
    if (!process.waitForStarted(kTimeoutMs))
        return std::nullopt;
    QByteArray err;
    std::optional<Run> run;
    while (timer.elapsed() < kTimeoutMs && process.state() == QProcess::Running) {
        process.waitForReadyRead(1000);
        err += process.readAllStandardError();
        if (err.contains("corvane: first window shown")) {
            Run r;
            r.ms = timer.nsecsElapsed() / 1e6;
            // Let the first frames settle before the memory is read.
            QThread::msleep(500);
            std::tie(r.rssKiB, r.hwmKiB) = memoryOf(process.processId());
            run = r;
            break;
        }
    }
    process.kill();
    process.waitForFinished(kTimeoutMs);
    return run;
}

template <typename T> T median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int main(int argc, char *argv[])
{
    const BenchHome benchHome;
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args.at(1) == QLatin1String("--seed"))
        return seedApplications(args.at(2), args.at(3).toInt());

    const QString program = args.size() > 1 ? args.at(1) : QDir(app.applicationDirPath()).filePath(QStringLiteral("../bin/corvane"));
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "startup_bench needs a display; run it under xvfb-run\n");
        return 2;
    }
    std::printf("%s, %d cold starts each, fresh home per start\n", qPrintable(program), kRuns);
    for (int records : {0, 3}) {
        std::vector<double> ms;
        std::vector<long> rss;
        std::vector<long> hwm;
        for (int i = 0; i < kRuns; ++i) {
            const std::optional<Run> run = startOnce(program, records);
            if (!run) {
                std::fprintf(stderr, "start %d did not show a window\n", i + 1);
                return 1;
            }
            ms.push_back(run->ms);
            rss.push_back(run->rssKiB);
            hwm.push_back(run->hwmKiB);
        }
        std::printf("%d application records: first window after %.1f ms (min %.1f, max %.1f); resident %.1f MiB, peak %.1f MiB\n",
                    records, median(ms), *std::min_element(ms.begin(), ms.end()), *std::max_element(ms.begin(), ms.end()),
                    median(rss) / 1024.0, median(hwm) / 1024.0);
    }
    return 0;
}
