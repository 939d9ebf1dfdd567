// ITypeLib and ITypeInfo over the in-memory library, and loading a library from a module file.
#include <atomic>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/linux/com.h"
#include "platform/linux/registry_store.h"
#include "platform/linux/resource.h"
#include "platform/linux/typelib_model.h"

namespace hvn::tlb {

namespace {

class CTypeLib;

BSTR NewBstr(const std::u16string& s) { return SysAllocStringLen(s.data(), static_cast<UINT>(s.size())); }

// Sets the requested parts of a documentation answer; false when a string cannot be made.
bool Document(const std::u16string& name, const std::u16string& doc, DWORD context, const std::u16string& file,
              BSTR* pName, BSTR* pDoc, DWORD* pContext, BSTR* pFile) {
    BSTR n = nullptr, d = nullptr, f = nullptr;
    bool ok = (!pName || (n = NewBstr(name))) && (!pDoc || (d = NewBstr(doc))) && (!pFile || (f = NewBstr(file)));
    if (!ok) {
        SysFreeString(n);
        SysFreeString(d);
        SysFreeString(f);
        return false;
    }
    if (pName) *pName = n;
    if (pDoc) *pDoc = d;
    if (pFile) *pFile = f;
    if (pContext) *pContext = context;
    return true;
}

class CTypeInfo final : public ITypeInfo {
public:
    CTypeInfo(CTypeLib* owner, UINT index) : m_owner(owner), m_index(index) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ITypeInfo)) {
            *ppv = static_cast<ITypeInfo*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE GetTypeAttr(TYPEATTR** out) override {
        if (!out) return E_INVALIDARG;
        *out = &type().attr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetFuncDesc(UINT index, FUNCDESC** out) override {
        if (!out) return E_INVALIDARG;
        if (index >= type().functions.size()) return TYPE_E_ELEMENTNOTFOUND;
        *out = &type().functions[index].desc;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetVarDesc(UINT index, VARDESC** out) override {
        if (!out) return E_INVALIDARG;
        if (index >= type().constants.size()) return TYPE_E_ELEMENTNOTFOUND;
        *out = &type().constants[index].desc;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetNames(MEMBERID memid, BSTR* names, UINT max, UINT* count) override {
        if (!names || !count) return E_INVALIDARG;
        *count = 0;
        std::vector<std::u16string> found;
        for (const Function& f : type().functions) {
            if (f.desc.memid != memid) continue;
            found.push_back(f.name);
            for (const auto& p : f.paramNames)
                if (!p.empty()) found.push_back(p);
            break;
        }
        for (const Constant& c : type().constants)
            if (found.empty() && c.desc.memid == memid) found.push_back(c.name);
        if (found.empty()) return TYPE_E_ELEMENTNOTFOUND;
        UINT n = 0;
        for (; n < found.size() && n < max; ++n) {
            names[n] = NewBstr(found[n]);
            if (!names[n]) {
                for (UINT k = 0; k < n; ++k) SysFreeString(names[k]);
                return E_OUTOFMEMORY;
            }
        }
        *count = n;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetRefTypeOfImplType(UINT index, HREFTYPE* out) override {
        if (!out) return E_INVALIDARG;
        if (index >= type().implemented.size()) return TYPE_E_ELEMENTNOTFOUND;
        *out = type().implemented[index].ref;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetImplTypeFlags(UINT index, INT* out) override {
        if (!out) return E_INVALIDARG;
        if (index >= type().implemented.size()) return TYPE_E_ELEMENTNOTFOUND;
        *out = type().implemented[index].flags;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override {
        if (!names || !ids || count == 0) return E_INVALIDARG;
        const Function* member = nullptr;
        for (const Function& f : type().functions)
            if (!member && SameName(f.name, names[0])) member = &f;
        HRESULT hr = S_OK;
        ids[0] = member ? member->desc.memid : DISPID_UNKNOWN;
        if (!member) hr = DISP_E_UNKNOWNNAME;
        for (UINT i = 1; i < count; ++i) {
            ids[i] = DISPID_UNKNOWN;
            // A parameter name may belong to any function of the member (get and put share it).
            for (const Function& f : type().functions) {
                if (!member || f.desc.memid != member->desc.memid || ids[i] != DISPID_UNKNOWN) continue;
                for (size_t p = 0; p < f.paramNames.size(); ++p)
                    if (!f.paramNames[p].empty() && SameName(f.paramNames[p], names[i])) ids[i] = static_cast<DISPID>(p);
            }
            if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
        }
        return hr;
    }
    HRESULT STDMETHODCALLTYPE Invoke(void* instance, MEMBERID memid, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* excepInfo, UINT* argErr) override {
        return InvokeMember(library(), type(), instance, memid, flags, params, result, excepInfo, argErr);
    }
    HRESULT STDMETHODCALLTYPE GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc, DWORD* context,
                                               BSTR* file) override {
        const Type& t = type();
        const std::u16string& helpFile = library().helpFile;
        bool ok = false, found = false;
        if (memid == MEMBERID_NIL) {
            found = true;
            ok = Document(t.name, t.help, t.helpContext, helpFile, name, doc, context, file);
        }
        for (const Function& f : t.functions) {
            if (found || f.desc.memid != memid) continue;
            found = true;
            ok = Document(f.name, f.help, f.helpContext, helpFile, name, doc, context, file);
        }
        for (const Constant& c : t.constants) {
            if (found || c.desc.memid != memid) continue;
            found = true;
            ok = Document(c.name, c.help, c.helpContext, helpFile, name, doc, context, file);
        }
        if (!found) return TYPE_E_ELEMENTNOTFOUND;
        return ok ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE GetRefTypeInfo(HREFTYPE ref, ITypeInfo** out) override;
    HRESULT STDMETHODCALLTYPE GetContainingTypeLib(ITypeLib** lib, UINT* index) override;
    void STDMETHODCALLTYPE ReleaseTypeAttr(TYPEATTR*) override {}
    void STDMETHODCALLTYPE ReleaseFuncDesc(FUNCDESC*) override {}
    void STDMETHODCALLTYPE ReleaseVarDesc(VARDESC*) override {}

private:
    Type& type();
    const Library& library();
    CTypeLib* m_owner;
    UINT m_index;
};

// The library and its type informations share one reference count.
class CTypeLib final : public ITypeLib {
public:
    explicit CTypeLib(std::unique_ptr<Library> lib) : m_lib(std::move(lib)) {
        for (UINT i = 0; i < m_lib->types.size(); ++i) m_infos.push_back(std::make_unique<CTypeInfo>(this, i));
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ITypeLib)) {
            *ppv = static_cast<ITypeLib*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    UINT STDMETHODCALLTYPE GetTypeInfoCount() override { return static_cast<UINT>(m_infos.size()); }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, ITypeInfo** out) override {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        if (index >= m_infos.size()) return TYPE_E_ELEMENTNOTFOUND;
        *out = m_infos[index].get();
        AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoType(UINT index, TYPEKIND* kind) override {
        if (!kind) return E_INVALIDARG;
        if (index >= m_infos.size()) return TYPE_E_ELEMENTNOTFOUND;
        *kind = m_lib->types[index].attr.typekind;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** out) override {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        for (UINT i = 0; i < m_infos.size(); ++i) {
            const Type& t = m_lib->types[i];
            if (t.attr.typekind != TKIND_ENUM && IsEqualGUID(t.attr.guid, guid)) return GetTypeInfo(i, out);
        }
        return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT STDMETHODCALLTYPE GetLibAttr(TLIBATTR** out) override {
        if (!out) return E_INVALIDARG;
        *out = &m_lib->attr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDocumentation(INT index, BSTR* name, BSTR* doc, DWORD* context, BSTR* file) override {
        if (index == -1) {
            return Document(m_lib->name, m_lib->help, m_lib->helpContext, m_lib->helpFile, name, doc, context, file)
                       ? S_OK
                       : E_OUTOFMEMORY;
        }
        if (index < 0 || static_cast<size_t>(index) >= m_infos.size()) return TYPE_E_ELEMENTNOTFOUND;
        return m_infos[static_cast<size_t>(index)]->GetDocumentation(MEMBERID_NIL, name, doc, context, file);
    }
    void STDMETHODCALLTYPE ReleaseTLibAttr(TLIBATTR*) override {}

    Library& lib() { return *m_lib; }
    CTypeInfo* info(UINT index) { return m_infos[index].get(); }

private:
    ~CTypeLib() = default;
    std::atomic<ULONG> m_refs{1};
    std::unique_ptr<Library> m_lib;
    std::vector<std::unique_ptr<CTypeInfo>> m_infos;
};

ULONG CTypeInfo::AddRef() { return m_owner->AddRef(); }
ULONG CTypeInfo::Release() { return m_owner->Release(); }
Type& CTypeInfo::type() { return m_owner->lib().types[m_index]; }
const Library& CTypeInfo::library() { return m_owner->lib(); }

HRESULT CTypeInfo::GetRefTypeInfo(HREFTYPE ref, ITypeInfo** out) {
    return m_owner->GetTypeInfo(static_cast<UINT>(ref), out);
}

HRESULT CTypeInfo::GetContainingTypeLib(ITypeLib** lib, UINT* index) {
    if (!lib) return E_INVALIDARG;
    *lib = m_owner;
    m_owner->AddRef();
    if (index) *index = m_index;
    return S_OK;
}

std::mutex g_cacheMutex;
std::map<std::string, CTypeLib*>& Cache() {
    static auto* cache = new std::map<std::string, CTypeLib*>();  // lives to process exit
    return *cache;
}

}  // namespace

}  // namespace hvn::tlb

HRESULT LoadTypeLib(LPCOLESTR szFile, ITypeLib** pptlib) {
    if (!szFile || !pptlib) return E_INVALIDARG;
    *pptlib = nullptr;
    try {
        std::string path = hvn::reg::ToUtf8(szFile);
        char resolved[PATH_MAX];
        if (realpath(path.c_str(), resolved)) path = resolved;
        std::lock_guard<std::mutex> guard(hvn::tlb::g_cacheMutex);
        auto& cache = hvn::tlb::Cache();
        auto it = cache.find(path);
        if (it == cache.end()) {
            BYTE* data = nullptr;
            UINT size = 0;
            if (FAILED(PlatformLoadModuleResource(path.c_str(), "TYPELIB", 1, &data, &size))) return TYPE_E_CANTLOADLIBRARY;
            std::string text(reinterpret_cast<const char*>(data), size);
            CoTaskMemFree(data);
            while (!text.empty() && text.back() == '\0') text.pop_back();
            auto lib = hvn::tlb::ParseLibrary(text);
            if (!lib) return TYPE_E_CANTLOADLIBRARY;
            it = cache.emplace(path, new hvn::tlb::CTypeLib(std::move(lib))).first;  // the cache's reference
        }
        it->second->AddRef();
        *pptlib = it->second;
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}
