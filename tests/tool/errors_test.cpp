// Exit statuses and the one-line messages of the main failures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/tool/tool_harness.h"

namespace tooltest {
namespace {

TEST(ToolErrors, RunTimeFailuresNameTheFileAndTheComponentMessage) {
    const PeerKeys& keys = Keys();
    hvntest::TempDir dir;
    hvntest::WriteFile(dir.File("garbage"), "this is not a key\n");
    hvntest::WriteFile(dir.File("broken.xml"), "<RSAKeyValue><Modulus>AQAB</Modulus></RSA");
    const std::string rsaPem = Quote(keys.Path("rsa_enc.pem"));
    REQUIRE_TOOL("ssh-keygen");
    ASSERT_EQ(Shell("ssh-keygen -q -t ed25519 -N '' -f " + Quote(dir.File("ed")) + " && ssh-keygen -q -t ecdsa -m PEM -N '' -f " +
                    Quote(dir.File("ec")))
                  .status,
              0);
    hvntest::WriteFile(dir.File("pass"), "pass word\n");
    ASSERT_EQ(Shell("openssl ecparam -genkey -name secp256k1 -out " + Quote(dir.File("ecparam.pem")) +
                    " && openssl genpkey -algorithm ed448 -out " + Quote(dir.File("ed448")) +
                    " && puttygen -t rsa1 -b 1024 --new-passphrase " + Quote(dir.File("pass")) + " -o " +
                    Quote(dir.File("rsa1_3des")) + " 2>/dev/null")
                  .status,
              0);
    const std::string import = "Failed to import key from file. (30006)";
    const std::string noPassphrase =
        " is encrypted and no passphrase was given (-P, --passphrase-file, or run on a terminal to be asked)";
    // The component's line, then (detail) what the tool can see.
    struct Case {
        std::string args, file, message, detail;
    } cases[] = {
        {"show " + Quote(dir.File("garbage")), dir.File("garbage"), import,
         "it is not a key file: no key header and no key line in it"},
        // No terminal here, so no prompt: a missing passphrase is a failed import.
        {"show " + rsaPem, keys.Path("rsa_enc.pem"), import, "this PEM key" + noPassphrase},
        {"show -P 'wrong horse' " + rsaPem, keys.Path("rsa_enc.pem"), import,
         "this PEM key is encrypted, and the passphrase given does not open it"},
        {"show -P 'wrong horse' " + Quote(keys.Path("rsa_enc.ppk")), keys.Path("rsa_enc.ppk"), import,
         "this PuTTY key file is encrypted, and the passphrase given does not open it"},
        {"show " + Quote(keys.Path("rsa.p8")), keys.Path("rsa.p8"), import,
         "it looks like DER (PKCS#12 or PKCS#8), which is read with its passphrase only"},
        // Keys of every type SSH names are read; the formats without a form for one say so.
        {"convert -f xml " + Quote(dir.File("ed")), dir.File("ed"),
         "ED25519 keys have no form in xml (they are written as openssh, ppk, pkcs8)", ""},
        {"convert -f pem " + Quote(dir.File("ed")), dir.File("ed"),
         "ED25519 keys have no form in pem (they are written as openssh, ppk, pkcs8)", ""},
        {"show " + Quote(dir.File("ed448")), dir.File("ed448"), "Unknown key format. (30007)",
         "it is a PKCS#8 key in the clear, of a type SSH has no name for (such as Ed448 or X25519)"},
        // openssl ecparam -genkey writes the curve's parameters first.
        {"show " + Quote(dir.File("ecparam.pem")), dir.File("ecparam.pem"), "Unknown key format. (30007)",
         "this PEM file holds an EC key on a curve SSH has no name for (it has nistp256, nistp384 and nistp521)"},
        // puttygen -t rsa1 encrypts with 3DES, which the component does not read.
        {"show -P 'pass word' " + Quote(dir.File("rsa1_3des")), dir.File("rsa1_3des"), import,
         "this SSH1 key is encrypted with 3DES, which the component does not read (it reads DES); puttygen converts it"},
        {"passphrase -P 'pass word' -N 'new words' " + Quote(keys.Path("rsa.pem.pub")), keys.Path("rsa.pem.pub"),
         "it holds a public key only, which has no passphrase", ""},
        {"show " + Quote(dir.File("broken.xml")), dir.File("broken.xml"), "Failed to import key from XML data. (30012)", ""},
        {"convert " + Quote(keys.Path("rsa.pem.pub")), keys.Path("rsa.pem.pub"), "Only public key is available. (30011)", ""},
        {"convert -f xml " + Quote(keys.Path("dsa.pem.pub")), keys.Path("dsa.pem.pub"),
         "Only public key is available. (30011)", ""},
        {"convert -N abc " + Quote(keys.Path("rsa.pem")), keys.Path("rsa.pem"),
         "Password too short. It should be at least 4 bytes. (30000)", ""},
        {"show " + Quote(dir.File("missing")), dir.File("missing"), "No such file or directory", ""},
        {"show -P 'wrong horse' " + Quote(keys.Path("rsa_v3.ppk")), keys.Path("rsa_v3.ppk"), import,
         "this PuTTY key file is encrypted, and the passphrase given does not open it"},
        {"public -o " + Quote(dir.File("no/such/dir/k.pub")) + " " + Quote(keys.Path("rsa.pem")),
         dir.File("no/such/dir/k.pub"), "cannot create file: No such file or directory", ""},
        {"show --passphrase-file " + Quote(dir.File("missing")) + " " + rsaPem, dir.File("missing"),
         "cannot read passphrase file: No such file or directory", ""},
    };
    for (const Case& c : cases) {
        ToolRun r = RunTool(c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        std::string expected = "hvnkeys: " + c.file + ": " + c.message + "\n";
        if (!c.detail.empty()) expected += "hvnkeys: " + c.file + ": " + c.detail + "\n";
        EXPECT_EQ(r.err, expected) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
        EXPECT_EQ(r.err.find("horse"), std::string::npos) << "passphrase printed: " << c.args;
    }
}

TEST(ToolErrors, UsageErrorsExitTwo) {
    const PeerKeys& keys = Keys();
    const std::string key = Quote(keys.Path("rsa.pem"));
    const std::string pass = Quote(keys.Path("pass.txt"));
    struct Case {
        std::string args;
        const char* mentions;
    } cases[] = {
        {"", "usage: hvnkeys"},  // no command: the overview, and status 2
        {"frobnicate", "unknown command 'frobnicate'"},
        {"show --bogus " + key, "unknown option --bogus"},
        {"show -q " + key, "unknown option -q"},
        {"show", "expected one FILE"},
        {"show " + key + " " + key, "expected one FILE"},
        {"fingerprint", "expected at least one FILE"},
        {"fingerprint -E sha512 " + key, "unknown digest 'sha512'"},
        {"fingerprint " + key + " -E", "option -E needs a value"},
        {"generate -t ed448 -o x", "unknown key type 'ed448'"},
        {"generate -t ecdsa -b 512 -o x", "ECDSA keys are 256, 384 or 521 bits"},
        {"generate -t ed25519 -f xml -o x", "ED25519 keys have no form in xml"},
        {"generate -b many -o x", "invalid key size 'many'"},
        {"generate -t rsa -b 70000 -o x", "RSA key size 70000 outside 1024 to 16384 bits"},
        // The sizes ssh-keygen refuses are refused before any work.
        {"generate -t rsa -b 512 -o x", "RSA key size 512 outside 1024 to 16384 bits"},
        {"generate -t rsa -b 16385 -o x", "RSA key size 16385 outside"},
        {"generate -t dsa -b 2048 -o x", "DSA keys are 1024 bits"},
        {"generate -b 99999999999999999999 -o x", "invalid key size"},
        {"generate -t rsa", "-o FILE is required"},
        {"public -f ssh2 " + key, "unknown format 'ssh2'"},
        {"convert -f der " + key, "unknown format 'der'"},
        {"convert -f xml -N 'four+' " + key, "a new passphrase applies to -f pem"},
        {"convert -f pem -C note " + key, "-C applies to -f openssh, ppk only"},
        {"convert -f pkcs8 --ppk-version 2 " + key, "--ppk-version applies to -f ppk only"},
        {"convert -f ppk --ppk-version 4 " + key, "unknown PuTTY key file version '4' (2 or 3)"},
        {"convert -f ppk -C 'two\nlines' " + key, "a comment is one line"},
        {"generate -f xml-public -o x", "unknown format 'xml-public'"},
        {"show -P x --passphrase-file " + pass + " " + key, "exclude each other"},
        {"show --json=yes " + key, "takes no value"},
    };
    for (const Case& c : cases) {
        ToolRun r = RunTool(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        std::string said = r.err + r.out;
        EXPECT_NE(said.find(c.mentions), std::string::npos) << c.args << ": " << said;
    }
}

TEST(ToolErrors, OneBadFileAmongSeveralStillPrintsTheOthers) {
    const PeerKeys& keys = Keys();
    hvntest::TempDir dir;
    hvntest::WriteFile(dir.File("bad"), "nope");
    ToolRun r = RunTool("fingerprint " + Quote(keys.Path("rsa.pem")) + " " + Quote(dir.File("bad")) + " " +
                        Quote(keys.Path("dsa.pem")));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
    EXPECT_NE(r.out.find("(RSA)\n"), std::string::npos);
    EXPECT_NE(r.out.find("(DSA)\n"), std::string::npos);
    EXPECT_EQ(r.err, "hvnkeys: " + dir.File("bad") + ": Failed to import key from file. (30006)\nhvnkeys: " +
                         dir.File("bad") + ": it is not a key file: no key header and no key line in it\n");
}

TEST(ToolErrors, OutputsAreNotOverwrittenWithoutForce) {
    const PeerKeys& keys = Keys();
    hvntest::TempDir dir;
    std::string target = dir.File("out");
    for (const std::string& command : {std::string("public -f pem"), std::string("convert -f pem"),
                                       std::string("convert -f xml-public")}) {
        hvntest::WriteFile(target, "precious");
        ToolRun r = RunTool(command + " -o " + Quote(target) + " " + Quote(keys.Path("rsa.pem")));
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_EQ(r.err, "hvnkeys: " + target + ": file exists (use --force to overwrite)\n") << command;
        EXPECT_EQ(hvntest::ReadFile(target), "precious") << command;
        ToolRun forced = RunTool(command + " --force -o " + Quote(target) + " " + Quote(keys.Path("rsa.pem")));
        EXPECT_EQ(forced.status, 0) << command << ": " << forced.err;
        EXPECT_NE(hvntest::ReadFile(target), "precious") << command;
        std::filesystem::remove(target);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 0) << "temporary files left";
}

TEST(ToolErrors, PrivateOutputsAre0600AndPublicOnes0644LessTheUmask) {
    const PeerKeys& keys = Keys();
    hvntest::TempDir dir;
    struct Case {
        const char* args;
        const char* umask;
        unsigned mode;
    } cases[] = {{"convert -f pem", "022", 0600}, {"convert -f xml", "000", 0600}, {"convert -f xml-public", "022", 0644},
                 {"public -f pem", "000", 0644},  {"public", "000", 0644},         {"public", "077", 0600},
                 {"public -f rfc4716", "027", 0640}};
    int n = 0;
    for (const Case& c : cases) {
        std::string file = dir.File("f" + std::to_string(n++));
        hvntest::CommandResult r = Shell(std::string("umask ") + c.umask + "; " + Quote(HVN_TOOL_PATH) + " " + c.args + " -o " +
                                                Quote(file) + " " + Quote(keys.Path("rsa.ppk")) + " </dev/null");
        ASSERT_EQ(r.status, 0) << c.args;
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.mode) << c.args << " under umask " << c.umask;
    }
}

}  // namespace
}  // namespace tooltest
