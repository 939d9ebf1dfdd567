// ReadOpenSshPrivateKey directly, over outside bytes. A key of another type counts as a
// failure that hands back nothing.
#include "fuzz/support/reader_target.h"
#include "privkey/readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return hvnfuzz::RunPairReader(data, size, [](CSshBuffer& in, const char* password, hvn::RsaPtr& rsa,
                                                 hvn::DsaPtr& dsa) {
        return ReadOpenSshPrivateKey(in, password, rsa, dsa) == ReaderOutcome::Read;
    });
}
