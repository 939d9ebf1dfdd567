// FromXmlString over outside text. First byte: bit 1 fills both slots beforehand.
#include "fuzz/support/fuzz_support.h"

using namespace hvnfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Bstr xml(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    return RunSlotFillingCall(data[0] & 2, "FromXmlString", [&](IKeys* keys) { return keys->FromXmlString(xml.get()); });
}
