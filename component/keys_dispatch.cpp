// The dispatch half of IKeys, served by the standard dispatch implementation from the
// registered type library.
#include <mutex>

#include "component/conventions.h"
#include "component/keys.h"
#include "component/keys_typeinfo.h"
#include "platform/com_api.h"

namespace {

std::mutex g_typeInfoMutex;
ITypeInfo* g_typeInfo = nullptr;

}  // namespace

HRESULT GetKeysTypeInfo(ITypeInfo** info) {
    if (!info) return E_POINTER;
    *info = nullptr;
    std::lock_guard<std::mutex> guard(g_typeInfoMutex);
    if (!g_typeInfo) {
        ITypeLib* lib = nullptr;
        HRESULT hr = LoadRegTypeLib(LIBID_HVNSSHKeyLib, 1, 0, 1033, &lib);
        if (FAILED(hr)) return hr;
        hr = lib->GetTypeInfoOfGuid(IID_IKeys, &g_typeInfo);
        lib->Release();
        if (FAILED(hr)) return hr;
    }
    g_typeInfo->AddRef();
    *info = g_typeInfo;
    return S_OK;
}

void ReleaseKeysTypeInfo() {
    std::lock_guard<std::mutex> guard(g_typeInfoMutex);
    if (g_typeInfo) g_typeInfo->Release();
    g_typeInfo = nullptr;
}

namespace {

struct TypeInfoRef {
    ITypeInfo* p = nullptr;
    ~TypeInfoRef() {
        if (p) p->Release();
    }
};

}  // namespace

HRESULT CKeys::GetTypeInfoCount(UINT* pctinfo) {
    if (!pctinfo) return E_POINTER;
    *pctinfo = 1;
    return S_OK;
}

// The dispatch half touches no slot and Invoke re-enters the members, which take the object's
// lock themselves, so these run outside it.
HRESULT CKeys::GetTypeInfo(UINT iTInfo, LCID, ITypeInfo** ppTInfo) {
    return ::GuardedMember([&] {
        if (!ppTInfo) return E_POINTER;
        *ppTInfo = nullptr;
        if (iTInfo != 0) return DISP_E_BADINDEX;
        return GetKeysTypeInfo(ppTInfo);
    });
}

HRESULT CKeys::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgDispId) {
    return ::GuardedMember([&] {
        if (!IsEqualIID(riid, GUID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        TypeInfoRef info;
        HRESULT hr = GetKeysTypeInfo(&info.p);
        if (FAILED(hr)) return hr;
        return DispGetIDsOfNames(info.p, rgszNames, cNames, rgDispId);
    });
}

HRESULT CKeys::Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags, DISPPARAMS* pDispParams,
                      VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) {
    return ::GuardedMember([&] {
        if (!IsEqualIID(riid, GUID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        TypeInfoRef info;
        HRESULT hr = GetKeysTypeInfo(&info.p);
        if (FAILED(hr)) return hr;
        // Scripts pass variables as VARIANT references, which the standard dispatch does not follow
        // for every declared type (Wine's refuses one around a byte array).
        DispatchArguments args(pDispParams);
        return DispInvoke(static_cast<IKeys*>(this), info.p, dispIdMember, wFlags, args.get(), pVarResult,
                          pExcepInfo, puArgErr);
    });
}
