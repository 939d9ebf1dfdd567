/*
 * Makes a key for one slot and reports the size of a stored one. Generate settles type and bit
 * count, empties the slot, and only then looks up and makes the key, so a failure after the
 * clearing leaves nothing loaded.
 */
#include "component/conventions.h"
#include "component/errors.h"
#include "component/keys.h"
#include "keymodel/ssh_key.h"

namespace {

constexpr SHORT kDefaultBits = 1024;
constexpr SHORT kDefaultEcdsaBits = 256;

}  // namespace

HRESULT CKeys::Generate(SSHKeyTypes KeyType, VARIANT BitCount) {
    return GuardedMember([&] {
        if (!AdmitsType(KeyType)) return ReportError(kErrInvalidKeyType);
        const auto type = static_cast<hvn::KeyType>(KeyType);
        // Only ECDSA falls back to 256; an omitted count gives 1024 for the other types.
        const int bits = OptionalInt16(BitCount, type == hvn::KeyType::Ecdsa ? kDefaultEcdsaBits : kDefaultBits);
        // The old key goes first, as it always did: a failed generation leaves the slot empty.
        ClearSlot(KeyType);
        const hvn::KeyTypeInfo* info = hvn::FindKeyTypeBySlot(type, bits);
        if (!info) return ReportError(kErrGenerateKey);
        return StoreSlot(hvn::GenerateKey(*info, bits)) ? S_OK : ReportError(kErrGenerateKey);
    });
}

HRESULT CKeys::get_BitCount(SSHKeyTypes KeyType, SHORT* pVal) {
    return GuardedMember([&] {
        const hvn::SshKey* key = Slot(KeyType);
        const int bits = key ? key->Bits() : -1;
        // An empty slot and a type without one both end here, before pVal is checked.
        if (bits < 0) return ReportError(kErrInvalidKeyType);
        if (!pVal) return E_POINTER;
        *pVal = static_cast<SHORT>(bits);
        return S_OK;
    });
}
