// Object creation, ProgIDs and task memory.
#pragma once

#include "platform/linux/unknown.h"

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;

extern "C" {
HVN_PLATFORM_API void* CoTaskMemAlloc(size_t cb);
HVN_PLATFORM_API void CoTaskMemFree(void* pv);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"; cchMax must be at least 39. Returns the length with
// the terminator, 0 when the buffer is too small.
HVN_PLATFORM_API int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
HVN_PLATFORM_API HRESULT CLSIDFromString(LPCOLESTR lpsz, CLSID* pclsid);

// The ProgID the registry holds for a class; the caller frees it with CoTaskMemFree.
HVN_PLATFORM_API HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID);
// Follows CurVer from a version-independent ProgID.
HVN_PLATFORM_API HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, CLSID* lpclsid);

HVN_PLATFORM_API HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid,
                                          void** ppv);
}

extern "C" {
// Registration-free creation: loads the module at path (kept loaded for the process) and asks
// its DllGetClassObject for the class object.
HVN_PLATFORM_API HRESULT CoGetClassObjectFromModule(const char* modulePath, REFCLSID rclsid, REFIID riid, void** ppv);
HVN_PLATFORM_API BOOL DisableThreadLibraryCalls(HMODULE hLibModule);
}
