#include "enroll/CVScepLibrary.h"

#include "platform/OpenSslProviders.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/objects.h>

#include <mutex>

namespace {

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
        OpenSslProviders::ensureLoaded();
        OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
        nids.messageType = registeredNid("2.16.840.1.113733.1.9.2", "messageType");
        nids.pkiStatus = registeredNid("2.16.840.1.113733.1.9.3", "pkiStatus");
        nids.failInfo = registeredNid("2.16.840.1.113733.1.9.4", "failInfo");
        nids.senderNonce = registeredNid("2.16.840.1.113733.1.9.5", "senderNonce");
        nids.recipientNonce = registeredNid("2.16.840.1.113733.1.9.6", "recipientNonce");
        nids.transId = registeredNid("2.16.840.1.113733.1.9.7", "transId");
    });
    return nids;
}
