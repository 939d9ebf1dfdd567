// The put side of PrivateKey: a blob as a byte string. First byte: the key type (see
// PutKeyType); bit 2 fills both slots beforehand.
#include <cstring>

#include "fuzz/support/put_checks.h"

using namespace hvnfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const SSHKeyTypes type = PutKeyType(data[0]);
    Keys keys;
    if (data[0] & 4) FillSlots(keys.get());
    const SlotView before = ViewSlots(keys.get());
    Bstr blob(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    const HRESULT hr = keys->put_PrivateKey(type, blob.get());
    CheckPut(hr, type, data + 1, size - 1, keys.get(), before);
    ReadEverything(keys.get());
    return 0;
}
