#include "xpcservice/XPCService.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

// cvxpcservice --fd N: serves the application connected at descriptor N and ends when it closes.
int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    qSetMessagePattern(QStringLiteral("cvxpcservice: %{message}"));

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
