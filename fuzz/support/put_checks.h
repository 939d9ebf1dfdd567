// What the two put properties promise, checked after each call.
#pragma once

#include <cstring>

#include "component/errors.h"
#include "encoding/ssh_buffer.h"
#include "fuzz/support/fuzz_support.h"
#include "platform/linux/oleauto.h"

namespace hvnfuzz {

// The key type the first byte names: mostly the two slots, sometimes a value that is neither.
inline SSHKeyTypes PutKeyType(uint8_t mode) {
    switch (mode % 4) {
        case 0: return RSAkey;
        case 1: return DSAkey;
        case 2: return static_cast<SSHKeyTypes>(2);
        default: return static_cast<SSHKeyTypes>(-1);
    }
}

inline bool TypeStringReadable(const uint8_t* blob, size_t size) {
    CSshBuffer in;
    if (!in.Append(blob, static_cast<uint32_t>(size))) return false;
    SshStringPtr type(in.GetString(nullptr));
    return type != nullptr;
}

inline bool SlotEmpty(IKeys* keys, SSHKeyTypes type) {
    SAFEARRAY* out = nullptr;
    const HRESULT hr = keys->get_PrivateKeyData(type, &out);
    if (hr == S_OK) SafeArrayDestroy(out);
    return hr == KeysErrorStatus(kErrKeysNotLoaded);
}

// Status and slots after a put of blob into type: an invalid type touches nothing; a blob of
// the other type empties the slot named; numbers that make no consistent key leave it; the other
// slot stays.
inline void CheckPut(HRESULT hr, SSHKeyTypes type, const uint8_t* blob, size_t size, IKeys* keys,
                     const SlotView& before) {
    Check(KnownStatus(hr), "put status");
    const SlotView after = ViewSlots(keys);
    if (type != RSAkey && type != DSAkey) {
        Check(hr == KeysErrorStatus(kErrInvalidKeyType), "put with an invalid key type");
        CheckUnchanged(before, after, "put with an invalid key type changed a slot");
        return;
    }
    const int other = type == RSAkey ? DSAkey : RSAkey;
    Check(before.Same(after, other), "put changed the other slot");
    if (hr == S_OK) {
        Check(!SlotEmpty(keys, type), "successful put left the slot empty");
        // What was put comes back as a blob that puts back to itself.
        SAFEARRAY* first = nullptr;
        if (keys->get_PrivateKeyData(type, &first) != S_OK) return;
        Keys again;
        SAFEARRAY* in = first;
        Check(again->put_PrivateKeyData(type, &in) == S_OK, "put of a blob the get side made");
        SAFEARRAY* second = nullptr;
        Check(again->get_PrivateKeyData(type, &second) == S_OK, "get after put of a made blob");
        LONG u1 = 0, u2 = 0;
        SafeArrayGetUBound(first, 1, &u1);
        SafeArrayGetUBound(second, 1, &u2);
        void *d1 = nullptr, *d2 = nullptr;
        SafeArrayAccessData(first, &d1);
        SafeArrayAccessData(second, &d2);
        Check(u1 == u2 && std::memcmp(d1, d2, static_cast<size_t>(u1)) == 0, "blob round trip differs");
        SafeArrayUnaccessData(first);
        SafeArrayUnaccessData(second);
        SafeArrayDestroy(first);
        SafeArrayDestroy(second);
        return;
    }
    // Numbers that do not make a consistent key are refused with the slot as it was.
    if (hr == KeysErrorStatus(kErrImportKey)) {
        Check(before.Same(after, type), "a refused key changed the slot");
        return;
    }
    Check(hr == KeysErrorStatus(kErrInvalidKeyType), "failed put with another code than 30002 or 30006");
    if (TypeStringReadable(blob, size)) {
        Check(SlotEmpty(keys, type), "failed put after the type string left the slot filled");
    } else {
        Check(before.Same(after, type), "put without a readable type string changed the slot");
    }
}

}  // namespace hvnfuzz
