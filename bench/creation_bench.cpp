// Creating a Keys object by ProgID through the registry, against a class object held by the
// caller, with the module built beside the benchmark registered into a registry file of its own.
#include "bench/bench_registry.h"
#include "bench/bench_support.h"
#include "bench/paired.h"
#include "component/hvnkeys.h"
#include "platform/com_api.h"
#include "platform/linux/registry.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace hvnbench {
namespace {

std::string ModulePath() {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) Fatal("readlink /proc/self/exe");
    self[n] = 0;
    return (std::filesystem::path(self).parent_path().parent_path() / "libhvnKeys.so").string();
}

// Registers the module into a registry file of the fixture directory, once.
void RegisterModule() {
    static bool done = [] {
        const std::string registry = Files().dir + "/registry";
        PlatformSetRegistryPath(registry.c_str());
        void* module = dlopen(ModulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
        auto registerServer = module ? reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer")) : nullptr;
        if (!registerServer || registerServer() != S_OK) Fatal("DllRegisterServer of " + ModulePath());
        return true;
    }();
    (void)done;
}

void ByProgId(int64_t n) {
    RegisterModule();
    for (int64_t i = 0; i < n; ++i) {
        CLSID clsid{};
        IKeys* keys = nullptr;
        Check(CLSIDFromProgID(u"Halvenor.Keys", &clsid), "CLSIDFromProgID");
        Check(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IKeys, reinterpret_cast<void**>(&keys)),
              "CoCreateInstance");
        keys->Release();
    }
}

void ByHeldClassObject(int64_t n) {
    RegisterModule();
    static IClassFactory* factory = [] {
        IClassFactory* f = nullptr;
        Check(CoGetClassObjectFromModule(ModulePath().c_str(), CLSID_Keys, IID_IClassFactory,
                                         reinterpret_cast<void**>(&f)),
              "CoGetClassObjectFromModule");
        return f;
    }();
    for (int64_t i = 0; i < n; ++i) {
        IKeys* keys = nullptr;
        Check(factory->CreateInstance(nullptr, IID_IKeys, reinterpret_cast<void**>(&keys)), "CreateInstance");
        keys->Release();
    }
}

}  // namespace

void RegisterCreationBenchmarks() {
    Paired("CreateObject by ProgID vs a held class object", ByProgId, ByHeldClassObject);
    Single("CreateObject by ProgID", ByProgId, 100e3);
}

}  // namespace hvnbench
