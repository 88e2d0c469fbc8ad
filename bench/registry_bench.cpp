// Prints what the registry costs with 1,000 and with 10,000 records in it (or the counts given on
// the command line): one add of a further record, one delete, one getCertificate query and a full
// status refresh, with nothing and with one status to change (each the median of several runs, in
// ms). With the figures of two sizes side by side the growth can be read off. Everything lives in a
// temporary home.

#include "BenchHome.h"
#include "log/CVLogger.h"
#include "platform/CVUtil.h"
#include "platform/Keystore.h"
#include "records/CorvaneKeychain.h"
#include "records/StatusArchive.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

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
         // Expiry times to the second, each its own as in a real registry.
         CVUtil::dateStringWithDefaultFormatFromDate(QDateTime::currentDateTime().addDays(i % 400 - 30).addSecs(i))},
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

// Puts the records in with one write of the registry item, as the application would have stored
// them one by one: filling 10,000 records through single adds would take longer than the figures.
bool fill(int records)
{
    if (store(certificateRecord(0)) != 0)
        return false;
    QVariantMap dictionary;
    for (int i = 0; i < records; ++i) {
        const StatusRecord record = certificateRecord(i);
        dictionary.insert(CorvaneKeychain::makeStatusKey(record), record);
    }
    KeystoreGenericPasswordQuery query;
    query.account = QStringLiteral("RequestStatusAccount");
    query.description = QStringLiteral("RequestStatus");
    return Keystore::login().updateGenericPassword(query, StatusArchive::encode(dictionary)) == Keystore::errSecSuccess
           && CorvaneKeychain::getStatusDictionary().value_or(QVariantMap()).size() == records;
}

// The median time of work; prepare (when given) runs untimed before each run.
double medianMs(const std::function<void(int)> &work, const std::function<void(int)> &prepare = {})
{
    std::vector<double> times;
    for (int run = 0; run < kRuns; ++run) {
        if (prepare)
            prepare(run);
        QElapsedTimer clock;
        clock.start();
        work(run);
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

bool measure(const QString &home, int records)
{
    qputenv("CORVANE_HOME", home.toUtf8());
    Keystore::setSystemRoot(home + QStringLiteral("/system-keychain"));
    if (!fill(records)) {
        std::fprintf(stderr, "filling the registry with %d records failed\n", records);
        return false;
    }
    const qint64 itemSize = QFileInfo(Keystore::login().storeFile()).size();
    std::printf("registry with %d records, keystore file %lld bytes\n", records, static_cast<long long>(itemSize));

    const double add = medianMs([records](int run) { store(certificateRecord(records + run)); });
    qsizetype found = 0;
    const double query = medianMs([&found](int) { found = CorvaneKeychain::getCertificate().size(); });
    // A refresh that finds every status as it is reads the registry only; one that finds a status
    // to change writes it back too.
    const double refresh = medianMs([](int) { CorvaneKeychain::updateCertificateStatus(); });
    const double refreshWrite = medianMs([](int) { CorvaneKeychain::updateCertificateStatus(); },
                                         [](int run) {
                                             StatusRecord stale = certificateRecord(run);
                                             stale.insert(QStringLiteral("Status"), CorvaneKeychain::kStatusExpired);
                                             store(stale);
                                         });
    // Removes the records the adds put in, one per run.
    const double remove = medianMs(
        [records](int run) { CorvaneKeychain::deleteStatusDictionaryWithDict(certificateRecord(records + run)); });
    const qsizetype left = CorvaneKeychain::getStatusDictionary().value_or(QVariantMap()).size();
    std::printf("one add           %8.2f ms (median of %d)\n", add, kRuns);
    std::printf("one delete        %8.2f ms (%lld records left)\n", remove, static_cast<long long>(left));
    std::printf("getCertificate    %8.2f ms (%lld records)\n", query, static_cast<long long>(found));
    std::printf("status refresh    %8.2f ms (nothing to change)\n", refresh);
    std::printf("status refresh    %8.2f ms (one status to change)\n", refreshWrite);
    return left == records;
}

} // namespace

int main(int argc, char *argv[])
{
    const BenchHome benchHome;
    QCoreApplication app(argc, argv);
    // The figures, not thousands of log lines, belong on the terminal.
    CVLogger::setConsoleSink([](const QString &) {});

    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        if (const int records = QByteArray(argv[i]).toInt(); records > 0)
            sizes.push_back(records);
    if (sizes.empty())
        sizes = {1000, 10000};
    for (const int records : sizes) {
        // Each size in a home of its own: the application home is read afresh from the environment.
        const QString home = benchHome.path() + QStringLiteral("/registry-%1").arg(records);
        if (!QDir().mkpath(home) || !measure(home, records))
            return 1;
    }
    return 0;
}
