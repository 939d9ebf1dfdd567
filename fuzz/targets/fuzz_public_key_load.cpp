// PublicKeyLoad over a file of outside bytes (PEM public key or OpenSSH line). First byte: bit 1
// fills both slots beforehand.
#include "fuzz/support/fuzz_support.h"

using namespace hvnfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Bstr name(WriteScratch("pub", data + 1, size - 1));
    return RunSlotFillingCall(data[0] & 2, "PublicKeyLoad", [&](IKeys* keys) { return keys->PublicKeyLoad(name.get()); });
}
