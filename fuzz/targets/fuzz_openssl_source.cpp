// The OpenSSL stage of Load: PEM, DER PKCS#12 and DER encrypted PKCS#8, from a file or as text.
// First byte: bit 0 picks the passphrase, bit 1 reads the bytes as text instead of a file.
#include "encoding/openssl_owners.h"

#include <openssl/err.h>

#include <string>

#include "encoding/ssh_buffer.h"
#include "fuzz/support/fuzz_support.h"
#include "privkey/key_source.h"

using namespace hvnfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const char* password = data[0] & 1 ? kPassphrase : "";
    std::string name;
    if (data[0] & 2) {
        name.assign(reinterpret_cast<const char*>(data + 1), size - 1);
        name.resize(std::char_traits<char>::length(name.c_str()));
        if (name.empty() || name[0] == '/' || name[0] == '.') return 0;
    } else {
        name = WriteScratch("openssl", data + 1, size - 1);
    }
    CSshBuffer source;
    uint32_t openSslLength = 0;
    if (!ReadKeyData(name.c_str(), true, source, &openSslLength)) return 0;
    hvn::EvpPkeyPtr key = ReadOpenSslKey(source.Ptr(), openSslLength, password);
    Check(ERR_peek_error() == 0, "ReadOpenSslKey left errors in the OpenSSL queue");
    return 0;
}
