// corvane-testserver: a loopback stand-in for the enrollment and approval server. See README.md.
#include "OrbisvService.h"
#include "Pki.h"
#include "Scenario.h"
#include "TestServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

using namespace testserver;

namespace {

// The signal handler writes to the second socket and the event loop watches the first. They are
// global because a handler is given no context of its own.
int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    // A handler may interrupt the program anywhere, so it may only make calls that are allowed
    // there. write is one of them; Qt functions and memory allocation are not.
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM end the event loop, so the temporary state folder is removed on the way out.
void quitOnSignals(QCoreApplication &app)
{
    // Without the sockets the signals keep their default action and end the process at once, with
    // no tidying up.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    // Runs in the event loop as ordinary code, where calling Qt is allowed again.
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    struct sigaction action = {};
    // The handlers are installed last, so onSignal never runs with the sockets still at -1.
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Gives back the exit code, so that main can report a problem and leave in one return statement.
int fail(const QString &text)
{
    (void)std::fprintf(stderr, "corvane-testserver: %s\n", qPrintable(text));
    return 2;
}

bool writeFile(const QString &path, const QByteArray &bytes, QFileDevice::Permissions permissions)
{
    // QSaveFile writes to a temporary file and puts it in place on commit. A return before that
    // drops it and leaves an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    // Set before the commit, so the file already has these permissions when it appears under its
    // final name.
    file.setPermissions(permissions);
    return file.commit();
}

} // namespace

// The settings are checked in full before anything is written: no folder or PEM file is created
// until the scenario, the port and the certificates have been accepted.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("corvane-testserver"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Loopback stand-in for the enrollment and approval server, for tests and the demo."));
    parser.addHelpOption();
    const QCommandLineOption scenarioOption(QStringLiteral("scenario"), QStringLiteral("Scenario file (JSON)."),
                                            QStringLiteral("FILE"));
    const QCommandLineOption demoOption(QStringLiteral("demo"), QStringLiteral("Use the built-in demo scenario."));
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1; 0 = any free port."),
                                        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption dirOption(QStringLiteral("dir"),
                                       QStringLiteral("Folder for the PEM files; default: a fresh temporary folder."),
                                       QStringLiteral("DIR"));
    const QCommandLineOption scepUrlOption(
        QStringLiteral("scep-url"), QStringLiteral("SCEP server URL handed out in profiles."), QStringLiteral("URL"));
    const QCommandLineOption scepChallengeOption(QStringLiteral("scep-challenge"),
                                                 QStringLiteral("SCEP challenge password handed out in profiles."),
                                                 QStringLiteral("TEXT"));
    const QCommandLineOption serverCertOption(QStringLiteral("server-cert"),
                                              QStringLiteral("Validity of the generated server certificate: "
                                                             "valid, expired or not-yet-valid."),
                                              QStringLiteral("KIND"), QStringLiteral("valid"));
    const QCommandLineOption caCertOption(QStringLiteral("ca-cert"), QStringLiteral("CA certificate (PEM) to use."),
                                          QStringLiteral("FILE"));
    const QCommandLineOption certOption(QStringLiteral("cert"), QStringLiteral("Server certificate (PEM) to use."),
                                        QStringLiteral("FILE"));
    const QCommandLineOption keyOption(QStringLiteral("key"), QStringLiteral("Server private key (PEM) to use."),
                                       QStringLiteral("FILE"));
    parser.addOptions({scenarioOption, demoOption, portOption, dirOption, scepUrlOption, scepChallengeOption,
                       serverCertOption, caCertOption, certOption, keyOption});
    // Ends the process by itself for --help and for unknown options, so the code below sees only
    // options that parsed.
    parser.process(app);
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first()));

    // Scenario.
    if (parser.isSet(scenarioOption) && parser.isSet(demoOption))
        return fail(QStringLiteral("--scenario and --demo exclude each other"));
    // With neither option, an empty object goes through the same reader as a real file.
    QByteArray scenarioJson = "{}";
    if (parser.isSet(scenarioOption) || parser.isSet(demoOption)) {
        // The path starting with a colon is a Qt resource built into the program, so the demo
        // needs no file on disk.
        QFile file(parser.isSet(demoOption) ? QStringLiteral(":/testserver/scenarios/demo.json")
                                            : parser.value(scenarioOption));
        if (!file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("%1: %2").arg(file.fileName(), file.errorString()));
        scenarioJson = file.readAll();
    }
    QString error;
    const std::optional<Scenario> scenario = Scenario::fromJson(scenarioJson, &error);
    if (!scenario)
        return fail(error);

    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    // The range must be checked before the cast to 16 bits further down: 65536 would turn into 0
    // there and quietly mean any free port.
    if (!portOk || port > 65535)
        return fail(QStringLiteral("--port must be a number from 0 to 65535"));

    // Certificates.
    const bool givenFiles = parser.isSet(caCertOption) || parser.isSet(certOption) || parser.isSet(keyOption);
    // Filled by one of the two branches below, which share the failure check after them.
    std::optional<Pki> pki;
    if (givenFiles) {
        // One of the three options is enough to get here, and then the other two are required.
        if (!parser.isSet(caCertOption) || !parser.isSet(certOption) || !parser.isSet(keyOption))
            return fail(QStringLiteral("--ca-cert, --cert and --key go together"));
        // isSet does not count the default value, so this objects only when the option was really
        // typed.
        if (parser.isSet(serverCertOption))
            return fail(QStringLiteral("--server-cert applies to generated certificates only"));
        pki = Pki::load(parser.value(caCertOption), parser.value(certOption), parser.value(keyOption), &error);
    } else {
        const QString kind = parser.value(serverCertOption);
        Pki::Validity validity = Pki::Validity::Valid;
        if (kind == u"expired")
            validity = Pki::Validity::Expired;
        else if (kind == u"not-yet-valid")
            validity = Pki::Validity::NotYetValid;
        else if (kind != u"valid")
            return fail(QStringLiteral("--server-cert must be valid, expired or not-yet-valid"));
        pki = Pki::generate(validity, &error);
    }
    if (!pki)
        return fail(error);

    // State folder with the PEM files.
    std::optional<QTemporaryDir> temporary;
    QString dir;
    if (parser.isSet(dirOption)) {
        // Made absolute because the CA path is printed for another process, whose working
        // directory may differ.
        dir = QFileInfo(parser.value(dirOption)).absoluteFilePath();
        if (!QDir().mkpath(dir))
            return fail(QStringLiteral("cannot create %1").arg(dir));
    } else {
        // The object lives until main returns, and its destructor removes the folder with its
        // files. That covers the error returns below as well as a normal end.
        temporary.emplace(QDir::tempPath() + QStringLiteral("/corvane-testserver-XXXXXX"));
        if (!temporary->isValid())
            return fail(QStringLiteral("cannot create a temporary folder"));
        dir = temporary->path();
    }
    QString caPath = dir + QStringLiteral("/ca.pem");
    if (givenFiles) {
        // Given files are used where they are. Nothing is copied to the state folder, and the path
        // printed below is the caller's own file.
        caPath = QFileInfo(parser.value(caCertOption)).absoluteFilePath();
    } else {
        // The two certificates may be read by everyone; the private key below is limited to its
        // owner.
        const auto readable =
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
        if (!writeFile(caPath, pki->caPem(), readable)
            || !writeFile(dir + QStringLiteral("/server.pem"), pki->certPem(), readable)
            || !writeFile(dir + QStringLiteral("/server-key.pem"), pki->keyPem(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return fail(QStringLiteral("cannot write the PEM files to %1").arg(dir));
    }

    OrbisvService service(*pki, {parser.value(scepUrlOption), parser.value(scepChallengeOption)});
    // The server keeps a reference to the service, so the service is declared first and destroyed
    // after it.
    TestServer server(*pki, service);
    // Done before listening, so that the first request already meets the scenario and its rule
    // counts.
    server.setScenario(*scenario);
    if (!server.listen(static_cast<quint16>(port), &error))
        return fail(QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(port).arg(error));

    // A signal that comes between here and exec is not lost: its byte waits in the socket until
    // the event loop starts.
    quitOnSignals(app);
    // Printed only once the server listens, so a process that waits for the ready line can connect
    // at once. The port comes from the server, because with --port 0 the number is not known
    // before.
    const QByteArray lines =
        "url=https://127.0.0.1:" + QByteArray::number(server.port()) + "\nca=" + caPath.toUtf8() + "\nready\n";
    // The flush matters when stdout is a pipe: the lines would otherwise stay in the buffer while
    // exec runs, and the reader would wait for them in vain.
    if (std::fwrite(lines.constData(), 1, static_cast<size_t>(lines.size()), stdout)
            != static_cast<size_t>(lines.size())
        || std::fflush(stdout) != 0)
        return fail(QStringLiteral("cannot write to stdout"));
    // Returns after quit, and only then do the server and the temporary folder go, in the reverse
    // order of their declaration.
    return app.exec();
}
