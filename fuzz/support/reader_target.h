// One own reader over outside bytes, as Load hands them over: the bytes then one zero byte.
// First byte: bit 0 picks the passphrase, so the decryption paths run with a fixed one.
#pragma once

#include "component/keys.h"
#include "keymodel/ssh_key.h"
#include "encoding/ssh_buffer.h"
#include "fuzz/support/fuzz_support.h"

namespace hvnfuzz {

inline bool LoadKeyData(const uint8_t* data, size_t size, CSshBuffer& out) {
    const uint8_t zero = 0;
    return out.Append(data, static_cast<uint32_t>(size)) && out.Append(&zero, 1);
}

inline const char* ReaderPassword(uint8_t mode) { return mode & 1 ? kPassphrase : ""; }

// A key a reader handed back must be whole enough for every reading member.
inline void CheckReaderResult(bool ok, hvn::SshKey key) {
    if (!ok) {
        Check(!key, "a failed reader handed back a key");
        return;
    }
    Check(static_cast<bool>(key), "a reader claimed a key and handed back none");
    CSshBuffer blob;
    Check(key.AppendPublicBlob(blob), "a key without its public half");
    Keys keys;
    auto* object = static_cast<CKeys*>(keys.get());
    // Class Keys has slots for RSA and DSA only; the other types are checked through their blobs.
    if (object->StoreSlot(std::move(key))) ReadEverything(keys.get());
}

// The readers run with every key type admitted, so the newer layouts are fuzzed too.
template <class Reader>
int RunReader(const uint8_t* data, size_t size, Reader read) {
    if (size < 1) return 0;
    CSshBuffer in;
    if (!LoadKeyData(data + 1, size - 1, in)) return 0;
    hvn::SshKey key;
    const bool ok = read(in, ReaderPassword(data[0]), hvn::KeyTypeSet::All(), key);
    CheckReaderResult(ok, std::move(key));
    return 0;
}

}  // namespace hvnfuzz
