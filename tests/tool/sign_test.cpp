// hvnkeys sign, verify and certify, judged by ssh-keygen -Y and ssh-keygen -L.
#include "tests/tool/tool_harness.h"

#include <sys/resource.h>

#include <filesystem>

namespace tooltest {
namespace {

using hvntest::ReadFile;
using hvntest::TempDir;
using hvntest::WriteFile;

TEST(ToolSign, SignaturesVerifyWithSshKeygenAndBack) {
    REQUIRE_TOOL("ssh-keygen");
    const PeerKeys& keys = Keys();
    TempDir dir;
    const std::string a = dir.File("a.txt"), b = dir.File("b.txt");
    WriteFile(a, "first file\n");
    WriteFile(b, std::string(100000, 'b'));
    for (const char* key : {"rsa.pem", "dsa.pem", "rsa_enc.ppk"}) {
        SCOPED_TRACE(key);
        const ToolRun sign = RunTool("sign -n file --force -f " + Quote(keys.Path(key)) + " --passphrase-file " +
                                     Quote(keys.Path("pass.txt")) + " " + Quote(a) + " " + Quote(b));
        ASSERT_EQ(sign.status, 0) << sign.err;
        const std::string pub = keys.Path(std::string(key) == "rsa_enc.ppk" ? "rsa.pem.pub" : std::string(key) + ".pub");
        WriteFile(dir.File("allowed"), "me@example.com namespaces=\"file\" " + ReadFile(pub));
        for (const std::string& f : {a, b}) {
            const auto keygen = Shell("ssh-keygen -Y verify -f " + Quote(dir.File("allowed")) +
                                      " -I me@example.com -n file -s " + Quote(f + ".sig") + " < " + Quote(f) + " 2>&1");
            EXPECT_EQ(keygen.status, 0) << keygen.output;
            const ToolRun ours = RunTool("verify -n file -s " + Quote(f + ".sig") + " -f " + Quote(pub), f);
            EXPECT_EQ(ours.status, 0) << ours.err;
            EXPECT_EQ(FirstLine(ours.out).rfind("Good \"file\" signature with ", 0), 0u) << ours.out;
        }
    }

    // ssh-keygen's signatures, checked by key and by allowed_signers.
    const std::string ed = dir.File("ed");
    ASSERT_EQ(Shell("ssh-keygen -q -N '' -t ed25519 -f " + Quote(ed)).status, 0);
    std::filesystem::remove(a + ".sig");
    ASSERT_EQ(Shell("ssh-keygen -q -Y sign -f " + Quote(ed) + " -n git " + Quote(a) + " 2>&1").status, 0);
    WriteFile(dir.File("allowed"), "*@example.com namespaces=\"git\" " + ReadFile(ed + ".pub"));
    const std::string sig = Quote(a + ".sig");
    const ToolRun good = RunTool("verify -n git -s " + sig + " -I me@example.com -a " + Quote(dir.File("allowed")), a);
    EXPECT_EQ(good.status, 0) << good.err;
    const std::string fp = Fields(Shell("ssh-keygen -l -E sha256 -f " + Quote(ed + ".pub")).output).at(1);
    EXPECT_EQ(good.out, "Good \"git\" signature for me@example.com with ED25519 key " + fp + "\n");

    // Refusals: each exits 1 and says why.
    WriteFile(dir.File("cut.sig"), ReadFile(a + ".sig").substr(0, 100));
    const struct {
        std::string args;
        std::string input;
        std::string why;
    } refused[] = {
        {"verify -n file -s " + sig + " -f " + Quote(ed + ".pub"), a, "namespace \"git\" is not \"file\""},
        {"verify -n git -s " + sig + " -f " + Quote(ed + ".pub"), b, "does not verify"},
        {"verify -n git -s " + sig + " -f " + Quote(keys.Path("rsa.pem.pub")), a, "does not verify"},
        {"verify -n git -s " + sig + " -I me@example.org -a " + Quote(dir.File("allowed")), a, "not an allowed signer"},
        {"verify -n git -s " + Quote(dir.File("cut.sig")) + " -f " + Quote(ed + ".pub"), a, "malformed signature"},
    };
    for (const auto& r : refused) {
        const ToolRun run = RunTool(r.args, r.input);
        EXPECT_EQ(run.status, 1) << r.args;
        EXPECT_NE(run.err.find(r.why), std::string::npos) << r.args << "\n" << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
}

TEST(ToolSign, StandardInputAndExistingSignatures) {
    const PeerKeys& keys = Keys();
    TempDir dir;
    const std::string f = dir.File("f");
    WriteFile(f, "data\n");
    const ToolRun piped = RunTool("sign -n file -f " + Quote(keys.Path("rsa.pem")), f);
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out.rfind("-----BEGIN SSH SIGNATURE-----\n", 0), 0u);
    WriteFile(f + ".sig", "kept");
    const ToolRun again = RunTool("sign -n file -f " + Quote(keys.Path("rsa.pem")) + " " + Quote(f));
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(ReadFile(f + ".sig"), "kept");
    // A public key cannot sign, and says so in the component's words; nothing is written.
    const ToolRun pub = RunTool("sign -n file -f " + Quote(keys.Path("rsa.pem.pub")) + " " + Quote(dir.File("g")));
    EXPECT_EQ(pub.status, 1);
    EXPECT_FALSE(std::filesystem::exists(dir.File("g.sig")));
    EXPECT_EQ(RunTool("sign -f " + Quote(keys.Path("rsa.pem")) + " " + Quote(f)).status, 2);  // no namespace
}

TEST(ToolSign, OneGigabyteInConstantMemory) {
    REQUIRE_TOOL("ssh-keygen");
    const PeerKeys& keys = Keys();
    TempDir dir;
    const std::string big = dir.File("big");
    ASSERT_EQ(Shell("truncate -s 1G " + Quote(big)).status, 0);
    const auto sign = Shell(std::string(HVN_TOOL_PATH) + " sign -n file -f " + Quote(keys.Path("rsa.pem")) + " " +
                            Quote(big) + " 2>&1");
    ASSERT_EQ(sign.status, 0) << sign.output;
    const auto verify = Shell(std::string(HVN_TOOL_PATH) + " verify -n file -s " + Quote(big + ".sig") + " -f " +
                              Quote(keys.Path("rsa.pem.pub")) + " < " + Quote(big) + " 2>&1");
    EXPECT_EQ(verify.status, 0) << verify.output;
    // Peak resident size of the runs so far, not an address-space limit, which the sanitizer
    // builds' reservations would exceed: far less than the file means it was streamed.
    rusage children{};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &children), 0);
    EXPECT_LT(children.ru_maxrss, 200L * 1024) << "peak KiB";
    const auto keygen = Shell("ssh-keygen -Y check-novalidate -n file -s " + Quote(big + ".sig") + " < " + Quote(big) + " 2>&1");
    EXPECT_EQ(keygen.status, 0) << keygen.output;
}

