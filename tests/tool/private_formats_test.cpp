// convert and generate into each private key format: what the peers read back from the output,
// and what the component reads back from it.
#include <gtest/gtest.h>

#include "tests/tool/tool_harness.h"

namespace tooltest {
namespace {

// A peer's reading of a private key file, as openssl's PEM public key. Each peer is given a
// passphrase (an empty one when passFile is empty), so none ever prompts.
struct Peer {
    const char* tool;
    std::string (*publicKey)(const std::string& file, const std::string& passFile);  // empty on failure
};

std::string OpenSslPublic(const std::string& file, const std::string& passFile) {
    hvntest::CommandResult r = Shell("openssl pkey -in " + Quote(file) +
                                     (passFile.empty() ? " -passin pass:" : " -passin file:" + Quote(passFile)) +
                                     " -pubout 2>/dev/null </dev/null");
    return r.status == 0 ? r.output : "";
}

// puttygen decrypts the private half and writes it as PEM; openssl then says its public key.
std::string PuttygenPublic(const std::string& file, const std::string& passFile) {
    hvntest::CommandResult r =
        Shell("puttygen " + Quote(file) + " -O private-openssh -o /dev/stdout --new-passphrase /dev/null --old-passphrase " +
              Quote(passFile.empty() ? "/dev/null" : passFile) +
              " 2>/dev/null </dev/null | openssl pkey -pubout 2>/dev/null");
    return r.status == 0 ? r.output : "";
}

// ssh-keygen derives the public line from the private file, then writes it as PEM.
std::string SshKeygenPublic(const std::string& file, const std::string& passFile) {
    const std::string passphrase = passFile.empty() ? "''" : "\"$(head -n 1 " + Quote(passFile) + ")\"";
    hvntest::CommandResult r = Shell("ssh-keygen -y -P " + passphrase + " -f " + Quote(file) +
                                     " 2>/dev/null </dev/null | ssh-keygen -e -m PKCS8 -f /dev/stdin 2>/dev/null");
    return r.status == 0 && r.output.starts_with("-----BEGIN PUBLIC KEY-----") ? r.output : "";
}

const Peer kOpenSsl{"openssl", OpenSslPublic};
const Peer kSshKeygen{"ssh-keygen", SshKeygenPublic};
const Peer kPuttygen{"puttygen", PuttygenPublic};

struct FormatCase {
    const char* options;  // after convert
    const char* start;    // of the plain output
    const Peer* peer;
};

const FormatCase kFormatCases[] = {
    {"-f pkcs8", "-----BEGIN PRIVATE KEY-----\n", &kOpenSsl},
    {"-f openssh", "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQ", &kSshKeygen},
    {"-f ppk", "PuTTY-User-Key-File-3: ssh-", &kPuttygen},
    {"-f ppk --ppk-version 3", "PuTTY-User-Key-File-3: ssh-", &kPuttygen},
    {"-f ppk --ppk-version 2", "PuTTY-User-Key-File-2: ssh-", &kPuttygen},
};

// Each output, plain and encrypted, as the peer and Load see it against the input's own view.
TEST(ToolPrivateFormats, ConvertOutputsReadBackByThePeerAndByLoad) {
    const PeerKeys& keys = Keys();
    hvntest::TempDir dir;
    const std::string pass = keys.Path("pass.txt");
    for (const FormatCase& c : kFormatCases) {
        REQUIRE_TOOL(c.peer->tool);
        for (const char* type : {"rsa", "dsa"}) {
            const std::string input = keys.Path(std::string(type) + ".pem");
            const std::string expected = OpenSslPublic(input, "");
            ASSERT_FALSE(expected.empty()) << input;
            const std::string ourLine = RunTool("public " + Quote(input)).out;
            for (bool encrypted : {false, true}) {
                SCOPED_TRACE(std::string(c.options) + " " + type + (encrypted ? " encrypted" : " plain"));
                const std::string out = dir.File("out");
                ToolRun r = RunTool("convert --force " + std::string(c.options) + " -o " + Quote(out) +
                                    (encrypted ? " --new-passphrase-file " + Quote(pass) : "") + " " + Quote(input));
                ASSERT_EQ(r.status, 0) << r.err;
                const std::string written = hvntest::ReadFile(out);
                EXPECT_EQ(c.peer->publicKey(out, encrypted ? pass : ""), expected);
                if (encrypted) {
                    EXPECT_EQ(c.peer->publicKey(out, ""), "") << "the peer read it without the passphrase";
                } else {
                    EXPECT_EQ(written.rfind(c.start, 0), 0u) << written.substr(0, 40);
                }
                ToolRun back = RunTool("public " + (encrypted ? "--passphrase-file " + Quote(pass) + " " : "") + Quote(out));
                EXPECT_EQ(back.status, 0) << back.err;
                // The key; the comment is the output format's (none in PEM, made up in others).
                std::vector<std::string> a = Fields(back.out), b = Fields(ourLine);
                ASSERT_GE(a.size(), 2u);
                EXPECT_EQ(a[0] + " " + a[1], b.at(0) + " " + b.at(1));
            }
        }
    }
}

std::string CommentLine(const std::string& ppk) {
    size_t at = ppk.find("\nComment: ");
    return at == std::string::npos ? "" : ppk.substr(at + 10, ppk.find('\n', at + 1) - at - 10);
}

// The comment of a PuTTY output: the input's own, -C, else one of the kind puttygen writes.
TEST(ToolPrivateFormats, CommentIsKeptSetOrMadeUp) {
    const PeerKeys& keys = Keys();
    hvntest::TempDir dir;
    const std::string out = dir.File("out.ppk");
    const std::string inputComment = CommentLine(hvntest::ReadFile(keys.Path("rsa_enc.ppk")));
    ASSERT_FALSE(inputComment.empty());
    const std::string pass = "--passphrase-file " + Quote(keys.Path("pass.txt")) + " ";
    const struct {
        std::string args;
        std::string comment;  // empty: a default of today's date
    } cases[] = {
        {pass + Quote(keys.Path("rsa_enc.ppk")), inputComment},
        {pass + Quote(keys.Path("rsa_v3.ppk")), CommentLine(hvntest::ReadFile(keys.Path("rsa_v3.ppk")))},
        {"-C 'my key: 2' " + pass + Quote(keys.Path("rsa_enc.ppk")), "my key: 2"},
        {"--ppk-version 2 " + Quote(keys.Path("rsa.pem")), ""},
        {Quote(keys.Path("dsa.pem")), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        ToolRun r = RunTool("convert --force -f ppk -o " + Quote(out) + " " + c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string comment = CommentLine(hvntest::ReadFile(out));
        if (c.comment.empty()) {
            const bool dsa = c.args.find("dsa") != std::string::npos;
            EXPECT_EQ(comment.substr(0, 8), dsa ? "dsa-key-" : "rsa-key-");
            EXPECT_EQ(comment.size(), 16u) << comment;
            EXPECT_EQ(comment.find_first_not_of("0123456789", 8), std::string::npos) << comment;
        } else {
            EXPECT_EQ(comment, c.comment);
        }
        // puttygen shows the same comment on the public line, and so does public.
        hvntest::CommandResult peer = Shell("puttygen " + Quote(out) + " -O public-openssh -o /dev/stdout </dev/null");
        EXPECT_EQ(peer.output, RunTool("public " + Quote(out)).out);
        EXPECT_EQ(Fields(peer.output).back(), Fields(comment).back());
    }
    // Piped input keeps its comment as well.
    ToolRun r = RunTool("convert -f ppk -", Quote(keys.Path("dsa.ppk")));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(CommentLine(r.out), CommentLine(hvntest::ReadFile(keys.Path("dsa.ppk"))));
}

// The comment of an OpenSSH output, as ssh-keygen reads it from the private file: the input's
// own (an OpenSSH file's, even encrypted; a PuTTY file's), -C, else one of the kind puttygen writes.
TEST(ToolPrivateFormats, OpenSshOutputKeepsSetsOrMakesUpTheComment) {
    REQUIRE_TOOL("ssh-keygen");
    const PeerKeys& keys = Keys();
    hvntest::TempDir dir;
    const std::string plain = dir.File("plain"), encrypted = dir.File("encrypted"), out = dir.File("out");
    ASSERT_EQ(Shell("ssh-keygen -q -t rsa -b 1024 -N '' -C 'plain comment' -f " + Quote(plain)).status, 0);
    ASSERT_EQ(Shell("ssh-keygen -q -t dsa -N " + Quote(kPassphrase) + " -C 'its own: words' -f " + Quote(encrypted))
                  .status,
              0);
    const std::string pass = "--passphrase-file " + Quote(keys.Path("pass.txt")) + " ";
    const struct {
        std::string args, input;  // input: piped in when not empty
        std::string comment;      // empty: a default of today's date
    } cases[] = {
        {Quote(plain), "", "plain comment"},
        {pass + Quote(encrypted), "", "its own: words"},
        {pass + "-", encrypted, "its own: words"},
        {pass + Quote(keys.Path("rsa_enc.ppk")), "", CommentLine(hvntest::ReadFile(keys.Path("rsa_enc.ppk")))},
        {"-C 'set: here' " + pass + Quote(encrypted), "", "set: here"},
        {Quote(keys.Path("rsa.pem")), "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        ToolRun r = RunTool("convert --force -f openssh -o " + Quote(out) + " " + c.args,
                            c.input.empty() ? "/dev/null" : c.input);
        ASSERT_EQ(r.status, 0) << r.err;
        // An encrypted input's output keeps its passphrase; ssh-keygen ignores one a plain file lacks.
        const std::string line =
            Shell("ssh-keygen -y -P " + Quote(kPassphrase) + " -f " + Quote(out) + " 2>/dev/null </dev/null").output;
        const size_t at = line.find(' ', line.find(' ') + 1);
        ASSERT_NE(at, std::string::npos) << line;
        const std::string comment = line.substr(at + 1, line.size() - at - 2);
        if (c.comment.empty()) {
            EXPECT_EQ(comment.substr(0, 8), "rsa-key-");
            EXPECT_EQ(comment.size(), 16u) << comment;
        } else {
            EXPECT_EQ(comment, c.comment);
        }
    }
}

// generate writes every private format; the comment goes on the public key line too, user@host
// (as ssh-keygen names keys) where -C gives none, even for the formats without a comment.
TEST(ToolPrivateFormats, GenerateWritesEachFormat) {
    hvntest::TempDir dir;
    const std::string userAtHost = " " + FirstLine(Shell("echo \"$(id -un)@$(hostname)\"").output) + "\n";
    const struct {
        const char* args;
        const char* start;
        const char* pubEnd;  // the public line's comment
    } cases[] = {
        {"-t rsa -f ppk -C 'made here' -N 'new horse'", "PuTTY-User-Key-File-3: ssh-rsa\nEncryption: aes256-cbc\n",
         " made here\n"},
        {"-t dsa -f ppk --ppk-version 2", "PuTTY-User-Key-File-2: ssh-dss\nEncryption: none\nComment: dsa-key-",
         nullptr},
        {"-t rsa -f pkcs8 -N 'new horse'", "-----BEGIN ENCRYPTED PRIVATE KEY-----\n", userAtHost.c_str()},
        {"-t rsa -f pem -C 'made here'", "-----BEGIN RSA PRIVATE KEY-----\n", " made here\n"},
        {"-t ecdsa -b 384 -f pem", "-----BEGIN EC PRIVATE KEY-----\n", userAtHost.c_str()},
        {"-f pkcs8", "-----BEGIN PRIVATE KEY-----\n", userAtHost.c_str()},
        {"-f ppk", "PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: none\nComment: ed25519-key-", nullptr},
        {"-t dsa -f openssh -C 'made here' -N 'new horse'", "-----BEGIN OPENSSH PRIVATE KEY-----\n", " made here\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string key = dir.File("k");
        ToolRun r = RunTool("generate --force -o " + Quote(key) + " " + c.args + (std::string(c.args).find("-t rsa") == std::string::npos ? "" : " -b 1024"));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(hvntest::ReadFile(key).rfind(c.start, 0), 0u) << hvntest::ReadFile(key).substr(0, 80);
        const std::string pub = hvntest::ReadFile(key + ".pub");
        if (c.pubEnd) {
            EXPECT_TRUE(pub.ends_with(c.pubEnd)) << pub;
        } else {
            EXPECT_TRUE(pub.ends_with(" " + CommentLine(hvntest::ReadFile(key)) + "\n")) << pub;
        }
        ToolRun back = RunTool("public -P 'new horse' " + Quote(key));
        EXPECT_EQ(back.status, 0) << back.err;
        EXPECT_EQ(pub.rfind(back.out.substr(0, back.out.size() - 1), 0), 0u);
    }
}

}  // namespace
}  // namespace tooltest
