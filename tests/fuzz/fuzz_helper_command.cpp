// The helper's keystore commands on whatever a peer sends, behind the frame reader: each message
// read from the input is taken as a request, its arguments are read as the helper's dispatch
// reads them, and the command runs as it would once authorized: bounds, certificate check and
// archive import included. Its System keystore is a plain file inside the throwaway home, so
// every write fails at the store: a write that syncs two files to the disk would cost many times
// the parsing fuzzed here, and nothing carries over from one input to the next.
#include "FuzzHome.h"
#include "helpertool/HelperCommandArguments.h"
#include "helpertool/SystemKeychain.h"
#include "platform/AppPaths.h"
#include "shared/Common.h"
#include "shared/HelperMessage.h"

#include <QFile>
#include <QFileInfo>

#include <openssl/err.h>

#include <cstdlib>

namespace {

QString storeRoot()
{
    return AppPaths::home() + QStringLiteral("/helper-command-store");
}

bool storeIsAFile()
{
    return QFileInfo(storeRoot()).isFile();
}

void run(const HelperMessage &message)
{
    const std::optional<HelperCommandArguments> command =
        HelperCommandArguments::read(message.operation, message.arguments);
    if (!command)
        return;
    SystemKeychain keychain(storeRoot());
    QString failure;
    if (message.operation == Common::kInstallCertToSystemKeychain)
        failure = keychain.installCertToSystemKeychain(command->data, command->password);
    else if (message.operation == Common::kRemoveCertFromSystemKeychain)
        failure = keychain.removeCertFromSystemKeychain(command->certificate);
    else if (message.operation == Common::kInstallCACertToSystemKeychain)
        failure = keychain.installCACertToSystemKeychain(command->data);
    else
        std::abort(); // read took an operation that is no command
    // Nothing can be stored, so no command may report success.
    if (failure.isEmpty())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzSetUp();
    QFile store(storeRoot());
    if (!store.open(QIODevice::WriteOnly))
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    HelperMessageReader reader;
    reader.append(fuzzBytes(data, size));
    HelperMessage message;
    while (reader.next(&message) == HelperMessageReader::Status::Message)
        run(message);
    if (!storeIsAFile())
        std::abort();
    ERR_clear_error();
    return 0;
}
