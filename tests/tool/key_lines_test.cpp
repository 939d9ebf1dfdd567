// Files of many keys (authorized_keys, known_hosts, concatenated .pub files), the fingerprint
// line and picture as ssh-keygen prints them, and the public key forms the tool writes, read back.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/tool/tool_harness.h"

namespace tooltest {
namespace {

// Key lines of the peer keys, and one of a type the component does not hold.
struct Lines {
    std::string rsa, dsa, ed25519;
};

Lines MakeLines(const hvntest::TempDir& dir) {
    const PeerKeys& keys = Keys();
    EXPECT_EQ(Shell("ssh-keygen -q -t ed25519 -N '' -C ed -f " + Quote(dir.File("ed"))).status, 0);
    auto bare = [](const std::string& file) {
        std::vector<std::string> f = Fields(hvntest::ReadFile(file));
        return f.size() >= 2 ? f[0] + " " + f[1] : std::string();
    };
    return {bare(keys.Path("rsa.pem.pub")), bare(keys.Path("dsa.pem.pub")), bare(dir.File("ed.pub"))};
}

TEST(ToolKeyLines, EveryKeyOfAFileOfLinesAsSshKeygenListsThem) {
    REQUIRE_TOOL("ssh-keygen");
    hvntest::TempDir dir;
    Lines k = MakeLines(dir);
    // Every key line has a comment or a first field: on lines without either ssh-keygen shows
    // what is left of the line before (its buffer is reused), which is no behaviour to copy.
    struct Case {
        const char* what;
        std::string content;
        size_t notKeys;
    } cases[] = {
        {"authorized_keys",
         "# keys of the team\n\n" + k.rsa + " alice@laptop\ncommand=\"echo hi there\",no-pty " + k.dsa +
             " bob with spaces\nno-agent-forwarding " + k.ed25519 + "\n  " + k.rsa + " indented\n",
         0},
        {"known_hosts",
         "host1,10.0.0.1 " + k.rsa + "\n|1|c2FsdHNhbHRzYWx0c2FsdHNhbHQ=|aGFzaGhhc2hoYXNoaGFzaGhhc2g= " + k.dsa +
             "\n[h]:2222 " + k.ed25519 + " trailing\n@cert-authority *.example.com " + k.rsa +
             "\n@revoked * " + k.dsa + "\n",
         0},
        {"concatenated .pub files with a broken line",
         k.rsa + " one\nnot a key at all\n" + k.dsa + " two\n" + k.ed25519 + " three\n", 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string file = dir.File("f" + std::to_string(n++));
        hvntest::WriteFile(file, c.content);
        for (const char* digest : {"sha256", "md5"}) {
            std::string peer = Shell("ssh-keygen -l -E " + std::string(digest) + " -f " + Quote(file)).output;
            ToolRun r = RunTool("fingerprint -E " + std::string(digest) + " " + Quote(file));
            EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
            EXPECT_EQ(r.out, peer) << c.what;
            EXPECT_EQ(r.err.empty(), c.notKeys == 0) << c.what << ": " << r.err;
        }
        std::string peerArt = Shell("ssh-keygen -lv -f " + Quote(file)).output;
        EXPECT_EQ(RunTool("fingerprint -v " + Quote(file)).out, peerArt) << c.what;
        // The same from standard input.
        EXPECT_EQ(RunTool("fingerprint -", Quote(file)).out, Shell("ssh-keygen -l -f - < " + Quote(file)).output);
    }
    // The stray line is counted and named.
    ToolRun broken = RunTool("fingerprint " + Quote(dir.File("f2")));
    EXPECT_EQ(broken.err, "hvnkeys: " + dir.File("f2") + ": 1 line without a key the tool reads (line 2)\n");
    // Bubblebabble and public of every key line, Ed25519 too.
    ToolRun b = RunTool("bubblebabble " + Quote(dir.File("f2")));
    EXPECT_EQ(b.out, Shell("ssh-keygen -B -f " + Quote(dir.File("f2"))).output);
    EXPECT_EQ(RunTool("public " + Quote(dir.File("f2"))).out, k.rsa + " one\n" + k.dsa + " two\n" + k.ed25519 + " three\n");
}

TEST(ToolKeyLines, NoCommentAndRandomartOfOneKeyAsSshKeygen) {
    REQUIRE_TOOL("ssh-keygen");
    const PeerKeys& keys = Keys();
    hvntest::TempDir dir;
    Lines k = MakeLines(dir);
    hvntest::WriteFile(dir.File("bare.pub"), k.dsa + "\n");
    for (const std::string& file : {dir.File("bare.pub"), keys.Path("rsa.pem.pub"), dir.File("ed.pub")}) {
        for (const char* digest : {"sha256", "md5", "sha1"}) {
            std::string option = std::string("-v -E ") + digest + " ";
            EXPECT_EQ(RunTool("fingerprint " + option + Quote(file)).out,
                      Shell("ssh-keygen -l " + option + "-f " + Quote(file)).output)
                << file << " " << digest;
        }
    }
    EXPECT_NE(RunTool("fingerprint " + Quote(dir.File("bare.pub"))).out.find(" no comment (DSA)\n"), std::string::npos);
    // A private key takes the comment of the public file beside it, as ssh-keygen does.
    EXPECT_EQ(RunTool("fingerprint " + Quote(keys.Path("rsa.pem"))).out,
              Shell("ssh-keygen -l -f " + Quote(keys.Path("rsa.pem"))).output);
    // An encrypted one is fingerprinted by the public file beside it, without a passphrase, as
    // ssh-keygen -l does; public still derives from the private key, which needs it.
    const std::string locked = dir.File("locked");
    ASSERT_EQ(Shell("ssh-keygen -q -t rsa -b 1024 -m PEM -N 'pass word' -C 'beside' -f " + Quote(locked)).status, 0);
    ToolRun fp = RunTool("fingerprint " + Quote(locked));
    EXPECT_EQ(fp.status, 0) << fp.err;
    EXPECT_EQ(fp.out, Shell("ssh-keygen -l -f " + Quote(locked)).output);
    EXPECT_EQ(RunTool("public " + Quote(locked)).status, 1);
}

TEST(ToolKeyLines, PublicFormsTheToolWritesAreReadBack) {
    const PeerKeys& keys = Keys();
    hvntest::TempDir dir;
    std::string expected = Fields(RunTool("fingerprint " + Quote(keys.Path("rsa.ppk"))).out).at(1);
    // ssh-keygen's own RFC 4716 export too, with its quoted comment.
    ASSERT_EQ(Shell("ssh-keygen -e -f " + Quote(keys.Path("rsa.pem.pub")) + " > " + Quote(dir.File("peer.rfc"))).status, 0);
    std::vector<std::string> files{dir.File("peer.rfc")}, pub = Fields(hvntest::ReadFile(keys.Path("rsa.pem.pub")));
    ASSERT_GE(pub.size(), 2u);
    for (const char* format : {"rfc4716", "ssh1", "pem", "openssh"}) {
        std::string file = dir.File(std::string("k.") + format);
        ASSERT_EQ(RunTool(std::string("public -f ") + format + " -o " + Quote(file) + " " + Quote(keys.Path("rsa.ppk")))
                      .status,
                  0);
        files.push_back(file);
    }
    for (const std::string& file : files) {
        ToolRun r = RunTool("fingerprint " + Quote(file));
        ASSERT_EQ(r.status, 0) << file << ": " << r.err;
        EXPECT_EQ(Fields(r.out).at(1), expected) << file;
        std::vector<std::string> line = Fields(RunTool("public " + Quote(file)).out);
        ASSERT_GE(line.size(), 2u) << file;
        EXPECT_EQ(line[0] + " " + line[1], pub[0] + " " + pub[1]) << file;
        // Every form with room for a comment keeps the PuTTY file's.
        if (file.ends_with(".pem")) {
            EXPECT_EQ(line.size(), 2u) << file;
        } else if (file != dir.File("peer.rfc")) {
            EXPECT_EQ(line.back(), "imported-openssh-key") << file;
        }
    }
    EXPECT_NE(RunTool("fingerprint " + Quote(dir.File("peer.rfc"))).out.find(" converted by "), std::string::npos)
        << "the RFC 4716 comment was not kept";
}

TEST(ToolKeyLines, EncryptedPuttyFilesGiveTheirPublicHalfWithoutAPassphrase) {
    const PeerKeys& keys = Keys();
    ToolRun fp = RunTool("fingerprint " + Quote(keys.Path("rsa_enc.ppk")));
    ASSERT_EQ(fp.status, 0) << fp.err;
    EXPECT_EQ(Fields(fp.out).at(1), Fields(RunTool("fingerprint " + Quote(keys.Path("rsa.ppk"))).out).at(1));
    EXPECT_EQ(RunTool("public " + Quote(keys.Path("rsa_enc.ppk"))).out, RunTool("public " + Quote(keys.Path("rsa.ppk"))).out);
}

TEST(ToolKeyLines, EncryptedOpenSshFilesGiveTheirPublicHalfWithoutAPassphrase) {
    REQUIRE_TOOL("ssh-keygen");
    hvntest::TempDir dir;
    const std::string key = dir.File("id_rsa"), ed = dir.File("id_ed25519");
    ASSERT_EQ(Shell("ssh-keygen -q -t rsa -b 1024 -N 'pass word' -C 'the comment' -f " + Quote(key) +
                    " && ssh-keygen -q -t ed25519 -N 'pass word' -C 'ed comment' -f " + Quote(ed))
                  .status,
              0);
    // With the .pub beside (its comment), then without (no comment): as ssh-keygen -l has it.
    for (int pass = 0; pass < 2; ++pass) {
        for (const std::string& file : {key, ed}) {
            ToolRun r = RunTool("fingerprint -v " + Quote(file));
            EXPECT_EQ(r.status, 0) << file << ": " << r.err;
            EXPECT_EQ(r.out, Shell("ssh-keygen -lv -f " + Quote(file) + " 2>/dev/null").output) << file << " " << pass;
        }
        std::vector<std::string> line = Fields(hvntest::ReadFile(key + ".pub"));
        if (pass == 0) {
            EXPECT_EQ(RunTool("public " + Quote(key)).out, line.at(0) + " " + line.at(1) + "\n");
            EXPECT_NE(RunTool("fingerprint " + Quote(key)).out.find(" the comment (RSA)"), std::string::npos);
        }
        std::filesystem::remove(key + ".pub");
        std::filesystem::remove(ed + ".pub");
    }
    // The passphrase command keeps the format and the comment.
    ToolRun changed = RunTool("passphrase -P 'pass word' -N 'other words' " + Quote(key));
    ASSERT_EQ(changed.status, 0) << changed.err;
    EXPECT_EQ(hvntest::ReadFile(key).rfind("-----BEGIN OPENSSH PRIVATE KEY-----", 0), 0u);
    std::vector<std::string> derived = Fields(Shell("ssh-keygen -y -P 'other words' -f " + Quote(key)).output);
    ASSERT_GE(derived.size(), 3u);
    EXPECT_EQ(derived.back(), "comment");
}

}  // namespace
}  // namespace tooltest
