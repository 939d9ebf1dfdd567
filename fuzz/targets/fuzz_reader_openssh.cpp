// ReadOpenSshPrivateKey directly, over outside bytes. A key of a type the component does not
// hold counts as a failure that hands back nothing.
#include "fuzz/support/reader_target.h"
#include "privkey/readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return hvnfuzz::RunReader(data, size, [](CSshBuffer& in, const char* password, hvn::KeyTypeSet admits,
                                             hvn::SshKey& key) {
        return ReadOpenSshPrivateKey(in, password, admits, key) == ReaderOutcome::Read;
    });
}
