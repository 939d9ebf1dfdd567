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

}  // namespace
}  // namespace tooltest
