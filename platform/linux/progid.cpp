// ProgID lookups and creation through the registry.
#include <cstring>
#include <string>

#include "platform/linux/com.h"
#include "platform/linux/registry_store.h"

namespace {

using hvn::reg::Node;

// The default value of a key, or nothing when the key or the value is missing.
bool DefaultValue(const std::string& path, std::string& out) {
    // The value is copied inside the callback, because the pointer from GetValue refers into the
    // tree that Read passes in.
    LONG status = hvn::reg::Read([&](const Node& root) {
        const Node* node = hvn::reg::Find(root, path);
        const std::string* value = node ? hvn::reg::GetValue(*node, "") : nullptr;
        // An empty value counts as missing, so callers need not check for an empty ProgID, module
        // path or GUID text.
        if (!value || value->empty()) return ERROR_FILE_NOT_FOUND;
        out = *value;
        return ERROR_SUCCESS;
    });
    return status == ERROR_SUCCESS;
}

std::string ClassKey(REFCLSID clsid) { return "CLSID\\" + hvn::reg::GuidText(clsid); }

}  // namespace

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID) {
    if (!lplpszProgID) return E_INVALIDARG;
    *lplpszProgID = nullptr;
    std::string progId;
    if (!DefaultValue(ClassKey(clsid) + "\\ProgID", progId)) return REGDB_E_CLASSNOTREG;
    std::u16string units = hvn::reg::ToUtf16(progId);
    // The extra unit is for the terminator, which c_str() supplies to the memcpy. The caller owns
    // the block and frees it with CoTaskMemFree.
    auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((units.size() + 1) * sizeof(OLECHAR)));
    if (!out) return E_OUTOFMEMORY;
    std::memcpy(out, units.c_str(), (units.size() + 1) * sizeof(OLECHAR));
    *lplpszProgID = out;
    return S_OK;
}

HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, CLSID* lpclsid) {
    if (!lpszProgID || !lpclsid) return E_INVALIDARG;
    std::string progId = hvn::reg::ToUtf8(lpszProgID);
    // Requires exactly one path component, so a ProgID with a backslash cannot reach a deeper key;
    // CurVer's text gets the same test below.
    if (hvn::reg::SplitPath(progId).size() != 1) return CO_E_CLASSSTRING;
    // A version-independent ProgID names its current version; that version's class wins.
    std::string current, text;
    // Any failure along this chain, such as a missing CurVer or a malformed GUID, falls through to
    // the ProgID's own CLSID key.
    if (DefaultValue(progId + "\\CurVer", current) && hvn::reg::SplitPath(current).size() == 1 &&
        DefaultValue(current + "\\CLSID", text) && hvn::reg::ParseGuidText(text, lpclsid))
        return S_OK;
    if (DefaultValue(progId + "\\CLSID", text) && hvn::reg::ParseGuidText(text, lpclsid)) return S_OK;
    return CO_E_CLASSSTRING;
}

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // An outer object must ask for IUnknown, since that is the one interface through which it can
    // control the inner object.
    if (pUnkOuter && !IsEqualIID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    // Only in-process servers can be created, so a context without that bit is answered as if the
    // class were not registered.
    if (!(dwClsContext & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
    std::string module;
    if (!DefaultValue(ClassKey(rclsid) + "\\InprocServer32", module)) return REGDB_E_CLASSNOTREG;
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObjectFromModule(module.c_str(), rclsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    // Covers a module that reports success but leaves the factory pointer null.
    if (!factory) return E_UNEXPECTED;
    hr = factory->CreateInstance(pUnkOuter, riid, ppv);
    // The factory was needed for this one creation; the new object holds its own reference through
    // ppv, so this runs whether or not creation succeeded.
    factory->Release();
    return hr;
}
