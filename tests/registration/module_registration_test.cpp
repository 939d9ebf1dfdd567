// DllRegisterServer and DllUnregisterServer of the real module, and the registration program.
#include <filesystem>
#include <sstream>
#include <tuple>

#include "platform/registrar.h"
#include "platform/linux/resource.h"
#include "platform/linux/typeinfo.h"
#include "tests/registration/registration_support.h"

namespace {

using regtest::Module;
using regtest::RegistryDump;
using regtest::RegistryTest;

// These texts serve both as parts of key names and as expected values, so the comparisons below
// need GuidText to spell an id exactly as the module writes it.
const std::string kClsid = regtest::GuidText(CLSID_Keys);
const std::string kLibid = regtest::GuidText(LIBID_HVNSSHKeyLib);
const std::string kIid = regtest::GuidText(IID_IKeys);
const std::string kClsid2 = regtest::GuidText(CLSID_Keys2);
const std::string kLibid2 = regtest::GuidText(LIBID_HVNSSHKeyLib2);
const std::string kIid2 = regtest::GuidText(IID_IKeys2);

// The class and ProgID part of the registry that Keys has always written.
RegistryDump KeysEntries(const std::string& module) {
    // In a dump each entry maps a full key path to its values. The value named "" is the key's
    // default value, and {} stands for a key that exists without values.
    const std::string c = "CLSID\\" + kClsid;
    return {
        {"CLSID", {}},
        {c, {{"", "Keys Class"}}},
        {c + "\\InprocServer32", {{"", module}, {"ThreadingModel", "Apartment"}}},
        {c + "\\ProgID", {{"", "Halvenor.Keys.1"}}},
        {c + "\\Programmable", {}},
        {c + "\\TypeLib", {{"", kLibid}}},
        {c + "\\VersionIndependentProgID", {{"", "Halvenor.Keys"}}},
        {"Halvenor.Keys", {{"", "Keys Class"}}},
        {"Halvenor.Keys\\CLSID", {{"", kClsid}}},
        {"Halvenor.Keys\\CurVer", {{"", "Halvenor.Keys.1"}}},
        {"Halvenor.Keys.1", {{"", "Keys Class"}}},
        {"Halvenor.Keys.1\\CLSID", {{"", kClsid}}},
    };
}

// What Keys2 writes beside it: its own ProgID and class key, nothing under "Halvenor.Keys".
RegistryDump Keys2Entries(const std::string& module) {
    // VersionIndependentProgID names "Halvenor.Keys", yet that key's CurVer stays at
    // "Halvenor.Keys.1". So the version-independent name leads to Keys, and Keys2 is reached by
    // "Halvenor.Keys.2" or its class id.
    const std::string c = "CLSID\\" + kClsid2;
    return {
        {"CLSID", {}},
        {c, {{"", "Keys2 Class"}}},
        {c + "\\InprocServer32", {{"", module}, {"ThreadingModel", "Apartment"}}},
        {c + "\\ProgID", {{"", "Halvenor.Keys.2"}}},
        {c + "\\Programmable", {}},
        {c + "\\TypeLib", {{"", kLibid2}}},
        {c + "\\VersionIndependentProgID", {{"", "Halvenor.Keys"}}},
        {"Halvenor.Keys.2", {{"", "Keys2 Class"}}},
        {"Halvenor.Keys.2\\CLSID", {{"", kClsid2}}},
    };
}

// The class and ProgID part of the registry, as the module must write it.
RegistryDump ClassEntries(const std::string& module = regtest::ModuleRealPath()) {
    // merge moves over just the keys that are absent here. "CLSID" stands in both sets, and the
    // copy from Keys stays, which is harmless because both are empty.
    RegistryDump all = KeysEntries(module);
    all.merge(Keys2Entries(module));
    return all;
}

// The entries of one class's keys, ProgID and class key.
RegistryDump OnlyUnder(const RegistryDump& dump, const std::vector<std::string>& prefixes) {
    // A key passes when it equals a prefix or continues it after a backslash. With
    // "Halvenor.Keys", the key "Halvenor.Keys\CurVer" passes but "Halvenor.Keys.2" does not, which
    // a plain prefix test would let in. The "CLSID" container passes for any prefix, since
    // KeysEntries lists it too.
    RegistryDump out;
    for (const auto& [key, values] : dump)
        for (const std::string& prefix : prefixes)
            if (key == "CLSID" || key == prefix || key.rfind(prefix + "\\", 0) == 0) out[key] = values;
    return out;
}

// Works on its own copy, so the caller's dump stays whole. The match must be at the start of the
// path: the top-level TypeLib and Interface trees go, while the TypeLib key below a class stays
// and is still compared.
RegistryDump WithoutTypeLibraries(RegistryDump dump) {
    // The header has no increment because erase already returns the next entry. Stepping an erased
    // iterator would be undefined.
    for (auto it = dump.begin(); it != dump.end();)
        it = (it->first.rfind("TypeLib", 0) == 0 || it->first.rfind("Interface", 0) == 0) ? dump.erase(it) : std::next(it);
    return dump;
}

// Whole maps are compared for the classes and the type libraries, so an extra key fails the test
// just as a missing or altered one does.
TEST_F(RegistryTest, RegisterWritesTheClassExactly) {
    ASSERT_EQ(Module().registerServer(), S_OK);
    const RegistryDump classes = WithoutTypeLibraries(regtest::DumpRegistry());
    EXPECT_EQ(classes, ClassEntries());
    // Keys's own part byte for byte as before Keys2 existed, CurVer included.
    EXPECT_EQ(OnlyUnder(classes, {"CLSID\\" + kClsid, "Halvenor.Keys", "Halvenor.Keys.1"}),
              KeysEntries(regtest::ModuleRealPath()));

    const std::string dir = std::filesystem::path(regtest::ModuleRealPath()).parent_path().string();
    const std::string v = "TypeLib\\" + kLibid + "\\1.0";
    const RegistryDump typeLibrary = {
        {"TypeLib", {}},
        {"TypeLib\\" + kLibid, {}},
        {v, {{"", "Halvenor! SSH Key Management Component"}}},
        {v + "\\409", {}},
        {v + "\\409\\linux", {{"", regtest::ModuleRealPath()}}},
        {v + "\\FLAGS", {{"", "0"}}},
        {v + "\\HELPDIR", {{"", dir}}},
    };
    // The second library lives in the same module file, so its path entry is the module path
    // followed by "\2", the form LoadTypeLib takes to pick a library by resource number. HELPDIR
    // is the plain directory for both.
    const std::string v2 = "TypeLib\\" + kLibid2 + "\\1.0";
    const RegistryDump typeLibrary2 = {
        {"TypeLib\\" + kLibid2, {}},
        {v2, {{"", "Halvenor! SSH Key Management Component 2"}}},
        {v2 + "\\409", {}},
        {v2 + "\\409\\linux", {{"", regtest::ModuleRealPath() + "\\2"}}},
        {v2 + "\\FLAGS", {{"", "0"}}},
        {v2 + "\\HELPDIR", {{"", dir}}},
    };
    // merge empties its source as it goes and so cannot take a const map, hence the temporary copy
    // of typeLibrary2.
    RegistryDump libraries = typeLibrary;
    libraries.merge(RegistryDump(typeLibrary2));
    EXPECT_EQ(regtest::DumpRegistry("TypeLib"), libraries);
    // Pairs each interface with its own library, so an IKeys2 entry that pointed at the first
    // library would fail here.
    for (const auto& [iid, name, libid] : {std::tuple{kIid, "IKeys", kLibid}, std::tuple{kIid2, "IKeys2", kLibid2}}) {
        RegistryDump interfaces = regtest::DumpRegistry("Interface\\" + iid);
        // Indexing with [] inserts an empty entry when the key is missing, so a missing
        // registration shows as a failed comparison and not as an exception. The dump is non-const
        // for that reason.
        EXPECT_EQ(interfaces["Interface\\" + iid][""], name);
        EXPECT_EQ(interfaces["Interface\\" + iid + "\\TypeLib"],
                  (std::map<std::string, std::string>{{"", libid}, {"Version", "1.0"}}));
    }
}

TEST_F(RegistryTest, RegisteringTwiceRewritesTheClassKey) {
    ASSERT_EQ(Module().registerServer(), S_OK);
    // Taken before the stray key is added, so it is the state that the second registration has to
    // restore.
    const RegistryDump first = regtest::DumpRegistry();
    HKEY key = nullptr;
    // LocalServer32 is a key the module does not write. It can vanish only if registration clears
    // the class key before filling it; writing over the existing entries would leave it there.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, ("CLSID\\" + kClsid + "\\LocalServer32").c_str(), 0, nullptr, 0,
                              KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(Module().registerServer(), S_OK);
    EXPECT_EQ(regtest::DumpRegistry(), first);
}

TEST_F(RegistryTest, UnregisterLeavesOnlyTheContainers) {
    // Another class's entry under CLSID must survive.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{00000000-0000-0000-0000-000000000001}", 0, nullptr, 0,
                              KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(Module().registerServer(), S_OK);
    ASSERT_EQ(Module().unregisterServer(), S_OK);
    // The shared containers stay even when they are empty, because other classes keep their
    // entries there. The ProgID keys and the class keys of both classes must be gone.
    EXPECT_EQ(regtest::DumpRegistry(), (RegistryDump{{"CLSID", {}},
                                                     {"CLSID\\{00000000-0000-0000-0000-000000000001}", {}},
                                                     {"Interface", {}},
                                                     {"TypeLib", {}}}));
    // Nothing left to remove: the type library step reports it.
    EXPECT_TRUE(FAILED(Module().unregisterServer()));
}

TEST_F(RegistryTest, UnregisterKeepsWhatOthersWroteInTheKeysItWrote) {
    ASSERT_EQ(Module().registerServer(), S_OK);
    // Covers three kinds of foreign data: a subkey beside the module's own, a named value within a
    // ProgID key, and a subkey one level deeper, under a key that the module wrote.
    const char* others = "key Halvenor.Keys\\ShellEx = \"theirs\"\n"
                         "value Halvenor.Keys.1 Owner = \"another program\"\n"
                         "key Halvenor.Keys.1\\CLSID\\Extra\n";
    ASSERT_EQ(RegistrarRunScript(others, nullptr, 0, TRUE), S_OK);
    ASSERT_EQ(Module().unregisterServer(), S_OK);
    // A key that still holds foreign data survives, but without the module's values:
    // "Halvenor.Keys" loses its default "Keys Class", and "Halvenor.Keys.1\CLSID" remains as the
    // bare parent of Extra.
    EXPECT_EQ(WithoutTypeLibraries(regtest::DumpRegistry()), (RegistryDump{
                                                                  {"CLSID", {}},
                                                                  {"Halvenor.Keys", {}},
                                                                  {"Halvenor.Keys\\ShellEx", {{"", "theirs"}}},
                                                                  {"Halvenor.Keys.1", {{"Owner", "another program"}}},
                                                                  {"Halvenor.Keys.1\\CLSID", {}},
                                                                  {"Halvenor.Keys.1\\CLSID\\Extra", {}},
                                                              }));
}

// The module copied into a directory whose name is not UTF-8: its path travels as bytes into the
// class keys, the type library's entry and back out to the loader.
TEST_F(RegistryTest, ModuleInADirectoryNamedWithoutUtf8Registers) {
    // The bytes ff and fe occur in no valid UTF-8 text. A hex escape runs on for as long as hex
    // digits follow, so the characters after each one ("-" and "t") also end it. Keep that in mind
    // when changing the name.
    const std::filesystem::path dir = m_dir.path() / "keys\xff\xfe-\xe9t\xe9";
    std::filesystem::create_directory(dir);
    const std::string module = (dir / "libhvnKeys.so").string();
    std::filesystem::copy_file(HVN_MODULE_PATH, module);
    const regtest::ModuleEntries copy = regtest::LoadModule(module);
    ASSERT_TRUE(copy.registerServer);
    ASSERT_EQ(copy.registerServer(), S_OK);
    // The path is passed explicitly because the default argument describes the built module, not
    // this copy.
    EXPECT_EQ(WithoutTypeLibraries(regtest::DumpRegistry()), ClassEntries(module));
    RegistryDump typeLibrary = regtest::DumpRegistry("TypeLib");
    EXPECT_EQ(typeLibrary["TypeLib\\" + kLibid + "\\1.0\\409\\linux"][""], module);
    EXPECT_EQ(typeLibrary["TypeLib\\" + kLibid + "\\1.0\\HELPDIR"][""], dir.string());
    EXPECT_EQ(typeLibrary["TypeLib\\" + kLibid2 + "\\1.0\\409\\linux"][""], module + "\\2");

    // Late-bound use goes through both paths: the class's module and its type library (Keys2's
    // leading to the first through its base interface).
    for (const CLSID& clsid : {CLSID_Keys, CLSID_Keys2}) {
        // Declared inside the loop, so the object of one class is released before the next is
        // created, and before the module unregisters.
        hvntest::ComPtr<IDispatch> keys;
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                   reinterpret_cast<void**>(keys.put())),
                  S_OK);
        regtest::DispatchCall call;
        regtest::Call(call, keys.get(), "Version", DISPATCH_PROPERTYGET, {});
        ASSERT_EQ(call.hr, S_OK);
        EXPECT_EQ(hvntest::Bstr::FromUnits(call.result.bstrVal).Text(), "1.3.0.16");
    }
    EXPECT_EQ(copy.unregisterServer(), S_OK);
    EXPECT_FALSE(regtest::DumpRegistry().count("Halvenor.Keys"));
    EXPECT_FALSE(regtest::DumpRegistry().count("Halvenor.Keys.2"));
}

