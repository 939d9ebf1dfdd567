/*
 * Asks the registry view of the opposite bitness which module serves a class, and writes or
 * removes a type library entry for this build's bitness alone. Registration and removal build
 * their key path with the same helpers, so removal finds what registration wrote.
 */
#include "platform/windows/registry_views.h"

#include <cwchar>

namespace hvn::win {
namespace {

constexpr const wchar_t* kSysKind = sizeof(void*) == 8 ? L"win64" : L"win32";

// A 32-bit module on a 32-bit system has no other view to ask.
bool HasOtherView() {
    // A 64-bit process runs only on a 64-bit system. For a 32-bit one WOW64 decides, and a failed
    // query counts as no other view.
    if (sizeof(void*) == 8) return true;
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

std::wstring ReadDefault(HKEY key) {
    wchar_t data[MAX_PATH * 2] = {};
    // One character of the zeroed buffer is held back, so a value stored without its terminator
    // still ends. That leaves 519 characters; a longer value fails and reads as empty.
    DWORD size = sizeof data - sizeof(wchar_t), type = 0;
    if (RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return L"";
    return data;
}

std::wstring VersionKey(REFGUID libid, WORD major, WORD minor) {
    wchar_t guid[40] = {};
    StringFromGUID2(libid, guid, 40);
    wchar_t version[32];
    // Both numbers are hex: version 1.10 becomes "1.a".
    std::swprintf(version, 32, L"%x.%x", major, minor);
    return std::wstring(L"TypeLib\\") + guid + L"\\" + version;
}

std::wstring LocaleName(LCID lcid) {
    wchar_t text[16];
    // Hex without prefix or padding: 1033 becomes "409", the neutral locale "0".
    std::swprintf(text, 16, L"%lx", static_cast<unsigned long>(lcid));
    return text;
}

}  // namespace

bool OtherViewServes(const std::wstring& clsid, const std::wstring& modulePath) {
    if (!HasOtherView()) return false;
    const REGSAM other = sizeof(void*) == 8 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
    HKEY key = nullptr;
    const std::wstring path = L"CLSID\\" + clsid + L"\\InprocServer32";
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ | other, &key) != ERROR_SUCCESS) return false;
    const std::wstring module = ReadDefault(key);
    RegCloseKey(key);
    // Where the view is not split, what is there is this module's own entry.
    return !module.empty() && _wcsicmp(module.c_str(), modulePath.c_str()) != 0;
}

HRESULT RegisterTypeLibLocale(ITypeLib* lib, LCID lcid, const std::wstring& path) {
    TLIBATTR* attr = nullptr;
    HRESULT hr = lib->GetLibAttr(&attr);
    if (FAILED(hr)) return hr;
    const std::wstring name = VersionKey(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum) + L"\\" +
                              LocaleName(lcid) + L"\\" + kSysKind;
    // attr is invalid after this call, so the name is built first.
    lib->ReleaseTLibAttr(attr);
    HKEY key = nullptr;
    LONG status = RegCreateKeyExW(HKEY_CLASSES_ROOT, name.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    if (status == ERROR_SUCCESS) {
        // The size is in bytes and counts the terminator: 10 characters give 22 bytes.
        status = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                                static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    return HRESULT_FROM_WIN32(status);
}

void RemoveTypeLibLocale(REFGUID libid, WORD major, WORD minor, LCID lcid) {
    const std::wstring locale = VersionKey(libid, major, minor) + L"\\" + LocaleName(lcid);
    // The inner key goes first, because RegDeleteKeyW refuses a key that has subkeys. Results are
    // ignored, so an absent entry is no error.
    RegDeleteKeyW(HKEY_CLASSES_ROOT, (locale + L"\\" + kSysKind).c_str());
    RegDeleteKeyW(HKEY_CLASSES_ROOT, locale.c_str());  // fails while the other kind's entry is there
}

}  // namespace hvn::win
