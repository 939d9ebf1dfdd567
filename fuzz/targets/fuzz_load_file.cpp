// Load on a file: the whole import chain (OpenSSL formats, then the own readers) over a file of
// outside bytes. First byte: bit 0 picks the passphrase, bit 1 fills both slots beforehand.
#include "fuzz/support/fuzz_support.h"
#include "platform/linux/oleauto.h"

using namespace hvnfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    Bstr name(WriteScratch("key", data + 1, size - 1));
    return RunSlotFillingCall(mode & 2, "Load", [&](IKeys* keys) {
        VARIANT password = PasswordArgument(mode & 1 ? kPassphrase : "");
        const HRESULT hr = keys->Load(name.get(), password);
        VariantClear(&password);
        return hr;
    });
}