// Either library missing: Keys2's failure takes Keys's entries back too, so nothing is left.
class FailedTypeLibraryStep : public RegistryTest, public ::testing::WithParamInterface<int> {};

TEST_P(FailedTypeLibraryStep, TakesTheClassKeysBack) {
    REQUIRE_TOOL("objcopy");
    const std::string module = m_dir.File("libhvnKeys.so");
    // The resource number is the last part of the section name, so parameter 1 gives
    // "hvnres.TYPELIB.1". Renaming it to number 9 keeps the bytes in the file but hides the
    // library from a lookup by its number.
    const std::string section = "hvnres.TYPELIB." + std::to_string(GetParam());
    ASSERT_EQ(hvntest::Run("objcopy --rename-section " + section + "=hvnres.TYPELIB.9 '" + std::string(HVN_MODULE_PATH) +
                           "' '" + module + "'")
                  .status,
              0);
    // An unrelated row written beforehand shows that the rollback removes the module's entries and
    // does not simply empty the registry.
    ASSERT_EQ(RegistrarRunScript("key Before = \"kept\"\n", nullptr, 0, TRUE), S_OK);
    RegistryDump before = regtest::DumpRegistry();
    before["CLSID"] = {};  // the container stays, as unregistration keeps it
    const regtest::ModuleEntries copy = regtest::LoadModule(module);
    ASSERT_TRUE(copy.registerServer);
    EXPECT_EQ(copy.registerServer(), TYPE_E_CANTLOADLIBRARY);
    // Erasing an absent key does nothing, so the same check holds whether or not the failing step
    // got as far as making the containers.
    RegistryDump after = regtest::DumpRegistry();
    after.erase("TypeLib");  // the containers the library step made and emptied
    after.erase("Interface");
    EXPECT_EQ(after, before);
}

