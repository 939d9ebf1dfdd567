/*
 * Loads the built module, keeps the registry in temporary files, and turns registry contents,
 * GUIDs and late-bound calls into plain values that tests can compare. An environment object
 * registered during static initialisation selects a scratch file for the whole run; the fixture
 * then selects its own file for a test and afterwards goes back to the scratch file, whose path it
 * finds in the environment variable. Dumps walk the key tree recursively. A late-bound call first
 * resolves its name to a DISPID, then leaves result and exception strings in a DispatchCall, whose
 * destructor frees them.
 */
#include "tests/registration/registration_support.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>

namespace regtest {

namespace {

// No test may reach the machine-wide registry: point the platform and any child process at a
// scratch file before the first test runs.
class ScratchRegistry : public ::testing::Environment {
public:
    void SetUp() override {
        m_dir = std::make_unique<hvntest::TempDir>();
        std::string file = m_dir->File("scratch-registry");
        // Child processes inherit the variable, and RegistryTest::TearDown reads the path back
        // from it; the call after it switches this process.
        setenv("HVN_REGISTRY_FILE", file.c_str(), 1);
        PlatformSetRegistryPath(file.c_str());
    }

private:
    std::unique_ptr<hvntest::TempDir> m_dir;
};

// The initialiser runs for its side effect. The test framework takes ownership of the environment
// and deletes it.
[[maybe_unused]] ::testing::Environment* const g_scratch = ::testing::AddGlobalTestEnvironment(new ScratchRegistry);

std::string Narrow(BSTR s) {
    std::string out;
    // A null BSTR gives an empty string. Each unit is cut to one char, so only ASCII text comes
    // through unchanged.
    for (UINT i = 0; s && i < SysStringLen(s); ++i) out += static_cast<char>(s[i]);
    return out;
}

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

void Walk(HKEY key, const std::string& path, RegistryDump& out) {
    // Indexing creates the entry at once, so a key without values still appears, with an empty
    // map.
    auto& values = out[path];
    for (DWORD i = 0;; ++i) {
        char name[512];
        // The call overwrites both sizes with the lengths it found, so they are set again for each
        // value.
        DWORD nameLength = sizeof name;
        BYTE data[4096];
        DWORD dataSize = sizeof data;
        if (RegEnumValueA(key, i, name, &nameLength, nullptr, nullptr, data, &dataSize) != ERROR_SUCCESS) break;
        values[name] = reinterpret_cast<const char*>(data);
    }
    for (DWORD i = 0;; ++i) {
        char name[512];
        if (RegEnumKeyA(key, i, name, sizeof name) != ERROR_SUCCESS) break;
        HKEY child = nullptr;
        ASSERT_EQ(RegOpenKeyExA(key, name, 0, KEY_READ, &child), ERROR_SUCCESS);
        // A top-level key gets no leading separator: "" and Root give Root, then Root and Class
        // give Root\Class.
        Walk(child, path.empty() ? name : path + "\\" + name, out);
        RegCloseKey(child);
    }
}

}  // namespace

ModuleEntries LoadModule(const std::string& path) {
    ModuleEntries m;
    m.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(m.handle, nullptr) << dlerror();
    if (!m.handle) return m;
    m.getClassObject = reinterpret_cast<PFN_DllGetClassObject>(dlsym(m.handle, "DllGetClassObject"));
    m.canUnloadNow = reinterpret_cast<PFN_DllCanUnloadNow>(dlsym(m.handle, "DllCanUnloadNow"));
    m.registerServer = reinterpret_cast<PFN_DllRegisterServer>(dlsym(m.handle, "DllRegisterServer"));
    m.unregisterServer = reinterpret_cast<PFN_DllUnregisterServer>(dlsym(m.handle, "DllUnregisterServer"));
    EXPECT_TRUE(m.getClassObject && m.canUnloadNow && m.registerServer && m.unregisterServer);
    return m;
}

const ModuleEntries& Module() {
    // Loaded on the first call and never closed here, so the entry points stay valid for the rest
    // of the process.
    static const ModuleEntries module = LoadModule(HVN_MODULE_PATH);
    return module;
}

std::string ModuleRealPath() {
    char resolved[PATH_MAX];
    return realpath(HVN_MODULE_PATH, resolved) ? resolved : "";
}

RegistryDump DumpRegistry(const std::string& below) {
    RegistryDump out;
    HKEY key = HKEY_CLASSES_ROOT;
    // A key that cannot be opened gives an empty dump, the same as an absent one.
    if (!below.empty() && RegOpenKeyExA(HKEY_CLASSES_ROOT, below.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return out;
    Walk(key, below, out);
    if (key != HKEY_CLASSES_ROOT) RegCloseKey(key);
    // The walk records the root itself under the empty path; without this an empty registry would
    // not give an empty dump.
    if (below.empty()) out.erase("");
    return out;
}

std::string GuidText(REFGUID guid) {
    OLECHAR units[40];
    int n = StringFromGUID2(guid, units, 40);
    // The returned count includes the terminator: 39 for a GUID in braces, of which 38 characters
    // are kept. Zero means failure and gives an empty string.
    return std::string(units, units + (n > 0 ? n - 1 : 0));
}

void RegistryTest::SetUp() { PlatformSetRegistryPath(RegistryFile().c_str()); }

void RegistryTest::TearDown() {
    // Back to the scratch file of the whole run, never the machine-wide default.
    PlatformSetRegistryPath(std::getenv("HVN_REGISTRY_FILE"));
}

DispatchCall::~DispatchCall() {
    VariantClear(&result);
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrHelpFile);
}

std::string DispatchCall::Description() const { return Narrow(excep.bstrDescription); }
std::string DispatchCall::Source() const { return Narrow(excep.bstrSource); }

DISPID IdOf(IDispatch* object, const char* name) {
    std::u16string units = Wide(name);
    LPOLESTR names[] = {units.data()};
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = object->GetIDsOfNames(GUID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    EXPECT_EQ(hr, S_OK) << name;
    return id;
}

void Call(DispatchCall& call, IDispatch* object, const char* name, WORD flags, std::vector<VARIANT> args,
          bool namedPut) {
    // DISPPARAMS holds the arguments last first, so a, b, c is passed as c, b, a.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    // A property put names its new value with this DISPID. Named arguments come first in the
    // array, and after the reversal that is the last one the caller gave.
    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS params{reversed.data(), namedPut ? &putId : nullptr, static_cast<UINT>(reversed.size()),
                      namedPut ? 1u : 0u};
    call.hr = object->Invoke(IdOf(object, name), GUID_NULL, LOCALE_USER_DEFAULT, flags, &params, &call.result,
                             &call.excep, &call.argErr);
}

}  // namespace regtest
