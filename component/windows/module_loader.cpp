// The module as the Windows loader sees it: its path, and pinning it in memory.
#include <string>

#include "component/module.h"

namespace {

// Finds the module by the address of a function inside it, so the file name it was loaded under
// does not matter. The reference count is left alone, so callers must not free the handle; it is
// null on failure.
HMODULE ThisModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ModuleLockCount), &module);
    return module;
}

std::string Utf8(const wchar_t* text, int units) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text, units, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, units, out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace

const char* ModulePath() {
    // Worked out once, on the first call; the static string keeps the returned pointer valid
    // afterwards.
    static const std::string path = [] {
        HMODULE module = ThisModule();
        if (!module) return std::string();
        std::wstring name(MAX_PATH, L'\0');
        for (;;) {
            DWORD n = GetModuleFileNameW(module, name.data(), static_cast<DWORD>(name.size()));
            if (n == 0) return std::string();
            // A truncated path returns the full buffer size, so only a smaller n proves the path
            // whole. The buffer doubles from 260 up to 33280, the first size past the 32768 limit,
            // before giving up.
            if (n < name.size()) return Utf8(name.data(), static_cast<int>(n));
            if (name.size() >= 32768) return std::string();
            name.resize(name.size() * 2);
        }
    }();
    return path.c_str();
}

// The loader already gives the full path.
std::string ModuleFullPath() { return ModulePath(); }

std::string ModuleDirectory(const std::string& path) {
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

OleString ModuleFileNameText(const std::string& path) {
    if (path.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
    if (n <= 0) return {};
    OleString out(static_cast<size_t>(n), 0);
    MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), out.data(), n);
    return out;
}

// The pin flag makes later FreeLibrary calls unable to unload the module, so the handle needs no
// keeping and repeated calls do no harm.
void PinModule() {
    HMODULE pinned = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&ModuleLockCount), &pinned);
}
