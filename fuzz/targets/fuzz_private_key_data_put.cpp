// The put side of PrivateKeyData: a blob as a byte array. First byte: the key type (see
// PutKeyType); bit 2 fills both slots beforehand; bit 3 makes the array's lower bound 0, not 1.
#include <cstring>
#include <vector>

#include "fuzz/support/put_checks.h"

using namespace hvnfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const SSHKeyTypes type = PutKeyType(data[0]);
    Keys keys;
    if (data[0] & 4) FillSlots(keys.get());
    const SlotView before = ViewSlots(keys.get());
    const LONG lower = data[0] & 8 ? 0 : 1;
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, lower, static_cast<ULONG>(size - 1));
    Check(array != nullptr, "SafeArrayCreateVector");
    void* bytes = nullptr;
    SafeArrayAccessData(array, &bytes);
    if (size > 1) std::memcpy(bytes, data + 1, size - 1);
    SafeArrayUnaccessData(array);
    SAFEARRAY* given = array;
    const HRESULT hr = keys->put_PrivateKeyData(type, &given);
    // The caller's array stays the caller's, unchanged.
    Check(given == array, "put PrivateKeyData replaced the caller's array");
    SafeArrayAccessData(array, &bytes);
    Check(size == 1 || std::memcmp(bytes, data + 1, size - 1) == 0, "put PrivateKeyData changed the array");
    SafeArrayUnaccessData(array);
    SafeArrayDestroy(array);
    CheckPut(hr, type, data + 1, size - 1, keys.get(), before);
    ReadEverything(keys.get());
    return 0;
}
