// The IKeys2 members of DISPID 20, 21, 22 and 26: which slots hold keys, Load telling the slot
// it filled, the key's comment and its SSH type name.
#include <algorithm>

#include "component/conventions.h"
#include "component/errors.h"
#include "component/keys.h"
#include "privkey/load.h"

namespace {

// The comment's bytes as text of the ANSI code page, byte for byte.
HRESULT StoreCommentResult(const std::string& bytes, BSTR* out) {
    const int n = static_cast<int>(bytes.size());
    const int units = n ? MultiByteToWideChar(CP_ACP, 0, bytes.data(), n, nullptr, 0) : 0;
    if (n && units <= 0) return E_OUTOFMEMORY;
    BSTR result = SysAllocStringLen(nullptr, static_cast<UINT>(units));
    if (!result) return E_OUTOFMEMORY;
    if (units) MultiByteToWideChar(CP_ACP, 0, bytes.data(), n, result, units);
    *out = result;
    return S_OK;
}

}  // namespace

HRESULT CKeys::get_HasKey(SSHKeyTypes KeyType, VARIANT_BOOL* pVal) {
    return GuardedMember([&] {
        if (!AdmitsType(KeyType)) return ReportError(kErrInvalidKeyType);
        if (!pVal) return E_POINTER;
        *pVal = Slot(KeyType) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    });
}

HRESULT CKeys::LoadKey(BSTR Filename, VARIANT Password, SSHKeyTypes* KeyType) {
    return GuardedMember([&] {
        if (!KeyType) return E_POINTER;  // before any slot changes
        return LoadPrivateKey(*this, Filename, Password, ObjectLoadLimits(), KeyType);
    });
}

HRESULT CKeys::get_Comment(SSHKeyTypes KeyType, BSTR* pVal) {
    return GuardedMember([&] {
        if (!AdmitsType(KeyType)) return ReportError(kErrInvalidKeyType);
        const hvn::SshKey* key = Slot(KeyType);
        if (!key) return ReportError(kErrKeysNotLoaded);
        if (!pVal) return E_POINTER;
        return StoreCommentResult(key->Comment(), pVal);
    });
}

// The comment goes into one-line places (PuTTY's header, the OpenSSH public line), so line ends
// are refused rather than written into a file that would then read back differently.
HRESULT CKeys::put_Comment(SSHKeyTypes KeyType, BSTR newVal) {
    return GuardedMember([&] {
        if (!AdmitsType(KeyType)) return ReportError(kErrInvalidKeyType);
        const hvn::SshKey* key = Slot(KeyType);
        if (!key) return ReportError(kErrKeysNotLoaded);
        const AnsiText text = AnsiText::FromArgument(newVal);
        if (text.lossy()) return ReportError(kErrCodePage);
        const std::string comment(text.c_str(), text.size());
        if (comment.find_first_of("\r\n") != std::string::npos) return E_INVALIDARG;
        hvn::SshKey renamed = key->Share();
        renamed.SetComment(comment);
        return StoreSlot(std::move(renamed)) ? S_OK : E_OUTOFMEMORY;
    });
}

HRESULT CKeys::get_KeyTypeName(SSHKeyTypes KeyType, BSTR* pVal) {
    return GuardedMember([&] {
        if (!AdmitsType(KeyType)) return ReportError(kErrInvalidKeyType);
        // ECDSA's name depends on the curve of the key in the slot.
        const hvn::SshKey* key = Slot(KeyType);
        if (!key) return ReportError(kErrKeysNotLoaded);
        return StoreTextResult(key->SshName(), pVal);
    });
}
