// generate: the files it writes, their modes, passphrases, and what it refuses to do.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/tool/tool_harness.h"

namespace tooltest {
namespace {

unsigned Mode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

std::vector<std::string> DirectoryEntries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ToolGenerate, WritesAKeyPairThatSshKeygenAgreesWith) {
    REQUIRE_TOOL("ssh-keygen");
    hvntest::TempDir dir;
    // Every type, with ssh-keygen's defaults: Ed25519 without -t, RSA of 3072 bits, ECDSA on
    // nistp256, and named user@host.
    const std::string userAtHost = FirstLine(Shell("echo \"$(id -un)@$(hostname)\"").output);
    struct Case {
        const char* options;
        const char* bits;
        const char* type;
    } cases[] = {{"", "256", "ssh-ed25519"},           {"-t ecdsa", "256", "ecdsa-sha2-nistp256"},
                 {"-t ecdsa -b 384", "384", "ecdsa-sha2-nistp384"}, {"-t ecdsa -b 521", "521", "ecdsa-sha2-nistp521"},
                 {"-t rsa", "3072", "ssh-rsa"},        {"-t dsa", "1024", "ssh-dss"}};
    int n = 0;
    for (const Case& c : cases) {
        const std::string bits = c.bits;
        std::string key = dir.File("id_" + std::to_string(n++));
        ToolRun r = RunTool(std::string("generate ") + c.options + " -o " + Quote(key));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Mode(key), 0600u);
        EXPECT_EQ(Mode(key + ".pub") & 0600, 0600u);
        // The private key is in OpenSSH's own format, and the public file is the line ssh-keygen
        // derives from it, with the comment both carry.
        EXPECT_EQ(FirstLine(hvntest::ReadFile(key)), "-----BEGIN OPENSSH PRIVATE KEY-----");
        std::vector<std::string> derived = Fields(Shell("ssh-keygen -y -f " + Quote(key)).output);
        ASSERT_EQ(derived.size(), 3u);
        EXPECT_EQ(derived[0], c.type);
        EXPECT_EQ(derived[2], userAtHost);
        EXPECT_EQ(hvntest::ReadFile(key + ".pub"), derived[0] + " " + derived[1] + " " + derived[2] + "\n");
        // Printed: the SHA-256 fingerprint line, then the BubbleBabble line.
        std::string printed = r.out.substr(r.out.find(".pub\n") + 5);
        std::string bubbleLine = printed.substr(printed.find('\n') + 1);
        // The lines ssh-keygen -l and -B print for the .pub, comment included.
        EXPECT_EQ(FirstLine(printed), SshKeygenDigest("sha256", key + ".pub")) << r.out;
        EXPECT_EQ(FirstLine(bubbleLine), SshKeygenDigest("bubblebabble", key + ".pub")) << r.out;
        EXPECT_EQ(Fields(FirstLine(printed)).at(0), bits);
    }
}

TEST(ToolGenerate, BitsOptionSetsTheKeySizeAndWarnsOfWeakOnes) {
    hvntest::TempDir dir;
    struct Case {
        const char* bits;
        bool warned;
    } cases[] = {{"1536", true}, {"2048", false}};
    for (const Case& c : cases) {
        std::string key = dir.File(std::string("k") + c.bits);
        ToolRun r = RunTool(std::string("generate -t rsa -b ") + c.bits + " -o " + Quote(key));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Fields(RunTool("fingerprint " + Quote(key + ".pub")).out).at(0), c.bits);
        EXPECT_EQ(r.err.find("warning: " + std::string(c.bits) + "-bit RSA keys are weak") != std::string::npos, c.warned)
            << r.err;
    }
}

TEST(ToolGenerate, PassphraseFromArgvOrFileEncryptsTheKey) {
    REQUIRE_TOOL("ssh-keygen");
    hvntest::TempDir dir;
    hvntest::WriteFile(dir.File("new.txt"), "from a file\r\nsecond line is not part of it\n");
    struct Case {
        std::string option, passphrase;
    } cases[] = {{"-N 'from argv'", "from argv"}, {"--new-passphrase-file " + Quote(dir.File("new.txt")), "from a file"}};
    int n = 0;
    for (const Case& c : cases) {
        std::string key = dir.File("k" + std::to_string(n++));
        ToolRun r = RunTool("generate " + c.option + " -o " + Quote(key));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.find(c.passphrase), std::string::npos) << "passphrase printed";
        EXPECT_NE(Shell("ssh-keygen -y -P '' -f " + Quote(key) + " >/dev/null 2>&1").status, 0) << "not encrypted";
        EXPECT_EQ(Shell("ssh-keygen -y -P " + Quote(c.passphrase) + " -f " + Quote(key) + " >/dev/null 2>&1").status, 0)
            << c.option;
        // The tool reads it back with the same passphrase source.
        std::string read = c.option[1] == 'N' ? "-P 'from argv'" : "--passphrase-file " + Quote(dir.File("new.txt"));
        EXPECT_EQ(RunTool("fingerprint " + read + " " + Quote(key)).status, 0) << c.option;
    }
}

TEST(ToolGenerate, NonAsciiPathAndPassphraseReachTheComponentByteForByte) {
    REQUIRE_TOOL("ssh-keygen");
    hvntest::TempDir dir;
    // UTF-8 and a lone Latin-1 byte: neither may be re-encoded on the way to the file system.
    for (std::string name : {std::string("cl\xC3\xA9"), std::string("cl\xE9")}) {
        std::string key = dir.File(name);
        const std::string pass = "p\xC3\xA4ss\xE9word";
        ToolRun r = RunTool("generate -N " + Quote(pass) + " -o " + Quote(key));
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_TRUE(std::filesystem::exists(key)) << "key saved under another name";
        EXPECT_EQ(Shell("ssh-keygen -y -P " + Quote(pass) + " -f " + Quote(key) + " >/dev/null 2>&1").status, 0);
        EXPECT_EQ(RunTool("show -P " + Quote(pass) + " " + Quote(key)).status, 0);
    }
}

TEST(ToolGenerate, RefusesToOverwriteWithoutForce) {
    hvntest::TempDir dir;
    std::string key = dir.File("k");
    // Either file of the pair existing is enough to refuse; nothing is touched then.
    for (std::string existing : {key, key + ".pub"}) {
        std::filesystem::remove(key);
        std::filesystem::remove(key + ".pub");
        hvntest::WriteFile(existing, "keep me");
        ToolRun r = RunTool("generate -o " + Quote(key));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("file exists"), std::string::npos) << r.err;
        EXPECT_EQ(hvntest::ReadFile(existing), "keep me");
        EXPECT_EQ(DirectoryEntries(dir.path().string()).size(), 1u) << "a file was left behind";
    }
    ToolRun forced = RunTool("generate --force -o " + Quote(key));
    ASSERT_EQ(forced.status, 0) << forced.err;
    EXPECT_NE(hvntest::ReadFile(key + ".pub"), "keep me");
    EXPECT_EQ(Mode(key), 0600u);
}

TEST(ToolGenerate, FailedSaveLeavesNoFiles) {
    hvntest::TempDir dir;
    ToolRun r = RunTool("generate -N abc -o " + Quote(dir.File("k")));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "hvnkeys: " + dir.File("k") + ": Password too short. It should be at least 4 bytes. (30000)\n");
    EXPECT_TRUE(DirectoryEntries(dir.path().string()).empty()) << "temporary or partial files left behind";
}

}  // namespace
}  // namespace tooltest
