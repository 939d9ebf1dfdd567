// The four entry points the module exports.
#include "component/class_factory.h"
#include "component/module.h"

#define HVN_EXPORT extern "C" __attribute__((visibility("default")))

HVN_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    return GetKeysClassObject(rclsid, riid, ppv);
}

HVN_EXPORT HRESULT DllCanUnloadNow() { return ModuleLockCount() == 0 ? S_OK : S_FALSE; }

HVN_EXPORT HRESULT DllRegisterServer() { return E_NOTIMPL; }

HVN_EXPORT HRESULT DllUnregisterServer() { return E_NOTIMPL; }