// With 1 the first library is missing and with 2 the second. Both must end in the same error and
// the same registry.
INSTANTIATE_TEST_SUITE_P(EitherLibrary, FailedTypeLibraryStep, ::testing::Values(1, 2));

// The second library's base comes from the same module when it carries the first, else from the
// registered first library; with neither, the second library does not load.
TEST_F(RegistryTest, SecondLibraryFindsTheFirstInTheModuleOrTheRegistry) {
    REQUIRE_TOOL("objcopy");
    const std::string module = m_dir.File("libhvnKeys-lib2only.so");
    ASSERT_EQ(hvntest::Run("objcopy --rename-section hvnres.TYPELIB.1=hvnres.TYPELIB.9 '" + std::string(HVN_MODULE_PATH) +
                           "' '" + module + "'")
                  .status,
              0);
    auto load = [](const std::string& path) {
        // Widens byte by byte, one UTF-16 unit for each char, which is correct for ASCII paths. A
        // path with other bytes would need a real conversion.
        std::u16string wide(path.begin(), path.end());
        hvntest::ComPtr<ITypeLib> lib;
        return LoadTypeLib(wide.c_str(), lib.put());
    };
    // The order matters. The first two loads run while nothing is registered, so they show what
    // the file alone can provide. The last repeats the failing load after registration, and the
    // registry entry is all that has changed for it.
    EXPECT_EQ(load(module + "\\2"), TYPE_E_CANTLOADLIBRARY);
    EXPECT_EQ(load(std::string(HVN_MODULE_PATH) + "\\2"), S_OK);
    ASSERT_EQ(Module().registerServer(), S_OK);
    EXPECT_EQ(load(module + "\\2"), S_OK);
}

