// The query reader of the decrypted interactive-link parameters, and the model made of them, on
// arbitrary text. Every value it keeps must come from a piece of the query, and a dictionary it
// accepts must make a model with the parameters it checked.
#include "FuzzHome.h"
#include "shell/CVInteractiveSchemeURLManager.h"
#include "shell/InteractiveSchemeURLModel.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzSetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(fuzzBytes(data, size));
    // As the manager reads them: the link's scheme and host before the decrypted text.
    for (const QString &urlText : {text, QString(QStringLiteral("velmora-cv://Interactive?") + text)}) {
        const QVariantMap dict = CVInteractiveSchemeURLManager::convertQueryParamToDictionaryFromURL(urlText);
        for (auto it = dict.cbegin(); it != dict.cend(); ++it) {
            if (it.key().isEmpty() || !urlText.contains(it.key()))
                std::abort();
        }
        const InteractiveSchemeURLModel model(dict);
        if (CVInteractiveSchemeURLManager::isValidDecryptedDict(dict)
            && (model.host().isEmpty() || model.httpsPort().isEmpty() || model.user().isEmpty()
                || (model.mode() == 1 && model.password().isEmpty())))
            std::abort();
        if (model.mode() != 1 && !model.password().isEmpty())
            std::abort();
    }
    InteractiveSchemeURLModel::integerValue(text);
    return 0;
}
