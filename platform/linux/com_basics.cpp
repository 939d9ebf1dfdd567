// Task memory, GUID text and loading a class object from a module by path.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "platform/linux/com.h"

namespace {

// Converts GUIDs to and from braced text, wraps the C heap as task memory, and obtains class
// objects from shared libraries. Parsing runs from CLSIDFromString through ReadHex to HexValue,
// and one bad digit fails the whole parse. Loading runs from CoGetClassObjectFromModule to
// LoadModule, which keeps dlopen handles in one mutex-guarded map shared by all threads; the
// module's exported DllGetClassObject then produces the object.
int HexValue(OLECHAR c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Reads `digits` hex digits at text[at]; false on anything else.
bool ReadHex(LPCOLESTR text, size_t at, int digits, uint32_t& out) {
    out = 0;
    for (int k = 0; k < digits; ++k) {
        int v = HexValue(text[at + k]);
        if (v < 0) return false;
        // Each digit shifts the earlier ones up four bits: "1F" gives 1, then (1 << 4) | 15 = 31.
        // Eight digits fill the 32 bits, so `digits` must not exceed 8.
        out = (out << 4) | static_cast<uint32_t>(v);
    }
    return true;
}

// Modules stay loaded for the life of the process; one handle per path.
std::mutex g_modulesLock;
std::map<std::string, void*> g_modules;

void* LoadModule(const char* path) {
    // Held across both the lookup and dlopen, so two threads asking for the same new path open it
    // once.
    std::lock_guard<std::mutex> guard(g_modulesLock);
    auto found = g_modules.find(path);
    if (found != g_modules.end()) return found->second;
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    // A failed load is not remembered, so a later call with the same path tries again.
    if (handle) g_modules.emplace(path, handle);
    return handle;
}

using GetClassObjectFunction = HRESULT (*)(REFCLSID, REFIID, void**);

}  // namespace

extern "C" {

// malloc(0) may return null; asking for one byte keeps null meaning out of memory.
void* CoTaskMemAlloc(size_t cb) { return std::malloc(cb ? cb : 1); }

void CoTaskMemFree(void* pv) { std::free(pv); }

int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
    // 38 visible characters plus the terminator, which the returned count includes.
    constexpr int kUnits = 39;
    if (!lpsz || cchMax < kUnits) return 0;
    char text[kUnits + 1];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", rguid.Data1,
                  rguid.Data2, rguid.Data3, rguid.Data4[0], rguid.Data4[1], rguid.Data4[2], rguid.Data4[3],
                  rguid.Data4[4], rguid.Data4[5], rguid.Data4[6], rguid.Data4[7]);
    for (int k = 0; k < kUnits; ++k) lpsz[k] = static_cast<OLECHAR>(text[k]);
    return kUnits;
}

HRESULT CLSIDFromString(LPCOLESTR lpsz, CLSID* pclsid) {
    if (!pclsid) return E_INVALIDARG;
    if (!lpsz) {
        *pclsid = GUID_NULL;
        return S_OK;
    }
    // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}": check the length first so no read passes the end.
    size_t len = 0;
    while (len <= 38 && lpsz[len]) ++len;
    if (len != 38 || lpsz[0] != u'{' || lpsz[37] != u'}' || lpsz[9] != u'-' || lpsz[14] != u'-' ||
        lpsz[19] != u'-' || lpsz[24] != u'-')
        return CO_E_CLASSSTRING;
    // Filled locally so that a failed parse leaves the caller's CLSID untouched.
    CLSID id{};
    uint32_t v = 0;
    if (!ReadHex(lpsz, 1, 8, v)) return CO_E_CLASSSTRING;
    id.Data1 = v;
    if (!ReadHex(lpsz, 10, 4, v)) return CO_E_CLASSSTRING;
    id.Data2 = static_cast<uint16_t>(v);
    if (!ReadHex(lpsz, 15, 4, v)) return CO_E_CLASSSTRING;
    id.Data3 = static_cast<uint16_t>(v);
    // The first two bytes precede the hyphen at 24 and the other six follow it, hence the jump
    // from 22 to 25.
    constexpr size_t kBytePositions[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int k = 0; k < 8; ++k) {
        if (!ReadHex(lpsz, kBytePositions[k], 2, v)) return CO_E_CLASSSTRING;
        id.Data4[k] = static_cast<uint8_t>(v);
    }
    *pclsid = id;
    return S_OK;
}

HRESULT CoGetClassObjectFromModule(const char* modulePath, REFCLSID rclsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!modulePath) return E_INVALIDARG;
    void* module = LoadModule(modulePath);
    if (!module) return CO_E_DLLNOTFOUND;
    auto getClassObject = reinterpret_cast<GetClassObjectFunction>(dlsym(module, "DllGetClassObject"));
    if (!getClassObject) return CO_E_ERRORINDLL;
    return getClassObject(rclsid, riid, ppv);
}

BOOL DisableThreadLibraryCalls(HMODULE /*hLibModule*/) { return TRUE; }

}  // extern "C"
