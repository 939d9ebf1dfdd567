// ReadSsh1PrivateKey directly, over outside bytes.
#include "fuzz/support/reader_target.h"
#include "privkey/readers.h"

// Runs ReadSsh1PrivateKey through RunReader; the reader takes no KeyTypeSet, so that parameter
// stays unnamed, and only ReaderOutcome::Read counts as success.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return hvnfuzz::RunReader(data, size, [](CSshBuffer& in, const char* password, hvn::KeyTypeSet, hvn::SshKey& key) {
        return ReadSsh1PrivateKey(in, password, key);
    });
}
