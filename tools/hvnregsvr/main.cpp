// hvnregsvr: registers or unregisters an in-process server module by calling its own entry
// point, as a registration tool does on the Windows platform.
//
//   hvnregsvr [-u] [-s] MODULE
//
// Exit status: 0 success, 1 usage, 3 the module cannot be loaded, 4 it lacks the entry point,
// 5 the entry point failed.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/linux/types.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: hvnregsvr [-u] [-s] MODULE\n  -u  unregister\n  -s  silent\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    bool unregister = false, silent = false;
    const char* module = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-u") == 0 || std::strcmp(argv[i], "/u") == 0) unregister = true;
        else if (std::strcmp(argv[i], "-s") == 0 || std::strcmp(argv[i], "/s") == 0) silent = true;
        else if (argv[i][0] == '-' || module) return Usage();
        else module = argv[i];
    }
    if (!module) return Usage();

    // A path without a slash would make the loader search the library path instead.
    std::string path = std::strchr(module, '/') ? module : std::string("./") + module;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (!silent) std::fprintf(stderr, "hvnregsvr: cannot load %s: %s\n", module, dlerror());
        return 3;
    }
    const char* entryName = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto entry = reinterpret_cast<HRESULT (*)()>(dlsym(handle, entryName));
    if (!entry) {
        if (!silent) std::fprintf(stderr, "hvnregsvr: %s has no entry point %s\n", module, entryName);
        dlclose(handle);
        return 4;
    }
    HRESULT hr = entry();
    // The module stays loaded until exit: its objects and caches may still be referenced.
    if (FAILED(hr)) {
        if (!silent) std::fprintf(stderr, "hvnregsvr: %s in %s failed: 0x%08X\n", entryName, module, static_cast<unsigned>(hr));
        return 5;
    }
    if (!silent) std::printf("%s in %s succeeded.\n", entryName, module);
    return 0;
}
