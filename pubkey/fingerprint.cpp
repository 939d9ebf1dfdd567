// MD5 or SHA-1 digest of a slot's public key blob, as a byte string or a byte array.
#include "component/conventions.h"
#include "component/errors.h"
#include "component/keys.h"
#include "keymodel/ssh_key.h"

#include <cstring>

namespace {

constexpr LONG kSelectSha1 = 1;

size_t DigestLength(LONG selector) { return selector == kSelectSha1 ? 20 : 16; }

// Digests the whole blob in one pass; MD5 and SHA-1 both fit the 20-byte area at out.
bool DigestBlob(const EVP_MD* md, const CSshBuffer& blob, uint8_t* out) {
    hvn::EvpMdCtxPtr ctx(EVP_MD_CTX_new());
    unsigned int length = 0;
    if (!ctx || !EVP_DigestInit_ex(ctx.get(), md, nullptr) || !EVP_DigestUpdate(ctx.get(), blob.Ptr(), blob.Length()) ||
        !EVP_DigestFinal_ex(ctx.get(), out, &length))
        return hvn::FailOpenSsl();
    return true;
}

}  // namespace

HRESULT CKeys::ComputeFingerprint(SSHKeyTypes keyType, VARIANT digestType, uint8_t digest[20], LONG* selector) {
    if (!AdmitsType(keyType)) return ReportError(kErrInvalidKeyType);
    const hvn::SshKey* key = Slot(keyType);
    if (!key) return ReportError(kErrKeysNotLoaded);
    const LONG chosen = OptionalInt32(digestType, 0);
    const EVP_MD* md = chosen == kSelectSha1 ? EVP_sha1() : EVP_md5();

    // A key without its blob is as unusable as no key.
    CSshBuffer blob;
    if (!key->AppendPublicBlob(blob)) return ReportError(kErrInvalidKeyType);

    uint8_t computed[20] = {};
    if (!DigestBlob(md, blob, computed)) return E_FAIL;
    std::memcpy(digest, computed, sizeof computed);
    *selector = chosen;
    return S_OK;
}

HRESULT CKeys::get_FingerPrint(SSHKeyTypes KeyType, VARIANT DigestType, BSTR* pVal) {
    return GuardedMember([&] {
        uint8_t digest[20] = {};
        LONG selector = 0;
        HRESULT hr = ComputeFingerprint(KeyType, DigestType, digest, &selector);
        if (FAILED(hr)) return hr;
        if (!CodePageCarries(digest, DigestLength(selector))) return ReportError(kErrCodePage);
        return StoreByteStringResult(digest, DigestLength(selector), pVal);
    });
}

HRESULT CKeys::get_FingerPrintData(SSHKeyTypes KeyType, VARIANT DigestType, VARIANT* pVal) {
    return GuardedMember([&] {
        uint8_t digest[20] = {};
        LONG selector = 0;
        HRESULT hr = ComputeFingerprint(KeyType, DigestType, digest, &selector);
        if (FAILED(hr)) return hr;
        SAFEARRAY* array = MakeByteArray(digest, DigestLength(selector), 0);
        if (!array) return ReportError(kErrArrayNotCreated);
        if (!pVal) {
            SafeArrayDestroy(array);
            return S_OK;
        }
        // Only the type and the array are set; an out VARIANT's earlier content is not ours to clear.
        pVal->vt = VT_ARRAY | VT_UI1;
        pVal->parray = array;
        return S_OK;
    });
}
