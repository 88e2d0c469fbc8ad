// corvane-helperprobe: a client of the helper's named socket for the tests that need a caller
// other than the test itself (another user, another process). It connects, asks for an
// authorization reference and prints "authorization=<hex>" (or "status=<n>", or "closed" when
// the helper closed the connection), then holds the connection, and with it the reference,
// until its standard input closes.
//
// With --endpoints-fd N it also hands out endpoints, as the broker does for the application:
// descriptor N is a connected stream socket to the test, served as a helper connection; an
// "endpoint" request there is answered with an endpoint the helper gave over the probe's own
// named connection, or with nothing when the helper gave none. The probe's reference is valid
// over such an endpoint only.
#include "shared/Common.h"
#include "shared/HelperConnection.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {

// The value after option, or empty when the option is not given or has no value.
QString optionValue(const QStringList &arguments, const QString &option)
{
    const qsizetype index = arguments.indexOf(option);
    return index >= 0 && index + 1 < arguments.size() ? arguments.at(index + 1) : QString();
}

// Serves the test's endpoint requests on fd; nullptr when fd is no usable descriptor.
HelperConnection *serveEndpoints(int fd, HelperConnection *helper, QObject *parent)
{
    auto *server = new HelperConnection(UniqueFd(fd), HelperConnection::Role::Server, parent);
    if (!server->isValid()) {
        delete server;
        return nullptr;
    }
    const auto answer = [server, helper](const HelperMessage &request) {
        if (request.operation != QStringLiteral("endpoint")) {
            server->reply(request, QCborMap());
            return;
        }
        const QPointer<HelperConnection> asker(server);
        helper->sendRequest(Common::kConnectWithEndpointReply, QCborMap(),
                            [asker, request](const std::optional<HelperMessage> &, UniqueFd endpoint) {
                                if (asker)
                                    asker->reply(request, QCborMap(), std::move(endpoint));
                            });
    };
    QObject::connect(server, &HelperConnection::requestReceived, server, answer);
    // The test is gone: nobody is left to serve.
    QObject::connect(server, &HelperConnection::invalidated, QCoreApplication::instance(), &QCoreApplication::quit);
    return server;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString socketPath = optionValue(arguments, QStringLiteral("--socket"));
    const QString endpointsOption = optionValue(arguments, QStringLiteral("--endpoints-fd"));
    bool endpointsFdValid = true;
    const int endpointsFd = endpointsOption.isEmpty() ? -1 : endpointsOption.toInt(&endpointsFdValid);
    if (socketPath.isEmpty() || !endpointsFdValid || (!endpointsOption.isEmpty() && endpointsFd <= STDERR_FILENO)) {
        std::fprintf(stderr, "usage: corvane-helperprobe --socket PATH [--endpoints-fd N]\n");
        return 2;
    }
    const auto say = [](const QByteArray &line) {
        std::printf("%s\n", line.constData());
        std::fflush(stdout);
    };

    QString error;
    HelperConnection *connection = HelperConnection::connectToPath(socketPath, &error, &application);
    if (!connection) {
        say("error=" + error.toUtf8());
        return 1;
    }
    if (endpointsFd >= 0 && !serveEndpoints(endpointsFd, connection, &application)) {
        say("error=descriptor " + QByteArray::number(endpointsFd) + " cannot be served");
        return 1;
    }
    connection->sendRequest(
        Common::kAuthorizationCreate, QCborMap(), [say](const std::optional<HelperMessage> &reply, UniqueFd) {
            if (!reply)
                say("closed");
            else if (reply->arguments.contains(Common::kAuthorizationKey))
                say("authorization=" + reply->arguments.value(Common::kAuthorizationKey).toByteArray().toHex());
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
