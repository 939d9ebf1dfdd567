// The one reader behind show, fingerprint, bubblebabble and public: every public form reaches
// every command, each key of a file is visited and named by its line, comments are kept and
// reach the terminal escaped, and files of key lines have no size limit.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <fstream>

#include "tests/tool/tool_harness.h"

namespace tooltest {
namespace {

std::string Bare(const std::string& pubFile) {
    std::vector<std::string> f = Fields(hvntest::ReadFile(pubFile));
    return f.size() >= 2 ? f[0] + " " + f[1] : std::string();
}

// A security key's line (sk-ssh-ed25519@openssh.com): a type the component has no slot for.
std::string SecurityKeyLine() {
    std::string blob;
    auto put = [&](const std::string& field) {
        for (int shift : {24, 16, 8, 0}) blob += static_cast<char>((field.size() >> shift) & 0xFF);
        blob += field;
    };
    put("sk-ssh-ed25519@openssh.com");
    put(std::string(32, '\x42'));
    put("ssh:");
    std::string text(4 * ((blob.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), reinterpret_cast<const unsigned char*>(blob.data()),
                            static_cast<int>(blob.size()));
    text.resize(static_cast<size_t>(n));
    return "sk-ssh-ed25519@openssh.com " + text;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(ToolReader, ShowReadsEveryPublicFormFingerprintReads) {
    REQUIRE_TOOL("ssh-keygen");
    const PeerKeys& keys = Keys();
    hvntest::TempDir dir;
    const std::string rsa = Bare(keys.Path("rsa.pem.pub")), dsa = Bare(keys.Path("dsa.pem.pub"));
    ASSERT_EQ(RunTool("public -f rfc4716 -o " + Quote(dir.File("own.rfc")) + " " + Quote(keys.Path("rsa.pem.pub"))).status, 0);
    ASSERT_EQ(RunTool("public -f ssh1 -o " + Quote(dir.File("ssh1.pub")) + " " + Quote(keys.Path("rsa.pem.pub"))).status, 0);
    std::string tab = rsa;
    tab[tab.find(' ')] = '\t';
    struct Case {
        const char* name;
        std::string content;  // empty: the file is already there
        size_t keys;
        const char* comment;  // of the first key
    } cases[] = {
        {"own.rfc", "", 1, nullptr},
        {"ssh1.pub", "", 1, nullptr},
        {"tab.pub", tab + "\tby tab\n", 1, "by tab"},
        {"authorized_keys", "# team keys\n" + rsa + " alice\n", 1, "alice"},
        {"options", "no-pty,command=\"a b\" " + rsa + " bob\n", 1, "bob"},
        {"hashed", "|1|c2FsdHNhbHRzYWx0c2FsdHNhbHQ=|aGFzaGhhc2hoYXNoaGFzaGhhc2g= " + dsa + "\n", 1, nullptr},
        {"several", rsa + " one\n" + dsa + " two\n" + rsa + " three\n", 3, "one"},
    };
    for (const Case& c : cases) {
        std::string file = dir.File(c.name);
        if (!c.content.empty()) hvntest::WriteFile(file, c.content);
        ToolRun json = RunTool("show --json " + Quote(file));
        ASSERT_EQ(json.status, 0) << c.name << ": " << json.err;
        EXPECT_EQ(Count(json.out, "\n"), c.keys) << c.name << ": one object per key";
        std::string sha256 = Fields(RunTool("fingerprint " + Quote(file)).out).at(1);
        EXPECT_NE(json.out.find("\"sha256\": \"" + sha256 + "\""), std::string::npos) << c.name;
        if (c.comment) {
            EXPECT_NE(json.out.find(std::string("\"comment\": \"") + c.comment + "\""), std::string::npos) << c.name;
        }
        ToolRun text = RunTool("show " + Quote(file));
        EXPECT_EQ(text.status, 0) << c.name << ": " << text.err;
        EXPECT_EQ(Count(text.out, "\nSHA256:       " + sha256 + "\n"), c.keys == 3 ? 2u : 1u) << c.name;
    }
}

TEST(ToolReader, CommentsKeptByPublicInEveryFormThatCarriesOne) {
    REQUIRE_TOOL("ssh-keygen");
    const PeerKeys& keys = Keys();
    hvntest::TempDir dir;
    const std::string pub = keys.Path("rsa.pem.pub");
    const std::string comment = Fields(hvntest::ReadFile(pub)).back();
    // RFC 4716 carries it in a Comment header, which ssh-keygen reads back; -C replaces it, and a
    // long one is continued over header lines as RFC 4716 has them.
    const std::string longComment(100, 'c');
    struct Case {
        std::string args;
        std::string expected;
    } cases[] = {
        {"public -f rfc4716", comment},
        {"public -f ssh1", comment},
        {"public", comment},
        {"public -C 'new words' -f rfc4716", "new words"},
        {"public -C " + longComment + " -f rfc4716", longComment},
    };
    for (const Case& c : cases) {
        const std::string out = dir.File("out");
        ToolRun r = RunTool(c.args + " --force -o " + Quote(out) + " " + Quote(pub));
        ASSERT_EQ(r.status, 0) << c.args << ": " << r.err;
        std::string written = hvntest::ReadFile(out);
        ToolRun back = RunTool("public " + Quote(out));
        EXPECT_EQ(back.out, Bare(pub) + " " + c.expected + "\n") << c.args;
        if (c.args.find("rfc4716") != std::string::npos) {
            for (size_t at = 0, end; (end = written.find('\n', at)) != std::string::npos; at = end + 1)
                EXPECT_LE(end - at, 73u) << c.args << ": a line longer than 72 bytes and its CR";
            EXPECT_NE(written.find("\r\nComment: \""), std::string::npos) << written;
            EXPECT_EQ(Fields(Shell("ssh-keygen -i -f " + Quote(out)).output).at(1), Fields(back.out).at(1)) << c.args;
        }
    }
    // A PuTTY key file's comment, as puttygen prints the public line.
    EXPECT_EQ(RunTool("public " + Quote(keys.Path("rsa.ppk"))).out,
              Shell("puttygen " + Quote(keys.Path("rsa.ppk")) + " -O public-openssh -o /dev/stdout").output);
}

TEST(ToolReader, ControlBytesOfCommentsReachTheTerminalEscaped) {
    REQUIRE_TOOL("ssh-keygen");
    const PeerKeys& keys = Keys();
    hvntest::TempDir dir;
    const std::string file = dir.File("hostile.pub");
    // ESC [2J clears the screen, an OSC sequence sets the window title; UTF-8 text stays.
    hvntest::WriteFile(file, Bare(keys.Path("rsa.pem.pub")) + " a\033[2Jb\033]0;owned\007c\x7f\xc3\xa9\x9b\n");
    ToolRun fp = RunTool("fingerprint " + Quote(file));
    EXPECT_EQ(fp.out, Shell("ssh-keygen -l -f " + Quote(file)).output);
    EXPECT_NE(fp.out.find("a\\033[2Jb\\033]0;owned\\007c\\177\xc3\xa9\\233 (RSA)"), std::string::npos) << fp.out;
    for (std::string command : {"bubblebabble", "show"}) {
        ToolRun r = RunTool(command + " " + Quote(file));
        EXPECT_EQ(r.status, 0) << command << ": " << r.err;
        EXPECT_EQ(r.out.find_first_of("\033\007\x7f\x9b"), std::string::npos) << command;
        EXPECT_NE(r.out.find("a\\033[2Jb"), std::string::npos) << command << ": " << r.out;
    }
    // JSON keeps its own escapes; the file written by public keeps the bytes.
    EXPECT_NE(RunTool("show --json " + Quote(file)).out.find("a\\u001b[2Jb"), std::string::npos);
    EXPECT_EQ(RunTool("public " + Quote(file)).out, hvntest::ReadFile(file));
}

TEST(ToolReader, EveryKeyOfAFileIsVisitedAndTheOnesACommandCannotHandleNamedAtTheEnd) {
    REQUIRE_TOOL("ssh-keygen");
    const PeerKeys& keys = Keys();
    hvntest::TempDir dir;
    const std::string file = dir.File("mixed");
    hvntest::WriteFile(file, SecurityKeyLine() + " first\n" + Bare(keys.Path("rsa.pem.pub")) + " second\n\n" +
                                 Bare(keys.Path("dsa.pem.pub")) + " third\n");
    // ssh-keygen fingerprints a security key, and so does the tool; the other commands need
    // the component.
    ToolRun fp = RunTool("fingerprint " + Quote(file));
    EXPECT_EQ(fp.status, 0) << fp.err;
    EXPECT_EQ(fp.out, Shell("ssh-keygen -l -f " + Quote(file)).output);
    std::string peer = Shell("ssh-keygen -B -f " + Quote(file)).output;
    ToolRun b = RunTool("bubblebabble " + Quote(file));
    EXPECT_EQ(b.status, 1);
    EXPECT_EQ(b.out, peer.substr(peer.find('\n') + 1));
    EXPECT_EQ(b.err, "hvnkeys: " + file + ":1: sk-ssh-ed25519@openssh.com keys are not read by the component\n");
    for (std::string command : {"show", "public"}) {
        ToolRun r = RunTool(command + " " + Quote(file));
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_EQ(r.err, b.err) << command;
        EXPECT_NE(r.out.find("third"), std::string::npos) << command;
    }
    // A file of one key is named without a line number.
    const std::string single = dir.File("single.rfc");
    hvntest::WriteFile(single, "---- BEGIN SSH2 PUBLIC KEY ----\n" + Fields(SecurityKeyLine())[1] + "\n---- END SSH2 PUBLIC KEY ----\n");
    ToolRun one = RunTool("public " + Quote(single));
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(FirstLine(one.err), "hvnkeys: " + single + ": sk-ssh-ed25519@openssh.com keys are not read by the component");
}

// A certificate line where a key is expected stands for the key it certifies, labelled as
// ssh-keygen labels it; public writes that key and says so.
TEST(ToolReader, CertificateLinesGiveTheKeyTheyCertify) {
    REQUIRE_TOOL("ssh-keygen");
    hvntest::TempDir dir;
    const std::string ca = dir.File("ca"), user = dir.File("user");
    ASSERT_EQ(Shell("ssh-keygen -q -t ed25519 -N '' -C ca -f " + Quote(ca)).status, 0);
    ASSERT_EQ(Shell("ssh-keygen -q -t ecdsa -N '' -C 'u@h' -f " + Quote(user)).status, 0);
    ASSERT_EQ(Shell("ssh-keygen -q -s " + Quote(ca) + " -I id " + Quote(user + ".pub")).status, 0);
    const std::string cert = user + "-cert.pub", both = dir.File("both");
    hvntest::WriteFile(both, hvntest::ReadFile(cert) + hvntest::ReadFile(user + ".pub"));
    for (const std::string& file : {cert, both}) {
        for (const char* command : {"-l -E md5", "-l", "-B"}) {
            SCOPED_TRACE(file + " " + command);
            const std::string ours = std::string(command) == "-B" ? "bubblebabble " : std::string("fingerprint ") + (command + 2);
            ToolRun r = RunTool(ours + " " + Quote(file));
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, Shell("ssh-keygen " + std::string(command) + " -f " + Quote(file)).output);
        }
    }
    ToolRun pub = RunTool("public " + Quote(cert));
    EXPECT_EQ(pub.status, 0) << pub.err;
    EXPECT_EQ(pub.out, hvntest::ReadFile(user + ".pub"));
    EXPECT_EQ(pub.err, "hvnkeys: " + cert + ":1: a certificate: the key it certifies is written\n");

    // Lines of key types no one here reads are said to be that, not a size.
    const std::string xmss = dir.File("xmss.pub");
    hvntest::WriteFile(xmss, "ssh-xmss@openssh.com AAAAFHNzaC14bXNzQG9wZW5zc2guY29tAAAAAXg= c\n");
    ToolRun other = RunTool("fingerprint " + Quote(xmss));
    EXPECT_EQ(other.status, 1);
    EXPECT_EQ(FirstLine(other.err), "hvnkeys: " + xmss + ": no line of it holds a key of a type the tool reads");
}

TEST(ToolReader, FilesOfKeyLinesHaveNoSizeLimitAndOtherFilesSayTheirs) {
    REQUIRE_TOOL("ssh-keygen");
    const PeerKeys& keys = Keys();
    hvntest::TempDir dir;
    // Past the 4 MiB a key file may hold: 12,000 lines, streamed as ssh-keygen reads them.
    const std::string big = dir.File("authorized_keys");
    {
        std::ofstream out(big);
        std::string line = Bare(keys.Path("rsa.pem.pub")) + " user@host\n";
        for (int i = 0; i < 12000; ++i) out << line;
    }
    ToolRun fp = RunTool("fingerprint " + Quote(big));
    EXPECT_EQ(fp.status, 0) << fp.err;
    EXPECT_EQ(fp.out, Shell("ssh-keygen -l -f " + Quote(big)).output);
    EXPECT_EQ(Count(RunTool("public " + Quote(big)).out, "\n"), 12000u);
    // Files that are not key lines say the limit, from a file or an endless device.
    const std::string pem = dir.File("big.pem");
    hvntest::WriteFile(pem, "-----BEGIN RSA PRIVATE KEY-----\n" + std::string(5u << 20, 'A') + "\n");
    for (const std::string& input : {pem, std::string("/dev/zero")}) {
        for (const char* command : {"show", "fingerprint", "convert"}) {
            ToolRun r = RunTool(std::string(command) + " " + Quote(input));
            EXPECT_EQ(r.status, 1) << command << " " << input;
            EXPECT_EQ(r.err, "hvnkeys: " + input + ": too large to be a key file (limit 4 MiB)\n") << command << " " << input;
        }
    }
}

}  // namespace
}  // namespace tooltest
