/*
 * Keeps both provider references in a function-local static: the first ensureLoaded() loads them,
 * later or concurrent calls load nothing more, and static destruction unloads them.
 */
#include "platform/OpenSslProviders.h"

#include <openssl/provider.h>

namespace {

class Providers
{
public:
    Providers()
        : m_default(OSSL_PROVIDER_load(nullptr, "default"))
        , m_legacy(OSSL_PROVIDER_load(nullptr, "legacy"))
    {}
    ~Providers()
    {
        // Null when the provider could not be loaded.
        if (m_legacy)
            OSSL_PROVIDER_unload(m_legacy);
        if (m_default)
            OSSL_PROVIDER_unload(m_default);
    }
    Providers(const Providers &) = delete;
    Providers &operator=(const Providers &) = delete;

private:
    OSSL_PROVIDER *m_default;
    OSSL_PROVIDER *m_legacy;
};

} // namespace

namespace OpenSslProviders {

void ensureLoaded()
{
    static const Providers providers;
}

} // namespace OpenSslProviders
