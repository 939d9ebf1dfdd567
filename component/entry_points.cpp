// The four entry points the module exports.
#include <string>
#include <vector>

#include "component/class_factory.h"
#include "component/module.h"
#include "component/registration_script.h"
#include "platform/module_api.h"
#if defined(_WIN32)
#include "platform/windows/registry_views.h"
#endif

namespace {

// Resource TYPELIB 1 is named by the module's path, any other as "path\N", as the type library
// calls on Windows take it.
std::string TypeLibraryPath(const std::string& modulePath, int resource) {
    return resource == 1 ? modulePath : modulePath + "\\" + std::to_string(resource);
}

HRESULT RegisterTypeLibraryResource(const std::string& path, int resource) {
    OleString widePath = ModuleFileNameText(TypeLibraryPath(path, resource)),
              helpDir = ModuleFileNameText(ModuleDirectory(path));
    if (widePath.empty()) return SELFREG_E_TYPELIB;
    ITypeLib* lib = nullptr;
    HRESULT hr = LoadTypeLib(widePath.data(), &lib);
    if (FAILED(hr)) return hr;
    hr = RegisterTypeLib(lib, widePath.data(), helpDir.data());
#if defined(_WIN32)
    // The typelib marshaller looks the library up under the neutral locale: without this entry
    // the interface cannot cross apartments. The 1033 entry stays as it always was.
    if (SUCCEEDED(hr)) hr = hvn::win::RegisterTypeLibLocale(lib, LOCALE_NEUTRAL, widePath.data());
#endif
    lib->Release();
    return hr;
}

// One class: its script, then its type library. No class keys are left behind that lead to a
// type library nobody registered.
HRESULT RegisterClass(const std::string& path, HRESULT (*script)(const char*, bool), int typeLibrary) {
    HRESULT hr = script(path.c_str(), true);
    if (FAILED(hr)) return hr;
    hr = RegisterTypeLibraryResource(path, typeLibrary);
    if (FAILED(hr)) script(path.c_str(), false);
    return hr;
}

HRESULT UnregisterClass(const std::string& path, HRESULT (*script)(const char*, bool), REFCLSID clsid,
                        REFGUID libid) {
#if defined(_WIN32)
    // The type library's keys and the interfaces under it are shared by both views: while the
    // module of the other bitness still serves the class, only this system kind's entries go.
    wchar_t clsidText[40] = {};
    StringFromGUID2(clsid, clsidText, 40);
    const bool otherServes = hvn::win::OtherViewServes(clsidText, ModuleFileNameText(path).data());
#else
    (void)clsid;
#endif
    HRESULT hr = script(path.c_str(), false);
    if (FAILED(hr)) return hr;
#if defined(_WIN32)
    hvn::win::RemoveTypeLibLocale(libid, 1, 0, LOCALE_NEUTRAL);
    if (otherServes) {
        hvn::win::RemoveTypeLibLocale(libid, 1, 0, 1033);
        return S_OK;
    }
#endif
    return UnRegisterTypeLib(libid, 1, 0, 1033, kModuleSysKind);
}

}  // namespace

HVN_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    return GetKeysClassObject(rclsid, riid, ppv);
}

HVN_EXPORT HRESULT DllCanUnloadNow() { return ModuleLockCount() == 0 ? S_OK : S_FALSE; }

// Keys first, exactly as it always registered; then Keys2, whose type library refers to Keys's.
// When Keys2 fails, Keys's entries are taken back too, so a failed registration leaves nothing.
HVN_EXPORT HRESULT DllRegisterServer() {
    try {
        std::string path = ModuleFullPath();
        if (path.empty()) return SELFREG_E_CLASS;
        HRESULT hr = RegisterClass(path, RunKeysRegistrationScript, 1);
        if (FAILED(hr)) return hr;
        hr = RegisterClass(path, RunKeys2RegistrationScript, 2);
        if (FAILED(hr)) UnregisterClass(path, RunKeysRegistrationScript, CLSID_Keys, LIBID_HVNSSHKeyLib);
        return hr;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

// Each class removes what it wrote, whether or not the other's removal succeeds; the first
// failure is the answer.
HVN_EXPORT HRESULT DllUnregisterServer() {
    try {
        std::string path = ModuleFullPath();
        HRESULT keys2 = UnregisterClass(path, RunKeys2RegistrationScript, CLSID_Keys2, LIBID_HVNSSHKeyLib2);
        HRESULT keys = UnregisterClass(path, RunKeysRegistrationScript, CLSID_Keys, LIBID_HVNSSHKeyLib);
        return FAILED(keys2) ? keys2 : keys;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}
