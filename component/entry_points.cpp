// The four entry points the module exports.
#include <string>
#include <vector>

#include "component/class_factory.h"
#include "component/module.h"
#include "component/registration_script.h"
#include "platform/module_api.h"

namespace {

HRESULT RegisterKeysTypeLibrary(const std::string& path) {
    OleString widePath = ModuleFileNameText(path), helpDir = ModuleFileNameText(ModuleDirectory(path));
    if (widePath.empty()) return SELFREG_E_TYPELIB;
    ITypeLib* lib = nullptr;
    HRESULT hr = LoadTypeLib(widePath.data(), &lib);
    if (FAILED(hr)) return hr;
    hr = RegisterTypeLib(lib, widePath.data(), helpDir.data());
    lib->Release();
    return hr;
}

}  // namespace

HVN_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    return GetKeysClassObject(rclsid, riid, ppv);
}

HVN_EXPORT HRESULT DllCanUnloadNow() { return ModuleLockCount() == 0 ? S_OK : S_FALSE; }

HVN_EXPORT HRESULT DllRegisterServer() {
    try {
        std::string path = ModuleFullPath();
        if (path.empty()) return SELFREG_E_CLASS;
        HRESULT hr = RunKeysRegistrationScript(path.c_str(), true);
        if (FAILED(hr)) return hr;
        hr = RegisterKeysTypeLibrary(path);
        // No class keys are left behind that lead to a type library nobody registered.
        if (FAILED(hr)) RunKeysRegistrationScript(path.c_str(), false);
        return hr;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HVN_EXPORT HRESULT DllUnregisterServer() {
    try {
        std::string path = ModuleFullPath();
        HRESULT hr = RunKeysRegistrationScript(path.c_str(), false);
        if (FAILED(hr)) return hr;
        return UnRegisterTypeLib(LIBID_HVNSSHKeyLib, 1, 0, 1033, kModuleSysKind);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}
