// Prints what one SCEP enrollment costs against Debian's scepserver on 127.0.0.1: our client and
// Debian's scepclient take turns at 2048 bits (argument: runs of each, default 15), with each
// run's wall time, both medians and their ratio. Then one 4096-bit enrollment of ours runs while
// a 5 ms timer ticks on the main thread; the longest gap between ticks is the longest time the
// user interface would have stood still. Everything lives in temporary folders, the client's
// home included.

#include "BenchHome.h"
#include "ScepServerProcess.h"

#include "enroll/CVRequestSCEP.h"
#include "platform/NotificationCenter.h"
#include "platform/OpenSslHandles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <openssl/rsa.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

const QStringList kOutcomes{kSucessfulImportCerticate, kFailedImportCertificate, kGetCACertFailed, kNetworkFailed,
                            kFailed};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One enrollment of ours from the call to its notification, in milliseconds; negative when it
// ended in anything but success.
double enrollOurs(const ScepServerProcess &server, const QString &commonName, qint64 keySize)
{
    QObject owner;
    QEventLoop loop;
    QString outcome;
    const QByteArray challenge = server.challenge().toUtf8();
    QElapsedTimer clock;
    clock.start();
    {
        auto client = std::make_shared<CVRequestSCEP>();
        for (const QString &name : kOutcomes) {
            NotificationCenter::defaultCenter().addObserver(
                &owner, name,
                [&](const Notification &n) {
                    outcome = n.name + QStringLiteral(": ") + n.userInfo.value(QStringLiteral("message")).toString();
                    loop.quit();
                },
                client.get());
        }
        client->requestCertificateWithSubjectArray(
            server.url(), {{{QStringLiteral("CN"), commonName}}, {{QStringLiteral("O"), QStringLiteral("Velmora")}}},
            challenge.constData(), keySize, false);
    }
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    if (outcome.isEmpty())
        loop.exec();
    const double elapsed = double(clock.nsecsElapsed()) / 1e6;
    if (!outcome.startsWith(kSucessfulImportCerticate)) {
        std::fprintf(stderr, "our enrollment of %s: %s\n", qPrintable(commonName),
                     outcome.isEmpty() ? "no outcome within 120 s" : qPrintable(outcome));
        return -1;
    }
    return elapsed;
}

// One scepclient run, process start to exit, in milliseconds; negative on failure. Every run gets
// a folder of its own: scepclient keeps csr.pem in its working folder and would send that one
// again, challenge and subject included, instead of making a new request.
double enrollScepclient(const ScepServerProcess &server, const QString &program, const QString &folder,
                        const QString &commonName, qint64 keySize)
{
    QDir().mkpath(folder);
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    process.start(program, {QStringLiteral("-server-url"), server.url(), QStringLiteral("-challenge"),
                            server.challenge(), QStringLiteral("-private-key"), folder + QStringLiteral("/key.pem"),
                            QStringLiteral("-certificate"), folder + QStringLiteral("/cert.pem"), QStringLiteral("-cn"),
                            commonName, QStringLiteral("-keySize"), QString::number(keySize)});
    const bool finished = process.waitForFinished(120000);
    const double elapsed = double(clock.nsecsElapsed()) / 1e6;
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0
        || !QFileInfo::exists(folder + QStringLiteral("/cert.pem"))) {
        std::fprintf(stderr, "scepclient for %s failed:\n%s\n", qPrintable(commonName), process.readAll().constData());
        return -1;
    }
    return elapsed;
}

} // namespace

int main(int argc, char *argv[])
{
    const BenchHome benchHome;
    // The client's keystore, settings and logs go to a throwaway home, never the user's.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("CORVANE_HOME", home.path().toUtf8());

    QCoreApplication app(argc, argv);
    int runs = 15;
    if (argc > 1) {
        bool ok = false;
        runs = QString::fromLocal8Bit(argv[1]).toInt(&ok);
        if (!ok || runs < 1) {
            std::fprintf(stderr, "usage: %s [runs of each client, default 15]\n", argv[0]);
            return 2;
        }
    }

    const QString scepclient = QStandardPaths::findExecutable(QStringLiteral("scepclient"));
    if (!ScepServerProcess::available() || scepclient.isEmpty()) {
        std::fprintf(stderr, "scepserver and scepclient are needed (Debian package scep)\n");
        return 1;
    }
    ScepServerProcess server;
    if (!server.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.errorString()));
        return 1;
    }
    QTemporaryDir work;
    std::printf("scepserver at %s, depot %s\n", qPrintable(server.url()), qPrintable(server.depot()));
    std::printf("%d enrollments of each client at 2048 bits, alternating (wall time, ms)\n", runs);

    std::vector<double> ours;
    std::vector<double> theirs;
    for (int i = 1; i <= runs; ++i) {
        const double mine = enrollOurs(server, QStringLiteral("bench-ours-%1").arg(i), 2048);
        const double other = enrollScepclient(server, scepclient, work.filePath(QStringLiteral("run-%1").arg(i)),
                                              QStringLiteral("bench-scepclient-%1").arg(i), 2048);
        if (mine < 0 || other < 0)
            return 1;
        ours.push_back(mine);
        theirs.push_back(other);
        std::printf("run %2d  ours %8.1f  scepclient %8.1f\n", i, mine, other);
        std::fflush(stdout);
    }
    const double ourMedian = median(ours);
    const double theirMedian = median(theirs);
    std::printf("median  ours %8.1f  scepclient %8.1f  ratio ours/scepclient %.2f\n", ourMedian, theirMedian,
                ourMedian / theirMedian);
    // Key generation is most of an enrollment and varies a lot from key to key (primes are
    // searched at random); its own median shows how much of ours is OpenSSL's keygen alone.
    std::vector<double> keygen;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        OpenSsl::Key key(EVP_RSA_gen(2048));
        keygen.push_back(double(clock.nsecsElapsed()) / 1e6);
        if (!key)
            return 1;
    }
    std::printf("median  OpenSSL RSA-2048 key generation alone %8.1f\n", median(keygen));

    // The longest main-thread stall during a 4096-bit enrollment: the key is made elsewhere, so
    // only the steps on the main thread can hold the ticks back.
    QElapsedTimer sinceTick;
    qint64 longestGapNs = 0;
    qint64 ticks = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGapNs = std::max(longestGapNs, sinceTick.nsecsElapsed());
        sinceTick.restart();
        ++ticks;
    });
    sinceTick.start();
    ticker.start();
    const double total = enrollOurs(server, QStringLiteral("bench-ours-4096"), 4096);
    ticker.stop();
    longestGapNs = std::max(longestGapNs, sinceTick.nsecsElapsed());
    if (total < 0)
        return 1;
    std::printf("4096 bits: enrollment %.1f ms, %lld ticks of 5 ms, longest main-thread gap %.1f ms\n", total,
                static_cast<long long>(ticks), double(longestGapNs) / 1e6);
    return 0;
}
