// The registry: HKEY_CLASSES_ROOT kept in one text file. Every change is one atomic replace of
// the file under a file lock, so concurrent writers and a crash mid-write never tear it.
// Strings are UTF-8 (paths on this system are bytes, usually UTF-8).
#pragma once

#include "platform/linux/types.h"

struct HVN_REGKEY;
using HKEY = HVN_REGKEY*;
using REGSAM = DWORD;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u));

constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_OUTOFMEMORY = 14;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_NO_MORE_ITEMS = 259;
constexpr LONG ERROR_BADDB = 1009;
constexpr LONG ERROR_CANTWRITE = 1013;
constexpr LONG ERROR_KEY_DELETED = 1018;

constexpr DWORD REG_SZ = 1;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr HRESULT HRESULT_FROM_WIN32(LONG error) {
    return error <= 0 ? static_cast<HRESULT>(error)
                      : static_cast<HRESULT>((static_cast<uint32_t>(error) & 0xFFFFu) | (7u << 16) | 0x80000000u);
}

extern "C" {
// The registry file: PlatformSetRegistryPath wins, then HVN_REGISTRY_FILE, then the machine-wide
// default. Null restores the default lookup.
HVN_PLATFORM_API void PlatformSetRegistryPath(const char* path);
HVN_PLATFORM_API const char* PlatformRegistryPath();

HVN_PLATFORM_API LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, HKEY* phkResult);
// Creates the key and any missing parents.
HVN_PLATFORM_API LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                                      REGSAM samDesired, void* lpSecurityAttributes, HKEY* phkResult,
                                      DWORD* lpdwDisposition);
HVN_PLATFORM_API LONG RegCloseKey(HKEY hKey);
// Only REG_SZ; cbData counts the terminator.
HVN_PLATFORM_API LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                                     DWORD cbData);
// With lpData null, *lpcbData receives the size needed (terminator included).
HVN_PLATFORM_API LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, DWORD* lpReserved, DWORD* lpType, BYTE* lpData,
                                       DWORD* lpcbData);
HVN_PLATFORM_API LONG RegDeleteValueA(HKEY hKey, LPCSTR lpValueName);
// Fails with ERROR_ACCESS_DENIED while the key has subkeys, as the real call does.
HVN_PLATFORM_API LONG RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey);
// The key (or, with a null subkey, everything below hKey) with all its subkeys.
HVN_PLATFORM_API LONG RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey);
// Subkeys and values in a stable (case-insensitive name) order; the default value has the name "".
HVN_PLATFORM_API LONG RegEnumKeyA(HKEY hKey, DWORD dwIndex, LPSTR lpName, DWORD cchName);
HVN_PLATFORM_API LONG RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, DWORD* lpcchValueName,
                                    DWORD* lpReserved, DWORD* lpType, BYTE* lpData, DWORD* lpcbData);
}
