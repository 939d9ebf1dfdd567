// The registrar's script, in both directions.
#include "platform/registrar.h"
#include "tests/registration/registration_support.h"

namespace {

using regtest::RegistryDump;
using regtest::RegistryTest;

constexpr const char* kScript = R"(
# a comment
keep    Root
replace Root\Class = "Class %NAME%"
key     Root\Class\Server = "%PATH%"
value   Root\Class\Server Model = "Both"
replace Root\Class\Marker
key     Other
)";

HRESULT RunScript(const char* script, const char* path, bool doRegister) {
    const RegistrarReplacement replacements[] = {{"NAME", "One"}, {"PATH", path}};
    return RegistrarRunScript(script, replacements, 2, doRegister ? TRUE : FALSE);
}

TEST_F(RegistryTest, ScriptWritesAndRemovesWhatItMarks) {
    ASSERT_EQ(RunScript(kScript, "/lib/m.so", true), S_OK);
    const RegistryDump expected = {
        {"Other", {}},
        {"Root", {}},
        {"Root\\Class", {{"", "Class One"}}},
        {"Root\\Class\\Marker", {}},
        {"Root\\Class\\Server", {{"", "/lib/m.so"}, {"Model", "Both"}}},
    };
    EXPECT_EQ(regtest::DumpRegistry(), expected);

    // A replaced key loses what others left below it; a kept key keeps its other children.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "Root\\Class\\Stray", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "Root\\Neighbour", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(RunScript(kScript, "/lib/m.so", true), S_OK);
    RegistryDump again = expected;
    again["Root\\Neighbour"] = {};
    EXPECT_EQ(regtest::DumpRegistry(), again);

    ASSERT_EQ(RunScript(kScript, "/lib/m.so", false), S_OK);
    EXPECT_EQ(regtest::DumpRegistry(), (RegistryDump{{"Root", {}}, {"Root\\Neighbour", {}}}));
    EXPECT_EQ(RunScript(kScript, "/lib/m.so", false), S_OK);  // removing what is absent is no error
}

// The replacement is data: quotes, backslashes and percent signs in a path cannot change the
// script.
TEST_F(RegistryTest, ReplacementTextStaysLiteral) {
    const char* path = "/tmp/a \"quoted\" dir\\x/100%/m.so";
    ASSERT_EQ(RunScript("key K = \"%PATH%\"\nkey L = \"50%% off\"\n", path, true), S_OK);
    RegistryDump dump = regtest::DumpRegistry();
    EXPECT_EQ(dump["K"][""], path);
    EXPECT_EQ(dump["L"][""], "50% off");
}

TEST_F(RegistryTest, MalformedScriptsWriteNothing) {
    const char* bad[] = {
        "key Good = \"x\"\nfrobnicate K\n",  // unknown directive after a good line
        "key K = \"unterminated\n",
        "key K = unquoted\n",
        "key K = \"%UNKNOWN%\"\n",
        "key K = \"50% off\"\n",  // a lone percent sign
        "value K = \"no name\"\n",
        "value K Name\n",
        "keep K = \"kept keys take no value\"\n",
        "key\n",
        "key \\\\ = \"empty path\"\n",
        "key K = \"x\" trailing\n",
    };
    for (const char* script : bad) {
        EXPECT_EQ(RunScript(script, "/m.so", true), E_INVALIDARG) << script;
        EXPECT_TRUE(regtest::DumpRegistry().empty()) << script;
    }
}

}  // namespace
