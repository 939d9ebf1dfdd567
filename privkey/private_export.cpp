// The private key blob: "ssh-rsa" n e d p q dmp1 dmq1 iqmp, or "ssh-dss" p q g y x, or for the
// other key types their OpenSSH private wire form, and the four properties that carry it.
#include <cstring>

#include "component/conventions.h"
#include "component/errors.h"
#include "component/keys.h"
#include "privkey/key_check.h"
#include "encoding/key_fields.h"
#include "encoding/ssh_buffer.h"
#include "keymodel/ssh_key.h"

namespace {

constexpr char kRsaType[] = "ssh-rsa";
constexpr char kDsaType[] = "ssh-dss";

// The blob cannot say that a number is absent; such a number is written as zero.
bool PutNumbers(CSshBuffer& out, std::initializer_list<const BIGNUM*> numbers) {
    hvn::BignumPtr zero(BN_new());
    if (!zero) return false;
    for (const BIGNUM* bn : numbers)
        if (!out.PutBignum(bn ? bn : zero.get())) return false;
    return true;
}

bool IsType(const char* s, uint32_t len, const char* expected) {
    return len == std::strlen(expected) && std::memcmp(s, expected, len) == 0;
}

}  // namespace

HRESULT CKeys::WritePrivateKeyBlob(SSHKeyTypes keyType, CSshBuffer& out) {
    if (!AdmitsType(keyType)) return ReportError(kErrInvalidKeyType);
    const hvn::SshKey* key = Slot(keyType);
    if (!key) return ReportError(kErrKeysNotLoaded);
    bool written = false;
    if (keyType == RSAkey) {
        const hvn::RsaFields f = hvn::GetRsaFields(key->Rsa());
        if (!f.d) return ReportError(kErrPublicKeyOnly);
        // The blob holds two primes: a key of more would come back as a key whose n is not p*q.
        if (hvn::RsaHasExtraPrimes(key->Rsa())) return ReportError(kErrWriteKey);
        written = out.PutCString(kRsaType) && PutNumbers(out, {f.n, f.e, f.d, f.p, f.q, f.dmp1, f.dmq1, f.iqmp});
    } else if (keyType == DSAkey) {
        const hvn::DsaFields f = hvn::GetDsaFields(key->Dsa());
        if (!f.x) return ReportError(kErrPublicKeyOnly);
        written = out.PutCString(kDsaType) && PutNumbers(out, {f.p, f.q, f.g, f.y, f.x});
    } else {
        if (!key->HasPrivate()) return ReportError(kErrPublicKeyOnly);
        written = key->AppendPrivateWire(out);
    }
    return written ? S_OK : E_OUTOFMEMORY;
}

HRESULT CKeys::ReadPrivateKeyBlob(SSHKeyTypes keyType, CSshBuffer& in) {
    if (keyType != RSAkey && keyType != DSAkey) return ReadOtherPrivateKeyBlob(keyType, in);
    uint32_t typeLen = 0;
    SshStringPtr type(in.GetString(&typeLen));
    if (!type || !AdmitsType(keyType)) return ReportError(kErrInvalidKeyType);

    // A blob of the other type empties the slot, as it always did. The numbers are checked: a
    // blob cut short, whose missing numbers read as zero, or one whose numbers disagree, is
    // refused and leaves the slot as it was.
    hvn::SshKey key;
    if (keyType == RSAkey) {
        if (!IsType(type.get(), typeLen, kRsaType)) return ClearSlot(keyType), ReportError(kErrInvalidKeyType);
        hvn::RsaNumbers k = hvn::RsaNumbers::Zeroed();
        for (hvn::BignumPtr* b : {&k.n, &k.e, &k.d, &k.p, &k.q, &k.dmp1, &k.dmq1, &k.iqmp})
            if (*b) in.GetBignum(b->get());
        key = hvn::SshKey::FromRsa(hvn::MakeRsa(std::move(k)));
    } else {
        if (!IsType(type.get(), typeLen, kDsaType)) return ClearSlot(keyType), ReportError(kErrInvalidKeyType);
        hvn::DsaNumbers k = hvn::DsaNumbers::Zeroed();
        for (hvn::BignumPtr* b : {&k.p, &k.q, &k.g, &k.y, &k.x})
            if (*b) in.GetBignum(b->get());
        key = hvn::SshKey::FromDsa(hvn::MakeDsa(std::move(k)));
    }
    if (!key) return E_OUTOFMEMORY;
    if (!hvn::KeyAcceptable(key)) return ReportError(kErrImportKey);
    return StoreSlot(std::move(key)) ? S_OK : E_OUTOFMEMORY;
}

