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
    std::fprintf(stderr, "cvhelpertool: %s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace

int main(int argc, char *argv[])
{
    qInstallMessageHandler(logToStandardError);
    // Whatever started us, the files we make are readable as their modes say and no more.
    ::umask(022);

    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("cvhelpertool"));
    QCoreApplication::setApplicationVersion(QStringLiteral(CORVANE_SHORT_VERSION));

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
    parser.addOptions({socket, keystoreRoot, stateDir, authorizedClient});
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
    if (parser.isSet(authorizedClient))
        settings.authorizedClients = parser.values(authorizedClient);

    HelperTool tool(settings);
    if (!tool.init())
        return 1;
    return tool.run();
}
