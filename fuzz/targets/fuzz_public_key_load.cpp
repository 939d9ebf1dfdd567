// PublicKeyLoad over a file of outside bytes (PEM public key or OpenSSH line). First byte: bit 1
// fills both slots beforehand.
#include "fuzz/support/fuzz_support.h"

using namespace hvnfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Keys keys;
    if (data[0] & 2) FillSlots(keys.get());
    const SlotView before = ViewSlots(keys.get());
    Bstr name(WriteScratch("pub", data + 1, size - 1));
    const HRESULT hr = keys->PublicKeyLoad(name.get());
    Check(KnownStatus(hr), "PublicKeyLoad status");
    const SlotView after = ViewSlots(keys.get());
    if (hr != S_OK) {
        CheckUnchanged(before, after, "a failed PublicKeyLoad changed a slot");
        return 0;
    }
    CheckAtMostOneChanged(before, after, "PublicKeyLoad changed both slots");
    ReadEverything(keys.get());
    return 0;
}
