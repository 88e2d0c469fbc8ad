#include "enroll/CVScepLibrary.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/provider.h>

#include <mutex>

namespace {

// Loading a provider explicitly turns off the implicit default one, so both are loaded; the
// legacy one carries the older algorithms that SCEP servers still use. The references are given
// back at exit so that the library's own clean-up can free them.
class Providers
{
public:
    Providers()
        : m_default(OSSL_PROVIDER_load(nullptr, "default"))
        , m_legacy(OSSL_PROVIDER_load(nullptr, "legacy"))
    {}
    ~Providers()
    {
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

int registeredNid(const char *oid, const char *name)
{
    // The library keeps one table per process; an identifier it already knows (from an earlier
    // registration or its own tables) is used as it is.
    const int known = OBJ_txt2nid(oid);
    if (known != NID_undef)
        return known;
    const int created = OBJ_create(oid, name, name);
    if (created == NID_undef)
        ERR_clear_error();
    return created;
}

} // namespace

const CVScepLibrary::AttributeNids &CVScepLibrary::setUp()
{
    static std::once_flag once;
    static AttributeNids nids;
    std::call_once(once, [] {
        static const Providers providers;
        OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
        nids.messageType = registeredNid("2.16.840.1.113733.1.9.2", "messageType");
        nids.pkiStatus = registeredNid("2.16.840.1.113733.1.9.3", "pkiStatus");
        nids.senderNonce = registeredNid("2.16.840.1.113733.1.9.5", "senderNonce");
        nids.recipientNonce = registeredNid("2.16.840.1.113733.1.9.6", "recipientNonce");
        nids.transId = registeredNid("2.16.840.1.113733.1.9.7", "transId");
    });
    return nids;
}
