// Key material never left behind: outputs cut off by a signal, interrupted generation, and a
// converted key that keeps its passphrase.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/tool/tool_harness.h"

namespace tooltest {
namespace {

std::vector<std::string> Entries(const hvntest::TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    return names;
}

TEST(ToolSecrets, OutputsCutOffOrInterruptedLeaveNoFileAnywhere) {
    REQUIRE_TOOL("python3");
    const PeerKeys& keys = Keys();
    hvntest::TempDir tmp, target;
    const std::string env = "TMPDIR=" + Quote(tmp.path().string());
    const std::string pass = "-P " + Quote(kPassphrase) + " ";
    // The reader goes away at once: the tool dies of SIGPIPE or fails to write.
    for (const char* format : {"pem", "xml"}) {
        for (int i = 0; i < 3; ++i) {
            hvntest::CommandResult r = Shell(env + " " + Quote(HVN_TOOL_PATH) + " convert -f " + format + " " + pass +
                                             Quote(keys.Path("rsa_enc.ppk")) + " </dev/null 2>/dev/null | true");
            EXPECT_EQ(r.status, 0);
        }
        EXPECT_TRUE(Entries(tmp).empty()) << format << ": left in $TMPDIR: " << Entries(tmp).front();
    }
    // Input from a pipe, output to a file: interrupted at the prompt and during generation.
    struct Case {
        const char* what;
        std::string steps, args;
    } cases[] = {
        {"generate at the prompt", R"([{"expect": "empty for no", "send": "\u0003"}])",
         "generate -o " + Quote(target.File("k"))},
        {"generate while generating", R"([{"expect": "Generating", "signal": 2}])",
         "generate -b 16384 -N 'four four' -o " + Quote(target.File("k"))},
        {"generate terminated while generating", R"([{"expect": "Generating", "signal": 15}])",
         "generate -b 16384 -o " + Quote(target.File("k")) + " --new-passphrase-file /dev/null"},
        {"convert at the prompt", R"([{"expect": "passphrase for", "signal": 2}])",
         "convert -o " + Quote(target.File("c")) + " " + Quote(keys.Path("rsa_enc.pem"))},
    };
    for (const Case& c : cases) {
        TerminalRun r = OnTerminal(c.steps, c.args, env);
        EXPECT_EQ(r.verdict.rfind("signal ", 0), 0u) << c.what << ": " << r.verdict << "\n" << r.seen;
        EXPECT_TRUE(Entries(target).empty()) << c.what << ": left beside the target: " << Entries(target).front();
        EXPECT_TRUE(Entries(tmp).empty()) << c.what << ": left in $TMPDIR";
    }
}

TEST(ToolSecrets, ConvertKeepsThePassphraseUnlessToldOtherwise) {
    REQUIRE_TOOL("ssh-keygen");
    const PeerKeys& keys = Keys();
    hvntest::TempDir dir;
    auto opens = [](const std::string& file, const std::string& passphrase) {
        return Shell("ssh-keygen -y -P " + Quote(passphrase) + " -f " + Quote(file) + " >/dev/null 2>&1").status == 0;
    };
    struct Case {
        const char* what;
        std::string source, options, opensWith;
    } cases[] = {
        {"kept from -P", "rsa_enc.ppk", "-P " + Quote(kPassphrase), kPassphrase},
        {"kept from a passphrase file", "rsa.p8", "--passphrase-file " + Quote(keys.Path("pass.txt")), kPassphrase},
        {"replaced by -N", "rsa_enc.pem", "-P " + Quote(kPassphrase) + " -N 'other one'", "other one"},
        {"taken off by -N ''", "rsa_enc.ppk", "-P " + Quote(kPassphrase) + " -N ''", ""},
        {"a clear key given -P stays clear", "rsa.ppk", "-P " + Quote(kPassphrase), ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string out = dir.File("k" + std::to_string(n++));
        ToolRun r = RunTool("convert " + c.options + " -o " + Quote(out) + " " + Quote(keys.Path(c.source)));
        ASSERT_EQ(r.status, 0) << c.what << ": " << r.err;
        EXPECT_TRUE(opens(out, c.opensWith)) << c.what;
        if (!c.opensWith.empty()) {
            EXPECT_FALSE(opens(out, "")) << c.what << ": written in the clear";
        }
    }
}

}  // namespace
}  // namespace tooltest