TEST_F(RegistryTest, ProgIdsLeadToTheClass) {
    CLSID clsid{};
    // Before registration the two directions fail with different codes: an unknown ProgID is a bad
    // class string, an unknown class id is a class not registered.
    EXPECT_EQ(CLSIDFromProgID(u"Halvenor.Keys", &clsid), CO_E_CLASSSTRING);
    LPOLESTR progId = nullptr;
    EXPECT_EQ(ProgIDFromCLSID(CLSID_Keys, &progId), REGDB_E_CLASSNOTREG);

    ASSERT_EQ(Module().registerServer(), S_OK);
    for (const char16_t* name : {u"Halvenor.Keys", u"halvenor.keys", u"Halvenor.Keys.1"}) {
        // Cleared on each pass, so that the id left by the previous name cannot make a failed
        // lookup look right. The lower-case name shows that the lookup ignores case.
        clsid = GUID_NULL;
        EXPECT_EQ(CLSIDFromProgID(name, &clsid), S_OK);
        EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_Keys));
    }
    ASSERT_EQ(ProgIDFromCLSID(CLSID_Keys, &progId), S_OK);
    EXPECT_EQ(std::u16string(progId), u"Halvenor.Keys.1");
    // ProgIDFromCLSID hands over a string that the caller must free with CoTaskMemFree, so it is
    // compared first.
    CoTaskMemFree(progId);

    // CurVer wins over the version-independent key's own CLSID.
    const char* script = "key Halvenor.Keys.2\\CLSID = \"{00000000-0000-0000-0000-0000000000AA}\"\n"
                         "key Halvenor.Keys\\CurVer = \"Halvenor.Keys.2\"\n";
    // "Halvenor.Keys\CLSID" still holds the id of Keys. The script changes where CurVer points and
    // which id is found there, so the two routes now give different answers.
    ASSERT_EQ(RegistrarRunScript(script, nullptr, 0, TRUE), S_OK);
    ASSERT_EQ(CLSIDFromProgID(u"Halvenor.Keys", &clsid), S_OK);
    // Data4[7] is the last byte of the id, the final two hex digits of its text, so 0xAA
    // identifies the id from the script.
    EXPECT_EQ(clsid.Data4[7], 0xAA);
}

