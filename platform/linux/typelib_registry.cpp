// Registration of type libraries and loading them through the registry.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/linux/registry_store.h"
#include "platform/linux/typeinfo.h"

namespace {

using hvn::reg::Node;

// Defined in this file because the functions below return it for any registry failure other than a
// missing library.
constexpr HRESULT TYPE_E_REGISTRYACCESS = static_cast<HRESULT>(0x8002801Cu);
constexpr LCID kSystemLocale = 0x409;

// Writes lowercase hex without padding or prefix, so 0x409 becomes "409" and 0 becomes "0". Key
// names for versions and locales are built from this text, so writing and lookup must both go
// through it. The buffer holds the eight digits of a 32-bit value with room to spare.
std::string Hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

// Version keys are hexadecimal on both sides of the dot: major 1, minor 10 gives "1.a", not
// "1.10".
std::string VersionText(WORD major, WORD minor) { return Hex(major) + "." + Hex(minor); }

// Gives the name of the platform subkey below a locale key. A value outside the enumeration yields
// null, which callers taking a caller-supplied kind must check before building a key.
const char* SysKindName(SYSKIND kind) {
    switch (kind) {
    case SYS_WIN16: return "win16";
    case SYS_WIN32: return "win32";
    case SYS_MAC: return "mac";
    case SYS_WIN64: return "win64";
    case SYS_LINUX: return "linux";
    }
    return nullptr;
}

// Reads a version key name back into numbers, so "1.a" gives 1 and 10. Both sides of the dot must
// be present and be consumed whole: "1.", ".5", "1.2.3" and a name without a dot are refused. On
// false the outputs may already have been changed.
bool ParseHexVersion(const std::string& text, unsigned& major, unsigned& minor) {
    size_t dot = text.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 >= text.size()) return false;
    const std::string first = text.substr(0, dot), second = text.substr(dot + 1);
    char* end = nullptr;
    major = static_cast<unsigned>(std::strtoul(first.c_str(), &end, 16));
    if (*end) return false;
    minor = static_cast<unsigned>(std::strtoul(second.c_str(), &end, 16));
    return *end == '\0';
}

// The file of a registered library: the highest minor version at or above the one asked for,
// then the locale, its primary language, neutral, and the system's.
HRESULT FindPath(REFGUID guid, WORD major, WORD minor, LCID lcid, std::string& path) {
    // The nodes are used only inside the callback, so the path is copied out to the caller's
    // string before returning.
    LONG status = hvn::reg::Read([&](const Node& root) {
        const Node* lib = hvn::reg::Find(root, "TypeLib\\" + hvn::reg::GuidText(guid));
        if (!lib) return ERROR_FILE_NOT_FOUND;
        const Node* version = nullptr;
        unsigned best = 0;
        for (const auto& [folded, child] : lib->children) {
            unsigned a = 0, b = 0;
            // The major version must match exactly, while a higher minor counts as compatible.
            // With 1.2, 1.a and 2.0 registered, a request for 1.1 picks 1.a, because minors are
            // compared as numbers (10 against 2) and not as text.
            if (ParseHexVersion(child->name, a, b) && a == major && b >= minor && (!version || b > best)) {
                version = child.get();
                best = b;
            }
        }
        if (!version) return ERROR_FILE_NOT_FOUND;
        // The two default locale constants are placeholders and not key names, so they are
        // replaced before the list of tries is built.
        if (lcid == LOCALE_USER_DEFAULT || lcid == LOCALE_SYSTEM_DEFAULT) lcid = kSystemLocale;
        // Masking with 0x3FF keeps the primary language and drops the sublanguage: 0x80a becomes
        // 0xa, so the keys tried are "80a", "a", "0", "409" and "9". The first one with a file
        // wins, and duplicates in the list only repeat a lookup.
        const LCID tries[] = {lcid, lcid & 0x3FF, 0, kSystemLocale, kSystemLocale & 0x3FF};
        for (LCID l : tries) {
            const Node* locale = hvn::reg::Find(*version, Hex(l) + "\\" + SysKindName(SYS_LINUX));
            const std::string* file = locale ? hvn::reg::GetValue(*locale, "") : nullptr;
            // An empty path counts as not registered for this locale, and the search moves on to
            // the next one.
            if (file && !file->empty()) {
                path = *file;
                return ERROR_SUCCESS;
            }
        }
        return ERROR_FILE_NOT_FOUND;
    });
    // A missing library, version or locale all end in the same error, which keeps "not registered"
    // apart from a store that could not be read.
    if (status == ERROR_FILE_NOT_FOUND) return TYPE_E_LIBNOTREGISTERED;
    return status == ERROR_SUCCESS ? S_OK : TYPE_E_REGISTRYACCESS;
}

}  // namespace

