/*
 * Turns the command line into HelperTool::Settings and hands them to a HelperTool, whose init()
 * must succeed before run() is called; what run() returns becomes the exit status. Checks go in
 * order: the options, then root, then the timeouts, and the tool is built only when they pass.
 * Stray arguments and bad timeouts exit with 2, a user other than root or a failed init() with 1.
 */
#include "helpertool/HelperTool.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every line goes to standard error (the journal under systemd), whatever the Qt build prefers.
void logToStandardError(QtMsgType, const QMessageLogContext &, const QString &message)
{
    // The text is an argument, not the format, so a percent sign in it is printed as it stands.
    std::fprintf(stderr, "cvhelpertool: %s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace

int main(int argc, char *argv[])
{
    // Installed before the application object, so what Qt logs while that is built takes this path
    // too.
    qInstallMessageHandler(logToStandardError);
    // Whatever started us, the files we make are readable as their modes say and no more.
    ::umask(022);

    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("cvhelpertool"));
    QCoreApplication::setApplicationVersion(QStringLiteral(CORVANE_SHORT_VERSION));

    // Used twice: --help shows these values, and value() returns them for an option that was not
    // given.
    const HelperTool::Settings defaults = HelperTool::Settings::defaults();
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Writes the Corvane System keychain for authorized clients."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption socket(QStringLiteral("socket"), QStringLiteral("The socket to listen on."), QStringLiteral("path"),
                                    defaults.socketPath);
    const QCommandLineOption keystoreRoot(QStringLiteral("keystore-root"), QStringLiteral("The System keychain's folder."),
                                          QStringLiteral("dir"), defaults.keystoreRoot);
    const QCommandLineOption stateDir(QStringLiteral("state-dir"), QStringLiteral("The folder of the rights database."),
                                      QStringLiteral("dir"), defaults.stateDirectory);
    const QCommandLineOption authorizedClient(QStringLiteral("authorized-client"),
                                              QStringLiteral("A program that may connect (repeatable)."), QStringLiteral("path"));
    const QCommandLineOption idleTimeout(QStringLiteral("idle-timeout"),
                                         QStringLiteral("Seconds after which a connection that holds no authorization "
                                                        "reference and runs no command is closed."),
                                         QStringLiteral("seconds"),
                                         QString::number(HelperTool::kDefaultIdleTimeoutMs / 1000));
    const QCommandLineOption authorizationTimeout(
        QStringLiteral("authorization-timeout"),
        QStringLiteral("Seconds an administrator has to answer polkit's question before it is cancelled."),
        QStringLiteral("seconds"), QString::number(PolkitAuthority::kDefaultTimeoutMs / 1000));
    parser.addOptions({socket, keystoreRoot, stateDir, authorizedClient, idleTimeout, authorizationTimeout});
    // Exits by itself on --help, --version or an unknown option, so those are answered without
    // root, which is checked below.
    parser.process(application);
    if (!parser.positionalArguments().isEmpty()) {
        qCritical("unexpected arguments: %s", qPrintable(parser.positionalArguments().join(QLatin1Char(' '))));
        return 2;
    }
    if (::geteuid() != 0) {
        qCritical("must run as root");
        return 1;
    }

    HelperTool::Settings settings = defaults;
    settings.socketPath = parser.value(socket);
    settings.keystoreRoot = parser.value(keystoreRoot);
    settings.stateDirectory = parser.value(stateDir);
    // Programs given here replace the default list rather than extend it. The option has no
    // default value, so without this test an absent one would leave the list empty.
    if (parser.isSet(authorizedClient))
        settings.authorizedClients = parser.values(authorizedClient);
    // Whole seconds, at least one, at most a day.
    const auto seconds = [&parser](const QCommandLineOption &option, int *milliseconds) {
        bool ok = false;
        // Text such as "1.5" or "90s" clears ok and is refused. The upper bound also keeps the
        // product in an int: 86400 gives 86400000 ms.
        const int value = parser.value(option).toInt(&ok);
        if (!ok || value < 1 || value > 24 * 60 * 60)
            return false;
        *milliseconds = value * 1000;
        return true;
    };
    // A timeout that was not given passes through the same check, as its default in seconds.
    if (!seconds(idleTimeout, &settings.idleTimeoutMs)
        || !seconds(authorizationTimeout, &settings.authorizationTimeoutMs)) {
        qCritical("--idle-timeout and --authorization-timeout take whole seconds from 1 to 86400");
        return 2;
    }

    HelperTool tool(settings);
    if (!tool.init())
        return 1;
    return tool.run();
}
