#include "xpcservice/XPCService.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace {

// Every line goes to standard error, which the application passes on, whatever the Qt build prefers.
void logToStandardError(QtMsgType, const QMessageLogContext &, const QString &message)
{
    std::fprintf(stderr, "cvxpcservice: %s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace

// cvxpcservice --fd N: serves the application connected at descriptor N and ends when it closes.
int main(int argc, char *argv[])
{
    qInstallMessageHandler(logToStandardError);
    QCoreApplication application(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Installs the Corvane helper and hands the application an endpoint to it."));
    parser.addHelpOption();
    const QCommandLineOption fdOption(QStringLiteral("fd"),
                                      QStringLiteral("The descriptor of the application's connection."),
                                      QStringLiteral("descriptor"));
    parser.addOption(fdOption);
    parser.process(application);

    bool ok = false;
    const int fd = parser.value(fdOption).toInt(&ok);
    // 0-2 are the standard streams, never the application's connection.
    if (!ok || fd < 3) {
        std::fprintf(stderr, "cvxpcservice: --fd needs the descriptor of the application's connection\n");
        return 2;
    }

    XPCService service(XPCService::Configuration::fromEnvironment());
    QString error;
    if (!service.run(UniqueFd(fd), &error)) {
        std::fprintf(stderr, "cvxpcservice: %s\n", qUtf8Printable(error));
        return 1;
    }
    QObject::connect(&service, &XPCService::finished, &application, &QCoreApplication::quit, Qt::QueuedConnection);
    return application.exec();
}
