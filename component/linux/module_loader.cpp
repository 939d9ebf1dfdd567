// The module as the dynamic loader sees it: its path, and pinning it in memory.
#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <mutex>
#include <string>

#include "component/module.h"

const char* ModulePath() {
    static const std::string path = [] {
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(&ModuleLockCount), &info) && info.dli_fname) return std::string(info.dli_fname);
        return std::string();
    }();
    return path.c_str();
}

std::string ModuleFullPath() {
    char resolved[PATH_MAX];
    const char* path = ModulePath();
    if (path && *path && realpath(path, resolved)) return resolved;
    return path ? path : "";
}

std::string ModuleDirectory(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Path bytes as the platform's file name text, which keeps bytes that are not UTF-8.
OleString ModuleFileNameText(const std::string& path) {
    if (path.empty()) return {};
    int n = PlatformFileNameToWide(path.data(), static_cast<int>(path.size()), nullptr, 0);
    if (n <= 0) return {};
    OleString out(static_cast<size_t>(n), 0);
    PlatformFileNameToWide(path.data(), static_cast<int>(path.size()), out.data(), n);
    return out;
}

void PinModule() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The handle is never closed: with it and RTLD_NODELETE no dlclose of the host unmaps us.
        const char* path = ModulePath();
        if (*path) dlopen(path, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    });
}