// Looks the path up without opening the file. On success the caller owns the returned string and
// frees it with SysFreeString.
HRESULT QueryPathOfRegTypeLib(REFGUID guid, USHORT wMaj, USHORT wMin, LCID lcid, BSTR* lpbstrPathName) {
    if (!lpbstrPathName) return E_INVALIDARG;
    std::string path;
    HRESULT hr = FindPath(guid, wMaj, wMin, lcid, path);
    if (FAILED(hr)) return hr;
    std::u16string units = hvn::reg::ToUtf16(path);
    *lpbstrPathName = SysAllocStringLen(units.data(), static_cast<UINT>(units.size()));
    return *lpbstrPathName ? S_OK : E_OUTOFMEMORY;
}

// Resolves the path with the same rules as QueryPathOfRegTypeLib and hands it to LoadTypeLib,
// whose result is returned as it is. The output is cleared first, so a failed lookup leaves null
// there.
HRESULT LoadRegTypeLib(REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID lcid, ITypeLib** pptlib) {
    if (!pptlib) return E_INVALIDARG;
    *pptlib = nullptr;
    std::string path;
    HRESULT hr = FindPath(rguid, wVerMajor, wVerMinor, lcid, path);
    if (FAILED(hr)) return hr;
    std::u16string units = hvn::reg::ToUtf16(path);
    return LoadTypeLib(units.c_str(), pptlib);
}

HRESULT RegisterTypeLib(ITypeLib* ptlib, LPCOLESTR szFullPath, LPCOLESTR szHelpDir) {
    if (!ptlib || !szFullPath) return E_INVALIDARG;
    TLIBATTR* attr = nullptr;
    HRESULT hr = ptlib->GetLibAttr(&attr);
    if (FAILED(hr)) return hr;
    // The attributes are copied because the pointer must be given back to the library, while the
    // values are needed until the end of the function.
    const TLIBATTR libAttr = *attr;
    ptlib->ReleaseTLibAttr(attr);
    BSTR name = nullptr, doc = nullptr;
    hr = ptlib->GetDocumentation(-1, &name, &doc, nullptr, nullptr);
    if (FAILED(hr)) return hr;
    // The description serves as the title, and a missing or empty one falls back to the library's
    // name.
    std::string title = hvn::reg::ToUtf8(doc && *doc ? doc : name);
    SysFreeString(name);
    SysFreeString(doc);

    std::string path = hvn::reg::ToUtf8(szFullPath);
    // Without a help directory, the one holding the library file is recorded.
    std::string helpDir = szHelpDir ? hvn::reg::ToUtf8(szHelpDir) : std::filesystem::path(path).parent_path().string();
    std::string libText = hvn::reg::GuidText(libAttr.guid);
    std::string version = VersionText(libAttr.wMajorVerNum, libAttr.wMinorVerNum);

    // The automation interfaces the library describes get their Interface keys.
    struct InterfaceEntry {
        std::string iid, name;
    };
    std::vector<InterfaceEntry> interfaces;
    // The interfaces are collected before the registry update starts, so the update itself only
    // writes keys. A type whose information can't be obtained is skipped and doesn't stop the
    // registration.
    for (UINT i = 0; i < ptlib->GetTypeInfoCount(); ++i) {
        ITypeInfo* info = nullptr;
        if (FAILED(ptlib->GetTypeInfo(i, &info))) continue;
        TYPEATTR* typeAttr = nullptr;
        if (SUCCEEDED(info->GetTypeAttr(&typeAttr))) {
            if ((typeAttr->typekind == TKIND_INTERFACE || typeAttr->typekind == TKIND_DISPATCH) &&
                (typeAttr->wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION))) {
                BSTR typeName = nullptr;
                info->GetDocumentation(MEMBERID_NIL, &typeName, nullptr, nullptr, nullptr);
                interfaces.push_back({hvn::reg::GuidText(typeAttr->guid), hvn::reg::ToUtf8(typeName)});
                SysFreeString(typeName);
            }
            info->ReleaseTypeAttr(typeAttr);
        }
        info->Release();
    }

    // The resulting layout is TypeLib\{guid}\1.0\409\linux, with the path as the default value of
    // the last key. FLAGS and HELPDIR sit beside the locale keys, which is why UnRegisterTypeLib
    // has to tell them apart.
    LONG status = hvn::reg::Update([&](Node& root) {
        std::string base = "TypeLib\\" + libText + "\\" + version;
        hvn::reg::SetValue(*hvn::reg::Create(root, base), "", title);
        hvn::reg::SetValue(*hvn::reg::Create(root, base + "\\FLAGS"), "", "0");
        hvn::reg::SetValue(*hvn::reg::Create(root, base + "\\HELPDIR"), "", helpDir);
        hvn::reg::SetValue(*hvn::reg::Create(root, base + "\\" + Hex(libAttr.lcid) + "\\" + SysKindName(SYS_LINUX)), "", path);
        for (const InterfaceEntry& entry : interfaces) {
            std::string key = "Interface\\" + entry.iid;
            hvn::reg::SetValue(*hvn::reg::Create(root, key), "", entry.name);
            // The standard automation marshaler, as for every dual interface.
            hvn::reg::SetValue(*hvn::reg::Create(root, key + "\\ProxyStubClsid32"), "", "{00020424-0000-0000-C000-000000000046}");
            // This link back to the library and version is what UnRegisterTypeLib uses to find the
            // interfaces that belong to it.
            Node* typeLib = hvn::reg::Create(root, key + "\\TypeLib");
            hvn::reg::SetValue(*typeLib, "", libText);
            hvn::reg::SetValue(*typeLib, "Version", version);
        }
        return ERROR_SUCCESS;
    });
    return status == ERROR_SUCCESS ? S_OK : TYPE_E_REGISTRYACCESS;
}

