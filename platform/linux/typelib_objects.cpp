// ITypeLib and ITypeInfo over the in-memory library, and loading a library from a module file.
#include <atomic>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include <unistd.h>

#include "platform/linux/com.h"
#include "platform/linux/registry_store.h"
#include "platform/linux/resource.h"
#include "platform/linux/typelib_model.h"

namespace hvn::tlb {

namespace {

// Serves type libraries stored in module files as COM objects. LoadTypeLib turns a path into a
// cache key and, on a miss, reads the text resource, parses it, links the imported base interfaces
// and wraps the result in a library object that the process-wide cache keeps alive. That object
// owns one type information object per type, and these forward their reference counts to it.
// Member lookups try an interface's own members first and then its imported base. The cache mutex
// is recursive because linking imports calls LoadTypeLib again.
class CTypeLib;

// The length is passed explicitly, so embedded null characters survive. The caller owns the
// string, and Document and GetNames treat null as a failed allocation.
BSTR NewBstr(const std::u16string& s) { return SysAllocStringLen(s.data(), static_cast<UINT>(s.size())); }

// Sets the requested parts of a documentation answer; false when a string cannot be made.
bool Document(const std::u16string& name, const std::u16string& doc, DWORD context, const std::u16string& file,
              BSTR* pName, BSTR* pDoc, DWORD* pContext, BSTR* pFile) {
    // The strings are built in locals and handed out only when all of them exist, so a failure
    // leaves the caller's pointers untouched.
    BSTR n = nullptr, d = nullptr, f = nullptr;
    // A part that was not asked for counts as success. Evaluation stops at the first failure, and
    // strings not reached stay null, which SysFreeString accepts.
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

// A view of one type in the library model. It has no data of its own, so the descriptions it hands
// out point straight into the model and live as long as the library object does.
class CTypeInfo final : public ITypeInfo {
public:
    // The owner is not AddRef'ed: the library owns this object, and a counted back pointer would
    // keep the shared count from ever reaching zero.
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
    // Counted on the library, so holding just a type information keeps the whole library alive.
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
    // Gives the member's name first and then its named parameters, taken from the first function
    // with this memid. Unnamed parameters are left out.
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
        // Constants matter only when no function has claimed the memid.
        for (const Constant& c : type().constants)
            if (found.empty() && c.desc.memid == memid) found.push_back(c.name);
        // Reached only for a memid unknown here, so an own member hides an inherited one with the
        // same memid.
        if (found.empty() && Base()) return Base()->GetNames(memid, names, max, count);
        if (found.empty()) return TYPE_E_ELEMENTNOTFOUND;
        UINT n = 0;
        // Names beyond max are dropped without an error; count reports how many were written, not
        // how many exist.
        for (; n < found.size() && n < max; ++n) {
            names[n] = NewBstr(found[n]);
            if (!names[n]) {
                // Frees the strings already written. The count is still 0 from above, so the
                // caller owns nothing.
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
        // Own members first, then the inherited ones, as a derived interface shadows its base.
        if (!member && Base()) return Base()->GetIDsOfNames(names, count, ids);
        HRESULT hr = S_OK;
        ids[0] = member ? member->desc.memid : DISPID_UNKNOWN;
        // The loop still runs after this, so the remaining ids are set to DISPID_UNKNOWN and not
        // left unwritten.
        if (!member) hr = DISP_E_UNKNOWNNAME;
        for (UINT i = 1; i < count; ++i) {
            ids[i] = DISPID_UNKNOWN;
            // A parameter name may belong to any function of the member (get and put share it).
            for (const Function& f : type().functions) {
                if (!member || f.desc.memid != member->desc.memid || ids[i] != DISPID_UNKNOWN) continue;
                // The id of a parameter is its zero-based position, so the second parameter gets
                // 1. InvokeMember relies on this when it uses the id of a named argument as an
                // index.
                for (size_t p = 0; p < f.paramNames.size(); ++p)
                    if (!f.paramNames[p].empty() && SameName(f.paramNames[p], names[i])) ids[i] = static_cast<DISPID>(p);
            }
            if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
        }
        return hr;
    }
    HRESULT STDMETHODCALLTYPE Invoke(void* instance, MEMBERID memid, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* excepInfo, UINT* argErr) override {
        // DISP_E_MEMBERNOTFOUND comes back only before the function is called, and a failing
        // member is reported as DISP_E_EXCEPTION. Retrying on the base therefore cannot run a
        // member twice.
        HRESULT hr = InvokeMember(library(), type(), instance, memid, flags, params, result, excepInfo, argErr);
        // An inherited member: the base's description of it, over the same function table.
        if (hr == DISP_E_MEMBERNOTFOUND && Base()) return Base()->Invoke(instance, memid, flags, params, result, excepInfo, argErr);
        return hr;
    }
    HRESULT STDMETHODCALLTYPE GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc, DWORD* context,
                                               BSTR* file) override {
        const Type& t = type();
        const std::u16string& helpFile = library().helpFile;
        // Two flags, because a member that exists but whose strings cannot be allocated is
        // E_OUTOFMEMORY, while an unknown one goes on to the base. found also stops later matches
        // from building the strings again.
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
        if (!found && Base()) return Base()->GetDocumentation(memid, name, doc, context, file);
        if (!found) return TYPE_E_ELEMENTNOTFOUND;
        return ok ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE GetRefTypeInfo(HREFTYPE ref, ITypeInfo** out) override;
    HRESULT STDMETHODCALLTYPE GetContainingTypeLib(ITypeLib** lib, UINT* index) override;
    // Nothing to free: the descriptions are parts of the model and go away with the library.
    void STDMETHODCALLTYPE ReleaseTypeAttr(TYPEATTR*) override {}
    void STDMETHODCALLTYPE ReleaseFuncDesc(FUNCDESC*) override {}
    void STDMETHODCALLTYPE ReleaseVarDesc(VARDESC*) override {}

private:
    Type& type();
    const Library& library();
    // The interface this one derives from in an imported library, or null.
    ITypeInfo* Base();
    CTypeLib* m_owner;
    // The position in Library::types as well as in the owner's m_infos, which are kept in the same
    // order.
    UINT m_index;
};

// The library and its type informations share one reference count.
class CTypeLib final : public ITypeLib {
public:
    // Builds one type information per type in the order of m_lib->types. The methods use one index
    // for both lists, so types must not be added, removed or reordered after this.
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
        // This also destroys the type informations, so the last Release made through one of them
        // ends the library and all its siblings.
        if (left == 0) delete this;
        return left;
    }
    UINT STDMETHODCALLTYPE GetTypeInfoCount() override { return static_cast<UINT>(m_infos.size()); }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, ITypeInfo** out) override {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        if (index >= m_infos.size()) return TYPE_E_ELEMENTNOTFOUND;
        *out = m_infos[index].get();
        // Adds to the library's count, which is the count that the returned type information
        // forwards its Release to.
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
            // Enumerations are passed over even when their GUID matches. GetTypeInfo adds the
            // reference for the caller.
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
        // A type documents itself under MEMBERID_NIL, so both routes give the same answer.
        return m_infos[static_cast<size_t>(index)]->GetDocumentation(MEMBERID_NIL, name, doc, context, file);
    }
    void STDMETHODCALLTYPE ReleaseTLibAttr(TLIBATTR*) override {}

    Library& lib() { return *m_lib; }
    CTypeInfo* info(UINT index) { return m_infos[index].get(); }

private:
    // Private, so that outside code has to go through Release. The external pointers are raw, and
    // the reference that LinkImports took for each one is given back here.
    ~CTypeLib() {
        for (ITypeInfo* info : m_lib->external) info->Release();
    }
    // Starts with the creator's reference, which LoadTypeLib leaves to the cache.
    std::atomic<ULONG> m_refs{1};
    std::unique_ptr<Library> m_lib;
    std::vector<std::unique_ptr<CTypeInfo>> m_infos;
};

// This and the next three bodies stand here because they need the complete CTypeLib.
ULONG CTypeInfo::AddRef() { return m_owner->AddRef(); }
ULONG CTypeInfo::Release() { return m_owner->Release(); }
Type& CTypeInfo::type() { return m_owner->lib().types[m_index]; }
const Library& CTypeInfo::library() { return m_owner->lib(); }

// LinkImports puts an imported base at implemented[0], so testing that one entry is enough. The
// pointer is borrowed from the library; callers here use it without releasing it.
ITypeInfo* CTypeInfo::Base() {
    const Type& t = type();
    if (t.attr.typekind != TKIND_INTERFACE || t.implemented.empty() || !(t.implemented[0].ref & kImportedRef))
        return nullptr;
    // Removing the marker bit leaves the position in external: 0x80000002 becomes 2.
    const size_t index = t.implemented[0].ref & ~kImportedRef;
    return index < library().external.size() ? library().external[index] : nullptr;
}

HRESULT CTypeInfo::GetRefTypeInfo(HREFTYPE ref, ITypeInfo** out) {
    // Imported references resolve to another library's type information, so the reference added
    // here counts on that library, not on this one.
    if (ref & kImportedRef) {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        const size_t index = ref & ~kImportedRef;
        if (index >= library().external.size()) return TYPE_E_ELEMENTNOTFOUND;
        *out = library().external[index];
        (*out)->AddRef();
        return S_OK;
    }
    // A reference without the marker bit is a plain index into this library's types. GetTypeInfo
    // checks the range and the out pointer and adds the reference.
    return m_owner->GetTypeInfo(static_cast<UINT>(ref), out);
}

HRESULT CTypeInfo::GetContainingTypeLib(ITypeLib** lib, UINT* index) {
    if (!lib) return E_INVALIDARG;
    *lib = m_owner;
    m_owner->AddRef();
    if (index) *index = m_index;
    return S_OK;
}

// Recursive: loading a library loads the libraries it imports.
std::recursive_mutex g_cacheMutex;
// How many loads are nested on this thread at the moment; LoadTypeLib uses it to break import
// cycles.
thread_local int t_loadDepth = 0;

// Ties the count to a scope, so that early returns and exceptions in LoadTypeLib restore it too.
struct LoadDepth {
    LoadDepth() { ++t_loadDepth; }
    ~LoadDepth() { --t_loadDepth; }
};

// "FILE\N" names resource TYPELIB N of FILE, as on Windows, when no file has the whole name.
void SplitResource(std::string& path, UINT& resource) {
    // Set before the checks, so each early return means resource 1 of the unchanged path.
    resource = 1;
    const size_t slash = path.rfind('\\');
    // The difference is the number of digits plus one, so at most five digits are taken as a
    // resource number. For "a.so\12" the slash is at 4 and the size is 7, and 7 - 4 = 3 passes.
    if (slash == std::string::npos || slash + 1 >= path.size() || path.size() - slash > 6) return;
    for (size_t i = slash + 1; i < path.size(); ++i)
        if (path[i] < '0' || path[i] > '9') return;
    if (access(path.c_str(), F_OK) == 0) return;
    resource = static_cast<UINT>(std::strtoul(path.c_str() + slash + 1, nullptr, 10));
    // Cuts the backslash as well: "a.so\12" ends up as "a.so" with resource 12.
    path.resize(slash);
}

// The reverse of SplitResource. Resource 1 has no suffix, so "a.so" and "a.so\1" share one cache
// entry.
std::string ResourcePath(const std::string& file, UINT resource) {
    return resource == 1 ? file : file + "\\" + std::to_string(resource);
}

// The imported library: one of the same module's others first (a module that carries both
// needs no registration to load either), else the registered one.
ITypeLib* FindImport(const Import& import, const std::string& file, UINT own) {
    for (UINT id = 1; id <= 8; ++id) {
        // The importing library is still being loaded and is not in the cache yet, so asking for
        // it here would start loading it again.
        if (id == own) continue;
        ITypeLib* candidate = nullptr;
        std::u16string name = hvn::reg::ToUtf16(ResourcePath(file, id));
        // Gaps in the numbering are normal; an id without a library is passed over.
        if (FAILED(LoadTypeLib(name.c_str(), &candidate)) || !candidate) continue;
        TLIBATTR* attr = nullptr;
        // The major version must be equal and the minor at least as high: an import of 2.1 accepts
        // 2.3 but neither 2.0 nor 3.1.
        bool same = SUCCEEDED(candidate->GetLibAttr(&attr)) && IsEqualGUID(attr->guid, import.guid) &&
                    attr->wMajorVerNum == import.major && attr->wMinorVerNum >= import.minor;
        // The reference from LoadTypeLib passes to the caller, who must release it; candidates
        // that do not match are released below.
        if (same) return candidate;
        candidate->Release();
    }
    ITypeLib* registered = nullptr;
    if (SUCCEEDED(LoadRegTypeLib(import.guid, import.major, import.minor, import.lcid, &registered))) return registered;
    return nullptr;
}

// Finds an interface by its exact name, with case taken into account, unlike the member lookup by
// SameName in GetIDsOfNames. The caller owns the returned reference.
ITypeInfo* FindInterface(ITypeLib* lib, const std::string& name) {
    for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
        TYPEKIND kind{};
        BSTR text = nullptr;
        if (FAILED(lib->GetTypeInfoType(i, &kind)) || kind != TKIND_INTERFACE ||
            FAILED(lib->GetDocumentation(static_cast<INT>(i), &text, nullptr, nullptr, nullptr)))
            continue;
        const bool match = hvn::reg::ToUtf8(text) == name;
        SysFreeString(text);
        ITypeInfo* info = nullptr;
        if (match && SUCCEEDED(lib->GetTypeInfo(i, &info))) return info;
    }
    return nullptr;
}

// Finds the imported bases and lays out the interfaces derived from them.
bool LinkImports(Library& lib, const std::string& file, UINT own) {
    // Holds one reference per library found, until the end of the function.
    std::vector<ITypeLib*> imported;
    bool ok = true;
    for (const Import& import : lib.imports) {
        ITypeLib* found = FindImport(import, file, own);
        // A single missing import fails the whole link, even when no type derives from it.
        ok = ok && found;
        if (found) imported.push_back(found);
    }
    for (Type& type : lib.types) {
        // After a failure no further types are linked, because LoadTypeLib discards the library.
        if (!ok || type.importedBase.empty()) continue;
        ITypeInfo* base = nullptr;
        // Imports are searched in the order of their declaration, and the first one with an
        // interface of that name wins.
        for (size_t i = 0; i < imported.size() && !base; ++i) base = FindInterface(imported[i], type.importedBase);
        TYPEATTR* attr = nullptr;
        if (!base || FAILED(base->GetTypeAttr(&attr))) {
            if (base) base->Release();
            ok = false;
            continue;
        }
        // Copied out because attr belongs to the base and is given back on the next line.
        const WORD baseSize = attr->cbSizeVft;
        base->ReleaseTypeAttr(attr);
        // Moves the functions behind those of the base, in bytes. With a base table of 56 bytes an
        // offset of 8 becomes 64, which InvokeMember turns into entry 8.
        for (Function& f : type.functions) f.desc.oVft = static_cast<SHORT>(f.desc.oVft + baseSize);
        type.attr.cbSizeVft = static_cast<WORD>(type.attr.cbSizeVft + baseSize);
        // Must run before the push_back below: the size of external at this point is the index
        // that base is about to take.
        type.implemented.insert(type.implemented.begin(),
                                Implemented{type.importedBase, kImportedRef | static_cast<HREFTYPE>(lib.external.size()), 0});
        type.attr.cImplTypes = static_cast<WORD>(type.implemented.size());
        // The reference from FindInterface moves into external; CTypeLib releases it, or
        // LoadTypeLib does when linking fails.
        lib.external.push_back(base);
    }
    // The libraries can be let go, since each linked base shares its library's count and so keeps
    // it alive.
    for (ITypeLib* l : imported) l->Release();
    return ok;
}
// Callers must hold g_cacheMutex. Each entry owns one reference and none is erased, so a cached
// library is not deleted by its users' Release calls.
std::map<std::string, CTypeLib*>& Cache() {
    static auto* cache = new std::map<std::string, CTypeLib*>();  // lives to process exit
    return *cache;
}

}  // namespace

}  // namespace hvn::tlb

