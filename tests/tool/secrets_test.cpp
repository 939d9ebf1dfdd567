// Key material never left behind: outputs cut off by a signal, interrupted generation, and a
// converted key that keeps its passphrase.
#include <gtest/gtest.h>

#include <sys/stat.h>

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
         "generate -t rsa -b 16384 -N 'four four' -o " + Quote(target.File("k"))},
        {"generate terminated while generating", R"([{"expect": "Generating", "signal": 15}])",
         "generate -t rsa -b 16384 -o " + Quote(target.File("k")) + " --new-passphrase-file /dev/null"},
        {"convert at the prompt", R"([{"expect": "passphrase for", "signal": 2, "at": "prompt"}])",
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

namespace tooltest {
namespace {

TEST(ToolSecrets, PassphraseCommandRewritesTheFileInPlaceKeepingItsFormat) {
    REQUIRE_TOOL("ssh-keygen");
    REQUIRE_TOOL("openssl");
    const PeerKeys& keys = Keys();
    hvntest::TempDir dir;
    auto copy = [&](const std::string& from, const std::string& to) {
        EXPECT_EQ(Shell("cp " + Quote(keys.Path(from)) + " " + Quote(dir.File(to))).status, 0);
        return dir.File(to);
    };
    std::string pem = copy("rsa_enc.pem", "id_rsa");
    ToolRun r = RunTool("passphrase -P " + Quote(kPassphrase) + " -N 'brand new' " + Quote(pem));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(hvntest::ReadFile(pem).rfind("-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED", 0), 0u);
    EXPECT_EQ(Shell("ssh-keygen -y -P 'brand new' -f " + Quote(pem) + " >/dev/null 2>&1").status, 0);
    // Taken off, then put on again on a terminal: the old one asked once, the new one twice.
    ASSERT_EQ(RunTool("passphrase -P 'brand new' -N '' " + Quote(pem)).status, 0);
    EXPECT_EQ(Shell("ssh-keygen -y -P '' -f " + Quote(pem) + " >/dev/null 2>&1").status, 0);
    ASSERT_EQ(RunTool("convert -f pkcs8 -N 'four four' --force -o " + Quote(pem) + " " + Quote(pem)).status, 0);
    TerminalRun t = OnTerminal(R"([{"expect": "passphrase for", "send": "four four\n"},)"
                               R"({"expect": "empty for no", "send": "on a terminal\n"},)"
                               R"({"expect": "again", "send": "on a terminal\n"}])",
                               "passphrase " + Quote(pem));
    EXPECT_EQ(t.verdict, "exit 0") << t.seen;
    EXPECT_EQ(hvntest::ReadFile(pem).rfind("-----BEGIN ENCRYPTED PRIVATE KEY-----", 0), 0u) << "format not kept";
    EXPECT_EQ(Shell("openssl pkey -noout -passin pass:'on a terminal' -in " + Quote(pem)).status, 0);
    struct stat st {};
    ASSERT_EQ(stat(pem.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // PuTTY files keep their version and comment; puttygen opens them with the new passphrase.
    REQUIRE_TOOL("puttygen");
    hvntest::WriteFile(dir.File("new.txt"), "putty passphrase\n");
    for (auto [from, version] : {std::pair{"rsa_enc.ppk", "2"}, std::pair{"rsa_v3.ppk", "3"}}) {
        std::string ppk = copy(from, std::string("k") + version + ".ppk");
        std::string comment = FirstLine(hvntest::ReadFile(ppk).substr(hvntest::ReadFile(ppk).find("Comment:")));
        ToolRun changed = RunTool("passphrase -P " + Quote(kPassphrase) + " --new-passphrase-file " +
                                  Quote(dir.File("new.txt")) + " " + Quote(ppk));
        ASSERT_EQ(changed.status, 0) << from << ": " << changed.err;
        std::string text = hvntest::ReadFile(ppk);
        EXPECT_EQ(text.rfind(std::string("PuTTY-User-Key-File-") + version + ": ssh-rsa", 0), 0u) << text;
        EXPECT_NE(text.find(comment + "\n"), std::string::npos) << "comment not kept: " << text;
        EXPECT_EQ(Shell("puttygen " + Quote(ppk) + " --old-passphrase " + Quote(dir.File("new.txt")) +
                        " -O fingerprint >/dev/null 2>&1")
                      .status,
                  0)
            << from;
        std::filesystem::remove(ppk);
    }
    std::filesystem::remove(dir.File("new.txt"));
    // A format the tool cannot write, or no new passphrase without a terminal: the file is kept.
    std::string sshcom = copy("rsa.sshcom", "k.sshcom");
    std::string before = hvntest::ReadFile(sshcom);
    ToolRun refused = RunTool("passphrase -N 'four four' " + Quote(sshcom));
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("SSH2 encrypted key files cannot be written by this tool"), std::string::npos) << refused.err;
    EXPECT_EQ(RunTool("passphrase " + Quote(pem)).status, 2);
    EXPECT_EQ(hvntest::ReadFile(sshcom), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2) << "a file was left behind";
}

}  // namespace
}  // namespace tooltest