// Removes one platform entry, then works upwards and deletes each parent only when nothing else
// needs it. Here the version and locale must name the registered keys exactly, without the
// fallbacks that FindPath applies.
HRESULT UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid, SYSKIND syskind) {
    const char* sys = SysKindName(syskind);
    if (!sys) return E_INVALIDARG;
    std::string libText = hvn::reg::GuidText(libID);
    std::string version = VersionText(wVerMajor, wVerMinor);
    LONG status = hvn::reg::Update([&](Node& root) {
        std::string libKey = "TypeLib\\" + libText;
        std::string versionKey = libKey + "\\" + version;
        std::string localeKey = versionKey + "\\" + Hex(lcid);
        if (!hvn::reg::Remove(root, localeKey + "\\" + sys)) return ERROR_FILE_NOT_FOUND;
        Node* locale = hvn::reg::Find(root, localeKey);
        // Another platform registered under the same locale keeps the locale key alive.
        if (locale && locale->children.empty()) hvn::reg::Remove(root, localeKey);
        // The version goes once no locale of it remains registered.
        Node* versionNode = hvn::reg::Find(root, versionKey);
        bool otherLocales = false;
        for (const auto& [folded, child] : versionNode->children)
            otherLocales = otherLocales || (folded != "flags" && folded != "helpdir");
        // With locales 409 and 0 registered, removing 409 stops here, and the version and its
        // interfaces stay usable through 0.
        if (otherLocales) return ERROR_SUCCESS;
        hvn::reg::Remove(root, versionKey);
        Node* libNode = hvn::reg::Find(root, libKey);
        if (libNode && libNode->children.empty()) hvn::reg::Remove(root, libKey);
        if (Node* interfaces = hvn::reg::Find(root, "Interface")) {
            // Matching keys are gathered first and erased afterwards, since erasing an entry while
            // the loop stands on it would invalidate the iteration.
            std::vector<std::string> owned;
            for (const auto& [folded, child] : interfaces->children) {
                const Node* typeLib = hvn::reg::Find(*child, "TypeLib");
                const std::string* id = typeLib ? hvn::reg::GetValue(*typeLib, "") : nullptr;
                const std::string* ver = typeLib ? hvn::reg::GetValue(*typeLib, "Version") : nullptr;
                // Both the library id and the version must match, so an interface since registered
                // by version 2.0 survives the removal of 1.0. The ids are compared in folded form,
                // the versions as exact text.
                if (id && ver && hvn::reg::Fold(*id) == hvn::reg::Fold(libText) && *ver == version) owned.push_back(folded);
            }
            for (const std::string& key : owned) interfaces->children.erase(key);
        }
        return ERROR_SUCCESS;
    });
    if (status == ERROR_FILE_NOT_FOUND) return TYPE_E_REGISTRYACCESS;
    return status == ERROR_SUCCESS ? S_OK : TYPE_E_REGISTRYACCESS;
}
