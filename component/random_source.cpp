// Makes OpenSSL draw every random byte from the system generator, with no fallback.
#include <mutex>

#include "component/module.h"
#include "encoding/openssl_owners.h"
#include "platform/com_api.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace {

// Follows the RAND_METHOD convention of 1 for success and 0 for failure. A negative count is
// refused first, since the cast to DWORD would turn -1 into 4294967295.
int SystemRandomBytes(unsigned char* buffer, int count) {
    if (count < 0) return 0;
    HCRYPTPROV provider = 0;
    if (!CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) return 0;
    BOOL filled = CryptGenRandom(provider, static_cast<DWORD>(count), buffer);
    CryptReleaseContext(provider, 0);
    return filled ? 1 : 0;
}

RAND_METHOD g_componentMethod{};
std::mutex g_setupMutex;

}  // namespace

void SetupCryptoForObject() {
    OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
    std::lock_guard<std::mutex> lock(g_setupMutex);
    const RAND_METHOD* inForce = RAND_get_rand_method();
    // Copying the method in force keeps its other callbacks working beside the replaced one. On a
    // later run the component's own table is already in force, so nothing is copied.
    if (inForce != &g_componentMethod && inForce) g_componentMethod = *inForce;
    g_componentMethod.bytes = SystemRandomBytes;
    RAND_set_rand_method(&g_componentMethod);
    PinModule();
}

bool ComponentRandomMethodInForce() { return RAND_get_rand_method() == &g_componentMethod; }