TEST(ToolCertify, CertificatesAsSshKeygenListsThem) {
    REQUIRE_TOOL("ssh-keygen");
    const PeerKeys& keys = Keys();
    TempDir dir;
    const std::string user = dir.File("user"), host = dir.File("host");
    for (const std::string& k : {user, host}) ASSERT_EQ(Shell("ssh-keygen -q -N '' -t ed25519 -C k -f " + Quote(k)).status, 0);
    const std::string ca = Quote(keys.Path("rsa.pem"));

    const ToolRun u = RunTool("certify -s " + ca + " -I 'alice id' -n alice,bob -V 20250101Z:20300101Z -z 42 -O no-pty "
                              "-O force-command=/bin/true -O source-address=10.0.0.0/8 " + Quote(user + ".pub"));
    ASSERT_EQ(u.status, 0) << u.err;
    EXPECT_NE(u.err.find("Signed user key " + user + "-cert.pub: id \"alice id\" serial 42 for alice,bob valid from"),
              std::string::npos) << u.err;
    const std::string listed = Shell("TZ=UTC ssh-keygen -L -f " + Quote(user + "-cert.pub")).output;
    for (const char* expected :
         {"Type: ssh-ed25519-cert-v01@openssh.com user certificate", "(using rsa-sha2-512)", "Key ID: \"alice id\"",
          "Serial: 42", "Valid: from 2025-01-01T00:00:00 to 2030-01-01T00:00:00", "                alice\n",
          "                bob\n", "force-command /bin/true", "source-address 10.0.0.0/8", "permit-X11-forwarding",
          "permit-user-rc"})
        EXPECT_NE(listed.find(expected), std::string::npos) << expected << "\n" << listed;
    EXPECT_EQ(listed.find("permit-pty"), std::string::npos) << listed;
    EXPECT_EQ(Fields(ReadFile(user + "-cert.pub")).at(2), "k");  // the key's comment stays

    // show prints what ssh-keygen -L prints, and the same fields as JSON.
    const ToolRun shown = RunTool("show " + Quote(user + "-cert.pub"));
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.out, Shell("ssh-keygen -L -f " + Quote(user + "-cert.pub")).output);
    const ToolRun json = RunTool("show --json " + Quote(user + "-cert.pub"));
    ASSERT_EQ(json.status, 0) << json.err;
    WriteFile(dir.File("show.json"), json.out);
    EXPECT_EQ(Shell("python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(d[\"serial\"], d[\"principals\"], "
                    "d[\"critical_options\"][0], d[\"signature_valid\"])' " + Quote(dir.File("show.json"))).output,
              "42 ['alice', 'bob'] {'name': 'force-command', 'value': '/bin/true'} True\n");

    const ToolRun h = RunTool("certify -q -s " + ca + " -I hostid -h -n host.example " + Quote(host + ".pub"));
    ASSERT_EQ(h.status, 0) << h.err;
    EXPECT_TRUE(h.err.empty()) << h.err;
    const std::string hostListed = Shell("ssh-keygen -L -f " + Quote(host + "-cert.pub")).output;
    EXPECT_NE(hostListed.find("host certificate"), std::string::npos) << hostListed;
    EXPECT_NE(hostListed.find("Valid: forever"), std::string::npos) << hostListed;
    EXPECT_NE(hostListed.find("Extensions: (none)"), std::string::npos) << hostListed;

    // Bad requests: usage errors, and no certificate written.
    std::filesystem::remove(user + "-cert.pub");
    for (const char* bad : {"-I x -n \"$(printf 'al\\tice')\"", "-I x -n alice,,bob", "-I x -V 19690101:forever",
                                   "-I x -V always:21070101", "-I x -V +1d:-1d", "-I x -O no-such-thing",
                                   "-I x -z -1", "-I \"$(printf 'a\\nb')\"", "-I x -h -O no-pty"}) {
        const ToolRun run = RunTool("certify -s " + ca + " " + std::string(bad) + " " + Quote(user + ".pub"));
        EXPECT_EQ(run.status, 2) << bad << "\n" << run.err;
        EXPECT_FALSE(std::filesystem::exists(user + "-cert.pub")) << bad;
    }
}

}  // namespace
}  // namespace tooltest
