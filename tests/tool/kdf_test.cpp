// Key derivations run only with a passphrase: a file that says it is encrypted is refused, or
// asked for, before any derivation. A PuTTY file whose Argon2 takes 128 MiB shows it in the
// peak memory of the run.
#include <gtest/gtest.h>

#include "tests/tool/tool_harness.h"

namespace tooltest {
namespace {

// Peak resident memory of the tool's run, in KiB, and its status and standard error.
struct Measured {
    long peakKiB = -1;
    int status = -1;
    std::string err;
};

Measured PeakOf(const std::string& args) {
    hvntest::TempDir dir;
    const std::string script =
        "import resource, subprocess, sys\n"
        "r = subprocess.run(sys.argv[1], shell=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, "
        "stderr=subprocess.PIPE)\n"
        "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, r.returncode)\n"
        "sys.stdout.write(r.stderr.decode(errors='replace'))\n";
    hvntest::WriteFile(dir.File("peak.py"), script);
    hvntest::CommandResult r = Shell("python3 " + Quote(dir.File("peak.py")) + " " + Quote(Quote(HVN_TOOL_PATH) + " " + args));
    Measured m;
    std::vector<std::string> f = Fields(FirstLine(r.output));
    if (f.size() < 2) return m;
    m.peakKiB = std::stol(f[0]);
    m.status = std::stoi(f[1]);
    m.err = r.output.substr(r.output.find('\n') + 1);
    return m;
}

TEST(ToolKdf, NoDerivationWithoutAPassphrase) {
    REQUIRE_TOOL("puttygen");
    REQUIRE_TOOL("python3");
    hvntest::TempDir dir;
    const std::string key = dir.File("big.ppk"), pass = dir.File("pass");
    hvntest::WriteFile(pass, "pass word\n");
    ASSERT_EQ(Shell("puttygen -t rsa -b 1024 --new-passphrase " + Quote(pass) +
                    " --ppk-param version=3,memory=131072,passes=1 -o " + Quote(key) + " 2>/dev/null")
                  .status,
              0);
    const long argon2KiB = 131072;
    for (const char* command : {"show", "convert -f pem", "passphrase -N 'new words'"}) {
        Measured m = PeakOf(std::string(command) + " " + Quote(key));
        EXPECT_EQ(m.status, 1) << command;
        EXPECT_NE(m.err.find("is encrypted and no passphrase was given"), std::string::npos) << command << ": " << m.err;
        EXPECT_GT(m.peakKiB, 0) << command;
        EXPECT_LT(m.peakKiB, argon2KiB / 4) << command << ": Argon2 ran without a passphrase";
    }
    // With the passphrase it runs (the measure sees it), and the public half needs none.
    Measured opened = PeakOf("show --passphrase-file " + Quote(pass) + " " + Quote(key));
    EXPECT_EQ(opened.status, 0) << opened.err;
    EXPECT_GT(opened.peakKiB, argon2KiB);
    Measured pub = PeakOf("public " + Quote(key));
    EXPECT_EQ(pub.status, 0) << pub.err;
    EXPECT_LT(pub.peakKiB, argon2KiB / 4);
}

// A file asking for more rounds than the budget is refused with the numbers, before bcrypt runs;
// --kdf-limit raises the budget for one run, and takes only a number.
TEST(ToolKdf, LimitOptionSetsTheBudgetOfEveryLoad) {
    REQUIRE_TOOL("ssh-keygen");
    hvntest::TempDir dir;
    const std::string key = dir.File("costly"), pass = dir.File("pass");
    hvntest::WriteFile(pass, "pass word\n");
    ASSERT_EQ(Shell("ssh-keygen -q -t ed25519 -a 130 -N 'pass word' -C costly -f " + Quote(key)).status, 0);
    const std::string withPass = " --passphrase-file " + Quote(pass) + " ";

    const ToolRun refused = RunTool("show" + withPass + Quote(key));
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("more key derivation work than allowed: 130 rounds, limit 128"), std::string::npos)
        << refused.err;
    const ToolRun lowered = RunTool("convert -f pem --kdf-limit 16" + withPass + Quote(key));
    EXPECT_EQ(lowered.status, 1);
    EXPECT_NE(lowered.err.find("130 rounds, limit 16"), std::string::npos) << lowered.err;

    const ToolRun raised = RunTool("fingerprint --kdf-limit 130" + withPass + Quote(key));
    EXPECT_EQ(raised.status, 0) << raised.err;
    EXPECT_NE(raised.out.find("costly (ED25519)"), std::string::npos) << raised.out;

    for (const char* bad : {"-1", "many", "", "12x"}) {
        const ToolRun usage = RunTool(std::string("show --kdf-limit '") + bad + "'" + withPass + Quote(key));
        EXPECT_EQ(usage.status, 2) << bad;
    }
}

}  // namespace
}  // namespace tooltest
