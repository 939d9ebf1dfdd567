// convert and generate into each private key format: what the peers read back from the output,
// and what the component reads back from it.
#include <gtest/gtest.h>

#include "tests/tool/tool_harness.h"

namespace tooltest {
namespace {

// Each peer is given a passphrase (an empty one when passFile is empty), so none ever prompts.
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

// The type and Base64 of the line, without puttygen's comment.
std::string PuttygenPublic(const std::string& file, const std::string& passFile) {
    hvntest::CommandResult r = Shell("puttygen " + Quote(file) + " -O public-openssh -o /dev/stdout" +
                                     " --old-passphrase " + Quote(passFile.empty() ? "/dev/null" : passFile) +
                                     " 2>/dev/null </dev/null");
    std::vector<std::string> f = Fields(r.output);
    return r.status == 0 && f.size() >= 2 ? f[0] + " " + f[1] : "";
}

const Peer kOpenSsl{"openssl", OpenSslPublic};
const Peer kPuttygen{"puttygen", PuttygenPublic};

struct FormatCase {
    const char* options;  // after convert
    const char* firstLine;
    const Peer* peer;
};

const FormatCase kFormatCases[] = {
    {"-f pkcs8", "-----BEGIN PRIVATE KEY-----", &kOpenSsl},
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
            const std::string expected = c.peer->publicKey(input, "");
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
                    EXPECT_EQ(FirstLine(written), c.firstLine);
                }
                ToolRun back = RunTool("public " + (encrypted ? "--passphrase-file " + Quote(pass) + " " : "") + Quote(out));
                EXPECT_EQ(back.status, 0) << back.err;
                EXPECT_EQ(back.out, ourLine);
            }
        }
    }
}

}  // namespace
}  // namespace tooltest
