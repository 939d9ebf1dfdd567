// Helpers of the registration tests: the real module's entry points, a registry file of the
// test's own, a registry dump and late-bound calls by name.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/linux/com.h"
#include "platform/linux/registry.h"
#include "tests/support/test_support.h"

namespace regtest {

struct ModuleEntries {
    void* handle = nullptr;
    PFN_DllGetClassObject getClassObject = nullptr;
    PFN_DllCanUnloadNow canUnloadNow = nullptr;
    PFN_DllRegisterServer registerServer = nullptr;
    PFN_DllUnregisterServer unregisterServer = nullptr;
};
// The module built beside the tests, loaded once (path as given, so its registered path is
// the real path of that file).
const ModuleEntries& Module();
ModuleEntries LoadModule(const std::string& path);
std::string ModuleRealPath();

// Key path -> (value name -> data); "" is the default value. Keys without values appear with
// an empty map.
using RegistryDump = std::map<std::string, std::map<std::string, std::string>>;
RegistryDump DumpRegistry(const std::string& below = "");

std::string GuidText(REFGUID guid);

// Each test gets an empty registry file of its own.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string RegistryFile() const { return m_dir.File("registry"); }
    hvntest::TempDir m_dir;
};

// A late-bound call: arguments in declaration order (reversed into DISPPARAMS here).
struct DispatchCall {
    HRESULT hr = E_FAIL;
    VARIANT result;
    EXCEPINFO excep{};
    UINT argErr = ~0u;
    DispatchCall() { VariantInit(&result); }
    ~DispatchCall();
    DispatchCall(const DispatchCall&) = delete;
    DispatchCall& operator=(const DispatchCall&) = delete;
    std::string Description() const;
    std::string Source() const;
};
DISPID IdOf(IDispatch* object, const char* name);
void Call(DispatchCall& call, IDispatch* object, const char* name, WORD flags, std::vector<VARIANT> args,
          bool namedPut = false);

}  // namespace regtest
