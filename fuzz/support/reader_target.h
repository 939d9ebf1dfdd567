// One own reader over outside bytes, as Load hands them over: the bytes then one zero byte.
// First byte: bit 0 picks the passphrase, so the decryption paths run with a fixed one.
#pragma once

#include "component/keys.h"
#include "encoding/key_fields.h"
#include "encoding/ssh_buffer.h"
#include "fuzz/support/fuzz_support.h"

namespace hvnfuzz {

inline bool LoadKeyData(const uint8_t* data, size_t size, CSshBuffer& out) {
    const uint8_t zero = 0;
    return out.Append(data, static_cast<uint32_t>(size)) && out.Append(&zero, 1);
}

inline const char* ReaderPassword(uint8_t mode) { return mode & 1 ? kPassphrase : ""; }

// A key a reader handed back must be whole enough for every reading member.
inline void CheckReaderResult(bool ok, hvn::RsaPtr rsa, hvn::DsaPtr dsa) {
    if (!ok) {
        Check(!rsa && !dsa, "a failed reader handed back a key");
        return;
    }
    Check(!rsa != !dsa, "a reader must hand back exactly one key");
    if (rsa) {
        const hvn::RsaFields f = hvn::GetRsaFields(rsa.get());
        Check(f.n && f.e, "RSA key without n or e");
    } else {
        const hvn::DsaFields f = hvn::GetDsaFields(dsa.get());
        Check(f.p && f.q && f.g && f.y, "DSA key without its public numbers");
    }
    Keys keys;
    auto* object = static_cast<CKeys*>(keys.get());
    if (rsa) object->StoreRsa(std::move(rsa));
    if (dsa) object->StoreDsa(std::move(dsa));
    ReadEverything(keys.get());
}

template <class Reader>
int RunPairReader(const uint8_t* data, size_t size, Reader read) {
    if (size < 1) return 0;
    CSshBuffer in;
    if (!LoadKeyData(data + 1, size - 1, in)) return 0;
    hvn::RsaPtr rsa;
    hvn::DsaPtr dsa;
    const bool ok = read(in, ReaderPassword(data[0]), rsa, dsa);
    CheckReaderResult(ok, std::move(rsa), std::move(dsa));
    return 0;
}

}  // namespace hvnfuzz
