// hvnkeys: the command-line client of the component.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "component/hvnkeys.h"
#include "platform/codepage.h"
#include "platform/com.h"

namespace {

std::string ModuleBesideTool() {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "libhvnKeys.so";
    self[n] = 0;
    std::string dir(self);
    dir.erase(dir.find_last_of('/') + 1);
    return dir + "libhvnKeys.so";
}

std::string Narrow(BSTR s) {
    int n = WideCharToMultiByte(CP_ACP, 0, s, static_cast<int>(SysStringLen(s)), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, s, static_cast<int>(SysStringLen(s)), out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace

int main() {
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObjectFromModule(ModuleBesideTool().c_str(), CLSID_Keys, IID_IClassFactory,
                                            reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) {
        std::fprintf(stderr, "hvnkeys: cannot load the component (0x%08x)\n", static_cast<unsigned>(hr));
        return 1;
    }
    IKeys* keys = nullptr;
    hr = factory->CreateInstance(nullptr, IID_IKeys, reinterpret_cast<void**>(&keys));
    factory->Release();
    if (FAILED(hr)) return 1;
    BSTR version = nullptr;
    keys->get_Version(&version);
    std::printf("Version %s\n", Narrow(version).c_str());
    SysFreeString(version);
    VARIANT bits;
    VariantInit(&bits);
    if (FAILED(keys->Generate(RSAkey, bits))) return 1;
    SHORT count = 0;
    keys->get_BitCount(RSAkey, &count);
    std::printf("BitCount %d\n", count);
    keys->Release();
    return 0;
}
