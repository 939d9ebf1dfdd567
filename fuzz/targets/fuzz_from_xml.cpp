// FromXmlString over outside text. First byte: bit 1 fills both slots beforehand.
#include "fuzz/support/fuzz_support.h"

using namespace hvnfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Keys keys;
    if (data[0] & 2) FillSlots(keys.get());
    const SlotView before = ViewSlots(keys.get());
    Bstr xml(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    const HRESULT hr = keys->FromXmlString(xml.get());
    Check(KnownStatus(hr), "FromXmlString status");
    const SlotView after = ViewSlots(keys.get());
    if (hr != S_OK) {
        CheckUnchanged(before, after, "a failed FromXmlString changed a slot");
        return 0;
    }
    CheckAtMostOneChanged(before, after, "FromXmlString changed both slots");
    ReadEverything(keys.get());
    return 0;
}