TEST_F(RegistryTest, VersionInformationIsReadableFromTheFile) {
    BYTE* data = nullptr;
    UINT size = 0;
    ASSERT_EQ(PlatformLoadModuleResource(HVN_MODULE_PATH, "VERSION", 1, &data, &size), S_OK);
    // The bytes are copied by length, with no terminator assumed, and the buffer can then be freed
    // before the checks.
    std::string text(reinterpret_cast<char*>(data), size);
    CoTaskMemFree(data);
    for (const char* line : {"FileVersion=1.4.3.25\n", "ProductVersion=1.4.3.25\n", "FileVersionString=1, 4, 3, 25\n",
                             "FileDescription=hvnKeys Component\n", "InternalName=hvnKeys Component\n",
                             "ProductName=hvnKeys Component\n", "OriginalFilename=hvnKeys.DLL\n", "OLESelfRegister=\n",
                             "Translation=0409 04B0\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // A readable module without the wanted resource and a file that cannot be opened give
    // different errors, and callers can tell them apart.
    EXPECT_EQ(PlatformLoadModuleResource(HVN_MODULE_PATH, "VERSION", 2, &data, &size),
              HRESULT_FROM_WIN32(1813));
    EXPECT_EQ(PlatformLoadModuleResource("/nonexistent.so", "VERSION", 1, &data, &size), TYPE_E_CANTLOADLIBRARY);
}

// hvnregsvr is built beside the module.
std::string Tool(const std::string& arguments, const std::string& registry) {
    // The assignment in front of the command sets the registry file for that one process. The
    // single quotes keep paths with spaces whole, but a path that itself contains a single quote
    // would break the command.
    const std::string tool = (std::filesystem::path(HVN_MODULE_PATH).parent_path() / "hvnregsvr").string();
    return "HVN_REGISTRY_FILE='" + registry + "' '" + tool + "' " + arguments;
}

// What class Keys registers is what the release before Keys2 registered, row for row: the
// registry file after registration, less Keys2's own keys and the file's write serial, equals the
// committed output of that release (module path and its directory written as BUILD).
TEST_F(RegistryTest, KeysRowsAreThoseOfTheReleaseBeforeKeys2) {
    ASSERT_EQ(hvntest::Run(Tool("-s '" + std::string(HVN_MODULE_PATH) + "'", RegistryFile())).status, 0);
    const std::string module = HVN_MODULE_PATH;
    const std::string dir = std::filesystem::path(module).parent_path().string();
    // The search resumes after the inserted text, so a replacement that contains the searched text
    // is not replaced again and the loop ends.
    auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        return text;
    };
    std::istringstream lines(hvntest::ReadFile(RegistryFile()));
    std::string kept, line;
    bool keys2Key = false;
    const std::string keys2Ids[] = {regtest::GuidText(CLSID_Keys2), regtest::GuidText(IID_IKeys2),
                                    regtest::GuidText(LIBID_HVNSSHKeyLib2)};
    while (std::getline(lines, line)) {
        if (line.rfind("S\t", 0) == 0) continue;
        // The file is read as rows: K starts a key and V is a value of the key above it. A V row
        // inherits the decision made for its key, and a row of another kind clears it.
        keys2Key = keys2Key && line.rfind("V\t", 0) == 0;  // a key's values follow it
        if (line.rfind("K\t", 0) == 0) {
            const std::string key = line.substr(2);
            // This prefix also covers "Halvenor.Keys.2\CLSID". The ids are searched for anywhere
            // in the path, which catches the keys below CLSID, Interface and TypeLib. The test for
            // an empty id is needed because an empty string is found in every key and would drop
            // them all.
            keys2Key = key.rfind("Halvenor.Keys.2", 0) == 0;
            for (const std::string& id : keys2Ids) keys2Key = keys2Key || (!id.empty() && key.find(id) != std::string::npos);
        }
        // For a module at /b/libhvnKeys.so, that path becomes BUILD/libhvnKeys.so and a bare /b,
        // as in HELPDIR, becomes BUILD, so the result does not depend on the build directory.
        if (!keys2Key) kept += replaced(replaced(line, module, "BUILD/libhvnKeys.so"), dir, "BUILD") + "\n";
    }
    // The expected file is found beside this source through __FILE__, so the source tree must be
    // present when the test runs. Row order counts too, since the texts are compared whole.
    const std::string before = std::filesystem::path(__FILE__).parent_path() / "keys_registry_before_keys2.txt";
    EXPECT_EQ(kept, hvntest::ReadFile(before));
}

// The exit status tells how far the program got: 1 without arguments, 3 when the module does not
// load, 4 when it lacks the entry point, 5 when the entry point fails, and 0 on success.
TEST_F(RegistryTest, RegistrationProgramReportsTheEntryPointsStatus) {
    const std::string module = std::string("'") + HVN_MODULE_PATH + "'";
    EXPECT_EQ(hvntest::Run(Tool("-s " + module, RegistryFile())).status, 0);
    // The program ran as a separate process, so this dump sees its work through the registry file
    // that both use.
    EXPECT_EQ(WithoutTypeLibraries(regtest::DumpRegistry()), ClassEntries());
    EXPECT_EQ(hvntest::Run(Tool("-u -s " + module, RegistryFile())).status, 0);
    EXPECT_FALSE(regtest::DumpRegistry().count("Halvenor.Keys"));

    EXPECT_EQ(hvntest::Run(Tool("-s /nonexistent/module.so", RegistryFile())).status, 3);
    // The platform library loads but has no registration entry point.
    const std::string platform = std::filesystem::path(HVN_MODULE_PATH).parent_path() / "libhvnplatform.so";
    EXPECT_EQ(hvntest::Run(Tool("-s '" + platform + "'", RegistryFile())).status, 4);
    // The registry directory cannot be made: registration fails and says so.
    EXPECT_EQ(hvntest::Run(Tool("-s " + module, "/proc/hvn-no-such/registry")).status, 5);
    EXPECT_EQ(hvntest::Run(Tool("", RegistryFile())).status, 1);
}

}  // namespace
