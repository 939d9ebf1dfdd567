// ReadPuttyV3PrivateKey directly, over outside bytes. The fuzz build's lower Argon2 caps and KDF
// budget keep an encrypted file within the fuzzer's limits; a key of a type not admitted counts
// as a failure that hands back nothing.
#include "fuzz/support/reader_target.h"
#include "privkey/readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return hvnfuzz::RunReader(data, size, [](CSshBuffer& in, const char* password, hvn::KeyTypeSet admits,
                                             hvn::SshKey& key) {
        return ReadPuttyV3PrivateKey(in, password, admits, key) == ReaderOutcome::Read;
    });
}
