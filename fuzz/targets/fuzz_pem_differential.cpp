// The PEM fast path of Load against OpenSSL's own PEM reader, in the same library context and
// with the same password: both read a key or neither, and the same key. Where the component
// refuses on purpose, the input is passed over: an ENCRYPTED PRIVATE KEY (its KDF would run
// unbudgeted in OpenSSL), a key the entry check refuses (sizes no SSH key has, numbers that
// disagree). First byte: bit 0 picks the passphrase.
#include "encoding/openssl_owners.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <string_view>

#include "fuzz/support/fuzz_support.h"
#include "keymodel/ssh_key.h"
#include "privkey/key_check.h"
#include "privkey/pbe_context.h"
#include "privkey/pem_private_key.h"

using namespace hvnfuzz;

namespace {

// The component's verdict on a key OpenSSL read: the check every key passes on entry.
bool Acceptable(hvn::EvpPkeyPtr key) {
    if (!key) return false;
    const hvn::SshKey k = hvn::SshKey::FromPkey(std::move(key));
    return k && hvn::KeyAcceptable(k);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 65536) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (text.find("ENCRYPTED PRIVATE KEY") != std::string_view::npos) return 0;
    char* password = const_cast<char*>(data[0] & 1 ? kPassphrase : "");

    hvn::BioPtr ours(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    hvn::BioPtr theirs(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    if (!ours || !theirs) return 0;
    hvn::EvpPkeyPtr fast = ReadPemPrivateKey(ours.get(), password, std::char_traits<char>::length(password));
    ERR_clear_error();
    hvn::EvpPkeyPtr openssl(PEM_read_bio_PrivateKey_ex(theirs.get(), nullptr, nullptr, password, PbeLibraryContext(), nullptr));
    ERR_clear_error();

    if (fast) {
        Check(openssl != nullptr, "the fast path read a key OpenSSL's reader does not");
        Check(EVP_PKEY_eq(fast.get(), openssl.get()) == 1, "the fast path and OpenSSL read different keys");
        ERR_clear_error();
        return 0;
    }
    // A key OpenSSL reads and the component would take must come out of the fast path too.
    Check(!Acceptable(std::move(openssl)), "OpenSSL's reader read a key the fast path missed");
    ERR_clear_error();
    return 0;
}
