// Ed25519 and ECDSA keys through every command: peer-made keys read as the peers see them,
// every format that has a form for the type written and read back by the peer that owns it,
// and the formats without one refused before anything is written.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/tool/tool_harness.h"

namespace tooltest {
namespace {

struct TypeCase {
    const char* name;
    const char* make;  // ssh-keygen options
    const char* sshName;
    const char* curve;  // null for Ed25519
    const char* formats[4];
};

const TypeCase kTypes[] = {
    {"ed25519", "-t ed25519", "ssh-ed25519", nullptr, {"openssh", "ppk", "pkcs8", nullptr}},
    {"p256", "-t ecdsa -b 256", "ecdsa-sha2-nistp256", "nistp256", {"openssh", "ppk", "pkcs8", "pem"}},
    {"p384", "-t ecdsa -b 384", "ecdsa-sha2-nistp384", "nistp384", {"openssh", "ppk", "pkcs8", "pem"}},
    {"p521", "-t ecdsa -b 521", "ecdsa-sha2-nistp521", "nistp521", {"openssh", "ppk", "pkcs8", "pem"}},
};

std::string KeyPart(const std::string& line) {
    std::vector<std::string> f = Fields(line);
    return f.size() >= 2 ? f[0] + " " + f[1] : "";
}

// The public line the peer that owns a format derives from a file of it. ssh-keygen 9.2 has no
// PKCS#8 form of Ed25519: there openssl's SubjectPublicKeyInfo is compared with the tool's.
std::string PeerPublic(const std::string& format, const std::string& file, const std::string& original) {
    if (format == "ppk") return Shell("puttygen " + Quote(file) + " -O public-openssh -o /dev/stdout").output;
    if (format == "pkcs8") {
        std::string spki = Shell("openssl pkey -in " + Quote(file) + " -pubout").output;
        if (hvntest::ReadFile(original + ".pub").rfind("ssh-ed25519 ", 0) == 0)
            return spki == RunTool("public -f pem " + Quote(original)).out ? hvntest::ReadFile(original + ".pub") : "";
        hvntest::WriteFile(file + ".spki", spki);
        return Shell("ssh-keygen -i -m PKCS8 -f " + Quote(file + ".spki")).output;
    }
    return Shell("ssh-keygen -y -f " + Quote(file)).output;
}

TEST(ToolKeyTypes, PeerKeysOfEachTypeReadAndWrittenInEveryFormThatCarriesThem) {
    REQUIRE_TOOL("ssh-keygen");
    REQUIRE_TOOL("puttygen");
    REQUIRE_TOOL("openssl");
    hvntest::TempDir dir;
    for (const TypeCase& t : kTypes) {
        SCOPED_TRACE(t.name);
        const std::string key = dir.File(t.name);
        ASSERT_EQ(Shell("ssh-keygen -q " + std::string(t.make) + " -N '' -C 'from ssh-keygen' -f " + Quote(key)).status, 0);
        const std::string line = hvntest::ReadFile(key + ".pub");
        for (const char* digest : {"sha256", "md5"}) {
            EXPECT_EQ(RunTool("fingerprint -E " + std::string(digest) + " " + Quote(key)).out,
                      Shell("ssh-keygen -l -E " + std::string(digest) + " -f " + Quote(key)).output);
        }
        EXPECT_EQ(RunTool("bubblebabble " + Quote(key + ".pub")).out, Shell("ssh-keygen -B -f " + Quote(key + ".pub")).output);
        EXPECT_EQ(RunTool("public " + Quote(key)).out, line);
        ToolRun json = RunTool("show --json " + Quote(key));
        ASSERT_EQ(json.status, 0) << json.err;
        EXPECT_NE(json.out.find("\"keytype\": \"" + std::string(t.sshName) + "\""), std::string::npos) << json.out;
        EXPECT_NE(json.out.find(t.curve ? "\"curve\": \"" + std::string(t.curve) + "\"" : "\"curve\": null"),
                  std::string::npos)
            << json.out;
        EXPECT_NE(json.out.find("\"private\": true"), std::string::npos) << json.out;
        for (const char* format : t.formats) {
            if (!format) continue;
            SCOPED_TRACE(format);
            const std::string out = dir.File(std::string(t.name) + "." + format);
            ToolRun r = RunTool("convert -f " + std::string(format) + " -o " + Quote(out) + " " + Quote(key));
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(KeyPart(PeerPublic(format, out, key)), KeyPart(line));
            // And the tool reads its own output back to the same key.
            EXPECT_EQ(KeyPart(RunTool("public " + Quote(out)).out), KeyPart(line));
        }
        // No form in XML (nor PEM for Ed25519): refused before any file is made.
        for (const char* format : {"xml", "xml-public", "pem"}) {
            if (std::string(format) == "pem" && t.curve) continue;
            const std::string out = dir.File(std::string(t.name) + ".refused");
            ToolRun r = RunTool("convert -f " + std::string(format) + " -o " + Quote(out) + " " + Quote(key));
            EXPECT_EQ(r.status, 1) << format;
            EXPECT_NE(r.err.find("keys have no form in " + std::string(format)), std::string::npos) << r.err;
            EXPECT_FALSE(std::filesystem::exists(out)) << format;
        }
        ToolRun ssh1 = RunTool("public -f ssh1 " + Quote(key));
        EXPECT_EQ(ssh1.status, 1);
        EXPECT_EQ(ssh1.out, "");
    }
}

TEST(ToolKeyTypes, KeysOfTheNewTypesFromPuttygenAndOpenssl) {
    REQUIRE_TOOL("puttygen");
    REQUIRE_TOOL("openssl");
    REQUIRE_TOOL("ssh-keygen");
    hvntest::TempDir dir;
    const std::string pass = dir.File("pass");
    hvntest::WriteFile(pass, "pass word\n");
    // puttygen's encrypted Ed25519 and ECDSA files, and openssl's P-384 and Ed25519 PKCS#8 and
    // ecparam output (the curve's parameters before the key).
    ASSERT_EQ(Shell("puttygen -t ed25519 --new-passphrase " + Quote(pass) + " -C putty-ed -o " + Quote(dir.File("ed.ppk")) +
                    " && puttygen -t ecdsa -b 384 --new-passphrase /dev/null -o " + Quote(dir.File("ec.ppk")) +
                    " && openssl genpkey -algorithm ed25519 -out " + Quote(dir.File("ed.p8")) +
                    " && openssl ecparam -genkey -name secp384r1 -out " + Quote(dir.File("ecparam.pem")))
                  .status,
              0);
    struct Case {
        const char* file;
        const char* type;
        const char* options;
    } cases[] = {{"ed.ppk", "ED25519", "--passphrase-file "}, {"ec.ppk", "ECDSA", ""}, {"ed.p8", "ED25519", ""},
                 {"ecparam.pem", "ECDSA", ""}};
    for (const Case& c : cases) {
        const std::string file = dir.File(c.file);
        const std::string options = *c.options ? std::string(c.options) + Quote(pass) + " " : "";
        ToolRun show = RunTool("show " + options + Quote(file));
        ASSERT_EQ(show.status, 0) << c.file << ": " << show.err;
        EXPECT_NE(show.out.find("Type:         " + std::string(c.type) + "\n"), std::string::npos) << show.out;
        EXPECT_NE(show.out.find("Private key:  yes\n"), std::string::npos) << show.out;
        // Back out as OpenSSH's format, which ssh-keygen reads to the same public key.
        const std::string out = dir.File(std::string(c.file) + ".openssh");
        ToolRun r = RunTool("convert -N '' -f openssh -o " + Quote(out) + " " + options + Quote(file));
        ASSERT_EQ(r.status, 0) << c.file << ": " << r.err;
        EXPECT_EQ(KeyPart(Shell("ssh-keygen -y -f " + Quote(out)).output), KeyPart(RunTool("public " + options + Quote(file)).out))
            << c.file;
    }
    // The PuTTY file's comment comes through.
    EXPECT_EQ(Fields(RunTool("public " + Quote(dir.File("ed.ppk"))).out).back(), "putty-ed");
}

}  // namespace
}  // namespace tooltest