// Returns the cached library or loads it, and adds a reference for the caller either way.
// Exceptions are stopped here because the function has a C interface, and each one is reported as
// E_OUTOFMEMORY.
HRESULT LoadTypeLib(LPCOLESTR szFile, ITypeLib** pptlib) {
    if (!szFile || !pptlib) return E_INVALIDARG;
    *pptlib = nullptr;
    try {
        std::string path = hvn::reg::ToUtf8(szFile);
        UINT resource = 1;
        hvn::tlb::SplitResource(path, resource);
        char resolved[PATH_MAX];
        // Links and relative spellings of one file resolve to the same path and so to one cache
        // entry. The resource suffix has to be split off before, as it is not part of the file
        // name. An unresolvable path is used as given.
        if (realpath(path.c_str(), resolved)) path = resolved;
        // Held over the whole load, so two threads that ask for the same file cannot both load it.
        std::lock_guard<std::recursive_mutex> guard(hvn::tlb::g_cacheMutex);
        auto& cache = hvn::tlb::Cache();
        const std::string key = hvn::tlb::ResourcePath(path, resource);
        auto it = cache.find(key);
        if (it == cache.end()) {
            // Libraries that import each other would load without end.
            if (hvn::tlb::t_loadDepth > 4) return TYPE_E_CANTLOADLIBRARY;
            // Counted on a cache miss only. Depths 0 to 4 pass the test above, which allows five
            // nested loads on a thread.
            hvn::tlb::LoadDepth depth;
            BYTE* data = nullptr;
            UINT size = 0;
            if (FAILED(PlatformLoadModuleResource(path.c_str(), "TYPELIB", resource, &data, &size)))
                return TYPE_E_CANTLOADLIBRARY;
            std::string text(reinterpret_cast<const char*>(data), size);
            // The text has its own copy by now, so the buffer can go before parsing.
            CoTaskMemFree(data);
            while (!text.empty() && text.back() == '\0') text.pop_back();
            auto lib = hvn::tlb::ParseLibrary(text);
            if (!lib) return TYPE_E_CANTLOADLIBRARY;
            if (!hvn::tlb::LinkImports(*lib, path, resource)) {
                // Bases linked before the failure still hold their references, and there is no
                // CTypeLib yet whose destructor would release them.
                for (ITypeInfo* info : lib->external) info->Release();
                return TYPE_E_CANTLOADLIBRARY;
            }
            // Stored only after parsing and linking have succeeded, so a failed load leaves no
            // entry and is tried afresh next time.
            it = cache.emplace(key, new hvn::tlb::CTypeLib(std::move(lib))).first;  // the cache's reference
        }
        // The caller's own reference, in addition to the one the cache keeps.
        it->second->AddRef();
        *pptlib = it->second;
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}
