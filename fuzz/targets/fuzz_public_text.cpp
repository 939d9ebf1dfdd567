// The tool's own reader of public key texts (files of OpenSSH lines, known_hosts,
// authorized_keys, RFC 4716, SSH1 lines, the clear parts of PuTTY and OpenSSH key files): no
// crash on any input, every key's blob names the key's type, and every key written back as an
// OpenSSH line reads again as the same blob.
#include <string>
#include <string_view>

#include "fuzz/support/fuzz_support.h"
#include "tools/hvnkeys/public_text.h"

using namespace hvnfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::optional<hvntool::PublicTexts> texts = hvntool::ReadPublicTexts(text);
    if (!texts) return 0;
    Check(!texts->keys.empty(), "a file of keys without a key");
    for (const hvntool::PublicText& key : texts->keys) {
        Check(key.blob.size() >= 4 + key.type.size(), "blob shorter than its type name");
        Check(std::string(key.blob.begin() + 4, key.blob.begin() + 4 + static_cast<long>(key.type.size())) == key.type,
              "blob does not start with its type");
        std::optional<hvntool::PublicTexts> again = hvntool::ReadPublicTexts(hvntool::OpenSshLineOf(key) + "\n");
        Check(again && again->keys.size() == 1 && again->keys[0].blob == key.blob, "line does not read back");
    }
    return 0;
}
