// corvane-helperprobe: a client of the helper's named socket for the tests that need a caller
// other than the test itself (another user, another process). It connects, asks for an
// authorization reference and prints "authorization=<hex>" (or "status=<n>", or "closed" when
// the helper closed the connection), then holds the connection, and with it the reference,
// until its standard input closes.
#include "shared/HelperConnection.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype socketIndex = arguments.indexOf(QStringLiteral("--socket"));
    if (socketIndex < 0 || socketIndex + 1 >= arguments.size()) {
        std::fprintf(stderr, "usage: corvane-helperprobe --socket PATH\n");
        return 2;
    }
    const auto say = [](const QByteArray &line) {
        std::printf("%s\n", line.constData());
        std::fflush(stdout);
    };

    QString error;
    HelperConnection *connection = HelperConnection::connectToPath(arguments.at(socketIndex + 1), &error, &application);
    if (!connection) {
        say("error=" + error.toUtf8());
        return 1;
    }
    connection->sendRequest(QStringLiteral("AuthorizationCreate"), QCborMap(),
                            [say](const std::optional<HelperMessage> &reply, UniqueFd) {
                                if (!reply)
                                    say("closed");
                                else if (reply->arguments.contains(QStringLiteral("authorization")))
                                    say("authorization=" + reply->arguments.value(QStringLiteral("authorization")).toByteArray().toHex());
                                else
                                    say("status=" + QByteArray::number(reply->arguments.value(QStringLiteral("status")).toInteger()));
                            });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &application, [&input] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof(buffer)) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    return QCoreApplication::exec();
}
