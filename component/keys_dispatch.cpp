// The dispatch half of IKeys and IKeys2, served by the standard dispatch implementation from the
// registered type libraries.
#include <mutex>
#include <vector>

#include "component/conventions.h"
#include "component/keys.h"
#include "component/keys_typeinfo.h"
#include "platform/com_api.h"
#ifndef _WIN32
// The stand-in's DispInvoke and DispGetIDsOfNames (oleauto.h on Windows): the module's own,
// not a client's, so the client header leaves them out.
#include "platform/linux/std_dispatch.h"
#endif

namespace {

struct CachedTypeInfo {
    const GUID& libid;
    const IID& iid;
    ITypeInfo* info = nullptr;
};

std::mutex g_typeInfoMutex;
CachedTypeInfo g_keysInfo{LIBID_HVNSSHKeyLib, IID_IKeys};
CachedTypeInfo g_keys2Info{LIBID_HVNSSHKeyLib2, IID_IKeys2};

HRESULT GetCached(CachedTypeInfo& cached, ITypeInfo** info) {
    if (!info) return E_POINTER;
    *info = nullptr;
    std::lock_guard<std::mutex> guard(g_typeInfoMutex);
    if (!cached.info) {
        ITypeLib* lib = nullptr;
        HRESULT hr = LoadRegTypeLib(cached.libid, 1, 0, 1033, &lib);
        if (FAILED(hr)) return hr;
        hr = lib->GetTypeInfoOfGuid(cached.iid, &cached.info);
        lib->Release();
        if (FAILED(hr)) return hr;
    }
    cached.info->AddRef();
    *info = cached.info;
    return S_OK;
}

struct TypeInfoRef {
    ITypeInfo* p = nullptr;
    ~TypeInfoRef() {
        if (p) p->Release();
    }
};

struct BstrRef {
    BSTR p = nullptr;
    ~BstrRef() { SysFreeString(p); }
};

bool SameUnits(const OLECHAR* a, BSTR b) {
    if (!a || !b) return false;
    UINT i = 0;
    for (; i < SysStringLen(b); ++i)
        if (a[i] != b[i]) return false;
    return a[i] == 0;
}

// The member of info or of the interfaces it derives from whose name is spelled exactly as
// given; *owner receives the type information that declares it.
bool FindExactName(ITypeInfo* info, const OLECHAR* name, MEMBERID* id, ITypeInfo** owner) {
    TYPEATTR* attr = nullptr;
    if (FAILED(info->GetTypeAttr(&attr))) return false;
    const WORD functions = attr->cFuncs, bases = attr->cImplTypes;
    info->ReleaseTypeAttr(attr);
    for (UINT i = 0; i < functions; ++i) {
        FUNCDESC* f = nullptr;
        if (FAILED(info->GetFuncDesc(i, &f))) continue;
        const MEMBERID memid = f->memid;
        info->ReleaseFuncDesc(f);
        BstrRef text;
        if (SUCCEEDED(info->GetDocumentation(memid, &text.p, nullptr, nullptr, nullptr)) && SameUnits(name, text.p)) {
            *id = memid;
            info->AddRef();
            *owner = info;
            return true;
        }
    }
    for (UINT i = 0; i < bases; ++i) {
        HREFTYPE ref = 0;
        TypeInfoRef base;
        if (SUCCEEDED(info->GetRefTypeOfImplType(i, &ref)) && SUCCEEDED(info->GetRefTypeInfo(ref, &base.p)) &&
            FindExactName(base.p, name, id, owner))
            return true;
    }
    return false;
}

}  // namespace

HRESULT GetKeysTypeInfo(ITypeInfo** info) { return GetCached(g_keysInfo, info); }

HRESULT GetKeys2TypeInfo(ITypeInfo** info) { return GetCached(g_keys2Info, info); }

void ReleaseKeysTypeInfo() {
    std::lock_guard<std::mutex> guard(g_typeInfoMutex);
    for (CachedTypeInfo* cached : {&g_keysInfo, &g_keys2Info}) {
        if (cached->info) cached->info->Release();
        cached->info = nullptr;
    }
}

HRESULT CKeys::DispatchTypeInfo(ITypeInfo** info) const {
    return m_class == KeysClass::Keys2 ? GetKeys2TypeInfo(info) : GetKeysTypeInfo(info);
}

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
        return DispatchTypeInfo(ppTInfo);
    });
}

HRESULT CKeys::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgDispId) {
    return ::GuardedMember([&] {
        if (!IsEqualIID(riid, GUID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        TypeInfoRef info;
        HRESULT hr = DispatchTypeInfo(&info.p);
        if (FAILED(hr)) return hr;
        // IKeys2's Fingerprint and IKeys's FingerPrint differ only in case, which names found
        // without regard to case cannot tell apart: a name spelled exactly as declared picks
        // its own member, so both stay reachable by name on a Keys2 object.
        TypeInfoRef owner;
        MEMBERID exact = DISPID_UNKNOWN;
        if (m_class == KeysClass::Keys2 && rgszNames && cNames && rgDispId &&
            FindExactName(info.p, rgszNames[0], &exact, &owner.p)) {
            // The owner resolves the parameter names; where it also lists the other spelling
            // (a flattened dispatch view), the member found exactly still wins.
            hr = DispGetIDsOfNames(owner.p, rgszNames, cNames, rgDispId);
            rgDispId[0] = exact;
            return hr;
        }
        return DispGetIDsOfNames(info.p, rgszNames, cNames, rgDispId);
    });
}

HRESULT CKeys::Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags, DISPPARAMS* pDispParams,
                      VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) {
    return ::GuardedMember([&] {
        if (!IsEqualIID(riid, GUID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        TypeInfoRef info;
        HRESULT hr = DispatchTypeInfo(&info.p);
        if (FAILED(hr)) return hr;
        // Scripts pass variables as VARIANT references, which the standard dispatch does not follow
        // for every declared type (Wine's refuses one around a byte array).
        DispatchArguments args(pDispParams);
        return DispInvoke(static_cast<IKeys2*>(this), info.p, dispIdMember, wFlags, args.get(), pVarResult,
                          pExcepInfo, puArgErr);
    });
}
