// Prints what the registry costs with 1,000 records in it: one add of a further record, one
// getCertificate query and one full status refresh (each the median of several runs, in ms).
// Everything lives in a temporary home.

#include "BenchHome.h"
#include "log/CVLogger.h"
#include "platform/CVUtil.h"
#include "platform/Keystore.h"
#include "records/CorvaneKeychain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kRecords = 1000;
constexpr int kRuns = 9;

StatusRecord certificateRecord(int i)
{
    const QString sha1 = QStringLiteral("%1").arg(i, 40, 16, QLatin1Char('0')).toUpper();
    return StatusRecord{
        {QStringLiteral("HostName"), QStringLiteral("https://orbis.velmora.example")},
        {QStringLiteral("UserID"), QStringLiteral("user%1").arg(i)},
        {QStringLiteral("KeyChain"), QStringLiteral("user")},
        {QStringLiteral("OrbisvVersion"), QStringLiteral("2.2.0")},
        {QStringLiteral("Status"), CorvaneKeychain::kStatusInstalled},
        {QStringLiteral("kSHA1Attrs"), sha1},
        {QStringLiteral("kCNAttrs"), QStringLiteral("Device %1").arg(i)},
        {QStringLiteral("kSNAttrs"), QString::number(1000000 + i)},
        {QStringLiteral("kExpireDateAttrs"),
         CVUtil::dateStringWithDefaultFormatFromDate(QDateTime::currentDateTime().addDays(i % 400 - 30))},
        {QStringLiteral("kIsEnableAttrs"), true},
        {QStringLiteral("kIsEnableBeforeAttrs"), i % 2 == 0},
        {QStringLiteral("kDateIntervalAttrs"), 30},
    };
}

int store(const StatusRecord &record)
{
    return CorvaneKeychain::setStatusDictionary(record.value(QStringLiteral("HostName")).toString(),
                                                record.value(QStringLiteral("UserID")).toString(),
                                                record.value(QStringLiteral("Status")).toString(),
                                                record.value(QStringLiteral("kSHA1Attrs")).toString(), record);
}

double medianMs(const std::function<void(int)> &work)
{
    std::vector<double> times;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer clock;
        clock.start();
        work(run);
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    const BenchHome benchHome;
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("CORVANE_HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    Keystore::setSystemRoot(home.filePath(QStringLiteral("system-keychain")));
    // The figures, not a thousand log lines, belong on the terminal.
    CVLogger::setConsoleSink([](const QString &) {});

    for (int i = 0; i < kRecords; ++i) {
        if (store(certificateRecord(i)) != 0) {
            std::fprintf(stderr, "filling the registry failed at record %d\n", i);
            return 1;
        }
    }
    const qint64 itemSize = QFileInfo(Keystore::login().storeFile()).size();
    std::printf("registry with %d records, keystore file %lld bytes\n", kRecords, static_cast<long long>(itemSize));

    const double add = medianMs([](int run) { store(certificateRecord(kRecords + run)); });
    qsizetype found = 0;
    const double query = medianMs([&found](int) { found = CorvaneKeychain::getCertificate().size(); });
    const double refresh = medianMs([](int) { CorvaneKeychain::updateCertificateStatus(); });
    std::printf("one add           %8.2f ms (median of %d)\n", add, kRuns);
    std::printf("getCertificate    %8.2f ms (%lld records)\n", query, static_cast<long long>(found));
    std::printf("status refresh    %8.2f ms\n", refresh);
    return 0;
}
