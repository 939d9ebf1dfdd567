// The tool's outputs on peer-made keys of every format, against what the peers say.
#include <gtest/gtest.h>

#include "tests/tool/tool_harness.h"

namespace tooltest {
namespace {

struct KeyCase {
    const char* file;
    const char* pub;  // the peer's public key file for the same key
    bool encrypted;
};

// Every private key format the component reads, and both public key file forms.
const KeyCase kKeyCases[] = {
    {"rsa.pem", "rsa.pem.pub", false},    {"rsa_enc.pem", "rsa.pem.pub", true}, {"dsa.pem", "dsa.pem.pub", false},
    {"dsa_enc.pem", "dsa.pem.pub", true}, {"rsa.ppk", "rsa.pem.pub", false},    {"rsa_enc.ppk", "rsa.pem.pub", true},
    {"dsa.ppk", "dsa.pem.pub", false},    {"rsa_v3.ppk", "rsa.pem.pub", true},  {"rsa.sshcom", "rsa.pem.pub", false},
    {"rsa.p8", "rsa.pem.pub", true},
    {"rsa.p12", "rsa.pem.pub", true},     {"rsa.pem.pub", "rsa.pem.pub", false}, {"dsa.pem.pub", "dsa.pem.pub", false},
    {"rsa.pub.pem", "rsa.pem.pub", false},
};

std::string PassFile(const PeerKeys& keys) { return "--passphrase-file " + Quote(keys.Path("pass.txt")) + " "; }
std::string PassOption(const KeyCase& c, const PeerKeys& keys) { return c.encrypted ? PassFile(keys) : ""; }

// "BITS DIGEST COMMENT (TYPE)"; the comment depends on the file the key came from.
void ExpectSameDigestLine(const std::string& ours, const std::string& peer, const std::string& what) {
    std::vector<std::string> a = Fields(ours), b = Fields(peer);
    ASSERT_GE(a.size(), 4u) << what << ": " << ours;
    ASSERT_GE(b.size(), 3u) << what << ": peer said " << peer;
    EXPECT_EQ(a[0], b[0]) << what;
    EXPECT_EQ(a[1], b[1]) << what;
    EXPECT_EQ(a.back(), b.back()) << what;
}

TEST(ToolInterop, FingerprintsAndBubbleBabbleMatchSshKeygenForEveryFormat) {
    REQUIRE_TOOL("ssh-keygen");
    const PeerKeys& keys = Keys();
    for (const KeyCase& c : kKeyCases) {
        for (const char* digest : {"md5", "sha1", "sha256"}) {
            ToolRun r = RunTool("fingerprint -E " + std::string(digest) + " " + PassOption(c, keys) +
                                Quote(keys.Path(c.file)));
            ASSERT_EQ(r.status, 0) << c.file << ": " << r.err;
            ExpectSameDigestLine(r.out, SshKeygenDigest(digest, keys.Path(c.pub)), std::string(c.file) + " " + digest);
        }
        ToolRun r = RunTool("bubblebabble " + PassOption(c, keys) + Quote(keys.Path(c.file)));
        ASSERT_EQ(r.status, 0) << c.file << ": " << r.err;
        ExpectSameDigestLine(r.out, SshKeygenDigest("bubblebabble", keys.Path(c.pub)), c.file);
    }
}

TEST(ToolInterop, DefaultDigestIsSha256AndEachFileGetsItsLine) {
    REQUIRE_TOOL("ssh-keygen");
    const PeerKeys& keys = Keys();
    ToolRun r = RunTool("fingerprint " + Quote(keys.Path("rsa.pem")) + " " + Quote(keys.Path("dsa.ppk")));
    ASSERT_EQ(r.status, 0) << r.err;
    std::string second = r.out.substr(r.out.find('\n') + 1);
    ExpectSameDigestLine(FirstLine(r.out), SshKeygenDigest("sha256", keys.Path("rsa.pem.pub")), "first");
    ExpectSameDigestLine(FirstLine(second), SshKeygenDigest("sha256", keys.Path("dsa.pem.pub")), "second");
}

TEST(ToolInterop, OpenSshLineMatchesSshKeygenAndPuttygen) {
    REQUIRE_TOOL("ssh-keygen");
    REQUIRE_TOOL("puttygen");
    const PeerKeys& keys = Keys();
    for (const KeyCase& c : kKeyCases) {
        ToolRun r = RunTool("public " + PassOption(c, keys) + Quote(keys.Path(c.file)));
        ASSERT_EQ(r.status, 0) << c.file << ": " << r.err;
        std::vector<std::string> peer = Fields(hvntest::ReadFile(keys.Path(c.pub))), ours = Fields(r.out);
        ASSERT_GE(peer.size(), 2u);
        ASSERT_GE(ours.size(), 2u) << c.file;
        EXPECT_EQ(ours[0] + " " + ours[1], peer[0] + " " + peer[1]) << c.file;
    }
    // The comment of the files that carry one stays on the line, as the peers write it.
    EXPECT_EQ(RunTool("public " + Quote(keys.Path("rsa.pem.pub"))).out, hvntest::ReadFile(keys.Path("rsa.pem.pub")));
    // From the private keys themselves, as the peers derive them.
    std::vector<std::string> y = Fields(Shell("ssh-keygen -y -f " + Quote(keys.Path("dsa.pem"))).output);
    ASSERT_GE(y.size(), 2u);
    EXPECT_EQ(RunTool("public " + Quote(keys.Path("dsa.pem"))).out, y[0] + " " + y[1] + "\n");
    for (const char* ppk : {"dsa.ppk", "rsa_v3.ppk"}) {
        std::string putty = Shell("puttygen " + Quote(keys.Path(ppk)) + " -O public-openssh -o /dev/stdout").output;
        EXPECT_EQ(RunTool("public " + Quote(keys.Path(ppk))).out, putty) << ppk;
    }
}

TEST(ToolInterop, PublicKeyFormsReadBackBySshKeygen) {
    REQUIRE_TOOL("ssh-keygen");
    const PeerKeys& keys = Keys();
    hvntest::TempDir out;
    std::vector<std::string> expected = Fields(hvntest::ReadFile(keys.Path("rsa.pem.pub")));
    ASSERT_GE(expected.size(), 2u);
    // ssh-keygen -i imports both forms back to the OpenSSH line.
    for (auto [format, mode] : {std::pair{"rfc4716", "RFC4716"}, std::pair{"pem", "PKCS8"}}) {
        std::string file = out.File(std::string("k.") + format);
        ToolRun r = RunTool(std::string("public -f ") + format + " -o " + Quote(file) + " " +
                            Quote(keys.Path("rsa.ppk")));
        ASSERT_EQ(r.status, 0) << format << ": " << r.err;
        std::vector<std::string> back =
            Fields(Shell(std::string("ssh-keygen -i -m ") + mode + " -f " + Quote(file)).output);
        ASSERT_GE(back.size(), 2u) << format;
        EXPECT_EQ(back[0] + " " + back[1], expected[0] + " " + expected[1]) << format;
    }
}

TEST(ToolInterop, Ssh1PublicLineMatchesPuttygen) {
    REQUIRE_TOOL("puttygen");
    const PeerKeys& keys = Keys();
    // puttygen's SSH1 public form is "bits exponent modulus comment".
    std::vector<std::string> peer =
        Fields(Shell("puttygen " + Quote(keys.Path("rsa1.key")) + " -O public -o /dev/stdout").output);
    ASSERT_GE(peer.size(), 3u);
    ToolRun r = RunTool("public -f ssh1 " + Quote(keys.Path("rsa1.key")));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, peer[0] + " " + peer[1] + " " + peer[2] + "\n");
}

TEST(ToolInterop, PuttyKeyConvertsToAPrivateKeyOpenSshReads) {
    REQUIRE_TOOL("ssh-keygen");
    const PeerKeys& keys = Keys();
    hvntest::TempDir out;
    std::string plain = out.File("id_rsa"), locked = out.File("id_rsa_locked");
    ASSERT_EQ(RunTool("convert -f pem -N '' -o " + Quote(plain) + " " + PassFile(keys) +
                      Quote(keys.Path("rsa_enc.ppk")))
                  .status,
              0);
    ToolRun r = RunTool("convert -o " + Quote(locked) + " -N 'new secret' " + Quote(keys.Path("rsa.ppk")));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    std::vector<std::string> expected = Fields(hvntest::ReadFile(keys.Path("rsa.pem.pub")));
    std::vector<std::string> fromPlain = Fields(Shell("ssh-keygen -y -f " + Quote(plain) + " 2>/dev/null").output);
    std::vector<std::string> fromLocked =
        Fields(Shell("ssh-keygen -y -P 'new secret' -f " + Quote(locked) + " 2>/dev/null").output);
    ASSERT_GE(fromPlain.size(), 2u);
    ASSERT_GE(fromLocked.size(), 2u);
    EXPECT_EQ(fromPlain[1], expected[1]);
    EXPECT_EQ(fromLocked[1], expected[1]);
    EXPECT_NE(Shell("ssh-keygen -y -P '' -f " + Quote(locked) + " >/dev/null 2>&1").status, 0)
        << "the new passphrase did not encrypt the key";
}

TEST(ToolInterop, XmlFormRoundTripsThroughTheTool) {
    const PeerKeys& keys = Keys();
    hvntest::TempDir out;
    for (const char* format : {"xml", "xml-public"}) {
        for (const char* key : {"rsa.pem", "dsa.pem"}) {
            std::string file = out.File(std::string(key) + "." + format);
            ToolRun w = RunTool(std::string("convert -f ") + format + " -o " + Quote(file) + " " +
                                Quote(keys.Path(key)));
            ASSERT_EQ(w.status, 0) << key << " " << format << ": " << w.err;
            EXPECT_EQ(hvntest::ReadFile(file).rfind("<", 0), 0u) << file;
            ToolRun a = RunTool("fingerprint " + Quote(file));
            ToolRun b = RunTool("fingerprint " + Quote(keys.Path(key)));
            ASSERT_EQ(a.status, 0) << a.err;
            EXPECT_EQ(Fields(a.out).at(1), Fields(b.out).at(1)) << key << " " << format;
            // Only the private form carries the private half back.
            ToolRun pem = RunTool("convert -f pem " + Quote(file));
            EXPECT_EQ(pem.status, std::string(format) == "xml" ? 0 : 1) << key << " " << format << ": " << pem.err;
        }
    }
}

}  // namespace
}  // namespace tooltest
