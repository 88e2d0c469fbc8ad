// Prints how long the real screens take from a press on "Start using procedures" to the shown
// completion screen (CompletedStartUsingProceduresViewController, its slide ended), and the
// longest main-thread stall in that time: a 5 ms timer ticks on the main thread, and the largest
// gap between two ticks, less the 5 ms, is the longest the window stood still. Each run enrolls
// an auto-approved user with a fresh home against corvane-testserver and Debian's scepserver on
// 127.0.0.1 (2048-bit key). Arguments: --no-slides (screens change at once), runs (default 9).
// Needs a display: xvfb-run -a, or QT_QPA_PLATFORM=offscreen.

#include "BenchHome.h"
#include "WizardDriver.h"

#include "workflows/ui/CompletedApplyViewController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

constexpr int kTickMs = 5;
const QString kPassword = QStringLiteral("alice-bench");
const QString kDoneScreen = QStringLiteral("CompletedStartUsingProceduresViewController");

struct Run
{
    double ms = 0;
    double stallMs = 0;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::optional<Run> runOnce(WizardDriver &driver)
{
    OrbisvApplyViewController *wizard = driver.goToLogon();
    if (!wizard)
        return std::nullopt;
    driver.typeLogon(wizard, QStringLiteral("alice"), kPassword);
    if (!WizardDriver::click(wizard->nextButton())
        || !driver.waitForScreen(QStringLiteral("CompletedApplyViewController"), WizardDriver::kExchangeTimeout))
        return std::nullopt;
    auto *completed = qobject_cast<CompletedApplyViewController *>(driver.current());
    if (!completed || completed->applyType() != 0) {
        WizardDriver::fail("the application was not approved at once");
        return std::nullopt;
    }

    // Waiting runs the plain event loop: a wait that sleeps between looks would itself hold the
    // ticks back.
    QEventLoop loop;
    QElapsedTimer sinceTick;
    qint64 longestGapNs = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(kTickMs);
    QObject::connect(&ticker, &QTimer::timeout, &loop, [&] {
        longestGapNs = std::max(longestGapNs, sinceTick.nsecsElapsed());
        sinceTick.restart();
    });
    bool shown = false;
    QObject::connect(driver.content(), &CVNavigationController::transitionFinished, &loop, [&] {
        if (driver.currentName() == kDoneScreen) {
            shown = true;
            loop.quit();
        }
    });
    // The one outcome besides the completion screen: an alert about a failed enrollment. Without
    // slides the completion screen comes with no transition to finish, so the ticks look for it.
    QObject::connect(&ticker, &QTimer::timeout, &loop, [&] {
        if (driver.currentName() == kDoneScreen && !driver.content()->isTransitioning()) {
            shown = true;
            loop.quit();
        }
        if (!AlertSeam::shownAlerts().isEmpty())
            loop.quit();
    });
    QTimer::singleShot(WizardDriver::kEnrollmentTimeout, &loop, &QEventLoop::quit);
    AlertSeam::reset();

    QElapsedTimer clock;
    sinceTick.start();
    ticker.start();
    clock.start();
    QTest::mouseClick(completed->completedButton(), Qt::LeftButton);
    // Without a slide (transitions switched off) the screen is there without a finished transition.
    if (driver.currentName() != kDoneScreen || driver.content()->isTransitioning())
        loop.exec();
    shown = shown || (driver.currentName() == kDoneScreen && !driver.content()->isTransitioning());
    const qint64 elapsedNs = clock.nsecsElapsed();
    longestGapNs = std::max(longestGapNs, sinceTick.nsecsElapsed());
    ticker.stop();
    AlertSeam::reset();

    if (!shown) {
        WizardDriver::fail(qPrintable(QStringLiteral("no completion screen; shown: %1").arg(driver.currentName())));
        return std::nullopt;
    }
    return Run{double(elapsedNs) / 1e6, std::max(0.0, double(longestGapNs) / 1e6 - kTickMs)};
}

} // namespace

int main(int argc, char *argv[])
{
    const BenchHome benchHome;
    QApplication app(argc, argv);
    int runs = 9;
    QStringList arguments = QApplication::arguments().mid(1);
    if (arguments.removeAll(QStringLiteral("--no-slides")) > 0)
        CVNavigationController::setTransitionDuration(0);
    if (!arguments.isEmpty()) {
        bool ok = false;
        runs = arguments.first().toInt(&ok);
        if (!ok || runs < 1 || arguments.size() > 1) {
            std::fprintf(stderr, "usage: %s [--no-slides] [runs, default 9]\n", argv[0]);
            return 2;
        }
    }

    WizardDriver driver;
    if (!driver.startServers()
        || !driver.useUsers({{"alice", QJsonObject{{"password", kPassword}, {"approval", "auto"}}}}))
        return 1;
    std::printf("%d runs, fresh home each; from the press on \"Start using procedures\" to the shown completion "
                "screen (slides of %d ms included), and the longest main-thread stall in that time (ms)\n",
                runs, CVNavigationController::transitionDuration());

    std::vector<double> times;
    std::vector<double> stalls;
    for (int i = 1; i <= runs; ++i) {
        const std::optional<Run> run = runOnce(driver);
        if (!run)
            return 1;
        times.push_back(run->ms);
        stalls.push_back(run->stallMs);
        std::printf("run %2d  shown after %8.1f  longest stall %6.1f\n", i, run->ms, run->stallMs);
        std::fflush(stdout);
    }
    std::printf("median  shown after %8.1f  longest stall %6.1f  (worst stall %.1f)\n", median(times), median(stalls),
                *std::max_element(stalls.begin(), stalls.end()));
    return 0;
}