// The newer types are read whole and checked; a blob that does not make a key of the slot's
// type changes nothing.
HRESULT CKeys::ReadOtherPrivateKeyBlob(SSHKeyTypes keyType, CSshBuffer& in) {
    if (!AdmitsType(keyType)) return ReportError(kErrInvalidKeyType);
    hvn::SshKey key;
    const hvn::KeyParse parsed = hvn::ReadPrivateWire(in, key);
    if (parsed == hvn::KeyParse::UnknownType || (key && key.Type() != static_cast<hvn::KeyType>(keyType)))
        return ReportError(kErrInvalidKeyType);
    if (parsed != hvn::KeyParse::Ok || in.Length() != 0 || !hvn::KeyAcceptable(key)) return ReportError(kErrImportKey);
    return StoreSlot(std::move(key)) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CKeys::get_PrivateKey(SSHKeyTypes KeyType, BSTR* pVal) {
    return GuardedMember([&] {
        CSshBuffer blob;
        HRESULT hr = WritePrivateKeyBlob(KeyType, blob);
        if (FAILED(hr)) return hr;
        // A string the code page cannot carry would hand the caller other bytes than the key's.
        if (!CodePageCarries(blob.Ptr(), blob.Length())) return ReportError(kErrCodePage);
        return StoreByteStringResult(blob.Ptr(), blob.Length(), pVal);
    });
}

HRESULT CKeys::put_PrivateKey(SSHKeyTypes KeyType, BSTR newVal) {
    return GuardedMember([&] {
        const AnsiText bytes = AnsiText::FromWholeString(newVal);
        CSshBuffer blob;
        if (!blob.Append(bytes.bytes(), static_cast<uint32_t>(bytes.size()))) return E_OUTOFMEMORY;
        return ReadPrivateKeyBlob(KeyType, blob);
    });
}

HRESULT CKeys::get_PrivateKeyData(SSHKeyTypes KeyType, SAFEARRAY** ret) {
    return GuardedMember([&] {
        CSshBuffer blob;
        HRESULT hr = WritePrivateKeyBlob(KeyType, blob);
        if (FAILED(hr)) return hr;
        if (!ret) return E_POINTER;
        SAFEARRAY* array = MakeByteArray(blob.Ptr(), blob.Length(), 1);
        if (!array) return E_FAIL;
        *ret = array;
        return S_OK;
    });
}

HRESULT CKeys::put_PrivateKeyData(SSHKeyTypes KeyType, SAFEARRAY** newVal) {
    return GuardedMember([&] {
        SAFEARRAY* array = newVal ? *newVal : nullptr;
        if (!array) return E_FAIL;
        LONG lower = 0, upper = -1;
        if (FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper)))
            return E_FAIL;
        const int64_t count = static_cast<int64_t>(upper) - lower + 1;
        CSshBuffer blob;
        if (count > 0) {
            void* data = nullptr;
            if (FAILED(SafeArrayAccessData(array, &data))) return E_FAIL;
            const bool copied = blob.Append(data, static_cast<uint32_t>(count));
            SafeArrayUnaccessData(array);
            if (!copied) return E_OUTOFMEMORY;
        }
        // The caller's array stays the caller's.
        return ReadPrivateKeyBlob(KeyType, blob);
    });
}
