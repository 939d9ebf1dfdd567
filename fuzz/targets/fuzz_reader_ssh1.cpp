// ReadSsh1PrivateKey directly, over outside bytes.
#include "fuzz/support/reader_target.h"
#include "privkey/readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return hvnfuzz::RunPairReader(data, size,
                                  [](CSshBuffer& in, const char* password, hvn::RsaPtr& rsa, hvn::DsaPtr&) {
                                      rsa = ReadSsh1PrivateKey(in, password);
                                      return rsa != nullptr;
                                  });
}
