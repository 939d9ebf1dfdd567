#include "component/conventions.h"
#include "component/errors.h"
#include "component/keys.h"
#include "encoding/key_fields.h"

namespace {

constexpr SHORT kDefaultBits = 1024;
constexpr unsigned long kRsaPublicExponent = 35;

hvn::RsaPtr GenerateRsa(int bits) {
    hvn::RsaPtr rsa(RSA_new());
    hvn::BignumPtr e(BN_new());
    if (!rsa || !e || !BN_set_word(e.get(), kRsaPublicExponent)) return nullptr;
    if (!RSA_generate_key_ex(rsa.get(), bits, e.get(), nullptr)) return hvn::FailOpenSsl(), nullptr;
    return rsa;
}

hvn::DsaPtr GenerateDsa(int bits) {
    hvn::DsaPtr dsa(DSA_new());
    if (!dsa) return nullptr;
    if (!DSA_generate_parameters_ex(dsa.get(), bits, nullptr, 0, nullptr, nullptr, nullptr))
        return hvn::FailOpenSsl(), nullptr;
    if (!DSA_generate_key(dsa.get())) return hvn::FailOpenSsl(), nullptr;
    return dsa;
}

}  // namespace

HRESULT CKeys::Generate(SSHKeyTypes KeyType, VARIANT BitCount) {
    return GuardedMember([&] {
        const int bits = OptionalInt16(BitCount, kDefaultBits);
        if (KeyType == RSAkey) {
            StoreRsa(nullptr);
            StoreRsa(GenerateRsa(bits));
            return RsaSlot() ? S_OK : ReportError(kErrGenerateKey);
        }
        if (KeyType == DSAkey) {
            StoreDsa(nullptr);
            StoreDsa(GenerateDsa(bits));
            return DsaSlot() ? S_OK : ReportError(kErrGenerateKey);
        }
        return ReportError(kErrInvalidKeyType);
    });
}

HRESULT CKeys::get_BitCount(SSHKeyTypes KeyType, SHORT* pVal) {
    return GuardedMember([&] {
        const BIGNUM* size = nullptr;
        if (KeyType == RSAkey && RsaSlot()) size = hvn::GetRsaFields(RsaSlot()).n;
        if (KeyType == DSAkey && DsaSlot()) size = hvn::GetDsaFields(DsaSlot()).p;
        if (!size) return ReportError(kErrInvalidKeyType);
        if (!pVal) return E_POINTER;
        *pVal = static_cast<SHORT>(BN_num_bits(size));
        return S_OK;
    });
}
