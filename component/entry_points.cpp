// The four entry points the module exports.
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "component/class_factory.h"
#include "component/module.h"
#include "component/registration_script.h"
#include "platform/codepage.h"
#include "platform/typeinfo.h"

#define HVN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The registry records the module by its full path, whatever path it was loaded by.
std::string ModuleFullPath() {
    char resolved[PATH_MAX];
    const char* path = ModulePath();
    if (path && *path && realpath(path, resolved)) return resolved;
    return path ? path : "";
}

// Path bytes as the platform's file name text, which keeps bytes that are not UTF-8.
std::u16string Wide(const std::string& path) {
    if (path.empty()) return {};
    int n = PlatformFileNameToWide(path.data(), static_cast<int>(path.size()), nullptr, 0);
    if (n <= 0) return {};
    std::u16string out(static_cast<size_t>(n), u'\0');
    PlatformFileNameToWide(path.data(), static_cast<int>(path.size()), out.data(), n);
    return out;
}

std::string Directory(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

HRESULT RegisterKeysTypeLibrary(const std::string& path) {
    std::u16string widePath = Wide(path), helpDir = Wide(Directory(path));
    if (widePath.empty()) return SELFREG_E_TYPELIB;
    ITypeLib* lib = nullptr;
    HRESULT hr = LoadTypeLib(widePath.c_str(), &lib);
    if (FAILED(hr)) return hr;
    hr = RegisterTypeLib(lib, widePath.c_str(), helpDir.c_str());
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
        return UnRegisterTypeLib(LIBID_HVNSSHKeyLib, 1, 0, 1033, SYS_LINUX);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}
