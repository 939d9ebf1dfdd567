#include "component/module.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <string>

namespace {
std::atomic<LONG> g_lockCount{0};
}

void ModuleLock() { ++g_lockCount; }

void ModuleUnlock() { --g_lockCount; }

LONG ModuleLockCount() { return g_lockCount.load(); }

const char* ModulePath() {
    static const std::string path = [] {
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(&ModuleLockCount), &info) && info.dli_fname) return std::string(info.dli_fname);
        return std::string();
    }();
    return path.c_str();
}

void PinModule() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The handle is never closed: with it and RTLD_NODELETE no dlclose of the host unmaps us.
        const char* path = ModulePath();
        if (*path) dlopen(path, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    });
}
