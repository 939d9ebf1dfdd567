#include "component/module.h"

#include <dlfcn.h>

#include <atomic>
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
