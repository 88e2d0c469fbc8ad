// The interactive link as the desktop hands it over, on arbitrary input. The first byte chooses
// how: the rest as the link itself (almost never decrypts), or the rest as the parameters and the
// code, encrypted here with the default key the way the link's producer does, so that the
// decrypted text reaches the query reader and the checks. A model kept must hold what the checks
// require, and a link that leaves none must also clear an earlier one.
#include "FuzzHome.h"
#include "shell/CVCrypto.h"
#include "shell/CVInteractiveSchemeURLManager.h"

#include <QUrl>

#include <cstdlib>

namespace {

void checkModel()
{
    const std::optional<InteractiveSchemeURLModel> model =
        CVInteractiveSchemeURLManager::sharedInstance()->interactiveSchemeURL();
    if (!model)
        return;
    if (model->host().isEmpty() || model->httpsPort().isEmpty() || model->user().isEmpty()
        || (model->mode() == 1 && model->password().isEmpty()) || (model->mode() != 1 && !model->password().isEmpty()))
        std::abort();
}

QString encryptedLink(const QByteArray &input)
{
    // "<parameters>\n<code>": the code is the cipher's vector and the link's clear "code".
    const qsizetype newline = input.indexOf('\n');
    const QByteArray parameters = newline < 0 ? input : input.left(newline);
    const QString code = newline < 0 ? QStringLiteral("code") : QString::fromUtf8(input.mid(newline + 1));
    static const QByteArray key = CVCrypto::interactiveSchemeKeyBytes(); // the settings' default
    const std::optional<QByteArray> cipher =
        CVCrypto::aes256Operation(CVCrypto::Operation::Encrypt, parameters, key, code.toUtf8());
    if (!cipher)
        return {};
    const QString payload = QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(cipher->toBase64())));
    return QStringLiteral("velmora-cv://Interactive?") + payload + QStringLiteral("&code=")
           + QString::fromLatin1(QUrl::toPercentEncoding(code));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzSetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray input = fuzzBytes(data + 1, size - 1);
    const QString link = (data[0] & 1) ? QString::fromUtf8(input) : encryptedLink(input);
    CVInteractiveSchemeURLManager *manager = CVInteractiveSchemeURLManager::sharedInstance();
    manager->updateDataInteractiveWithURL(QUrl(link));
    checkModel();
    manager->updateDataInteractiveWithURL(QUrl(link, QUrl::StrictMode));
    checkModel();
    manager->clearData();
    return 0;
}
