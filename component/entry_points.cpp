// The four entry points the module exports.
#include <string>
#include <vector>

#include "component/class_factory.h"
#include "component/module.h"
#include "component/registration_script.h"
#include "platform/module_api.h"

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

HRESULT UnregisterClass(const std::string& path, HRESULT (*script)(const char*, bool), REFGUID libid) {
    HRESULT hr = script(path.c_str(), false);
    if (FAILED(hr)) return hr;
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
        if (FAILED(hr)) UnregisterClass(path, RunKeysRegistrationScript, LIBID_HVNSSHKeyLib);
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
        HRESULT keys2 = UnregisterClass(path, RunKeys2RegistrationScript, LIBID_HVNSSHKeyLib2);
        HRESULT keys = UnregisterClass(path, RunKeysRegistrationScript, LIBID_HVNSSHKeyLib);
        return FAILED(keys2) ? keys2 : keys;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}
