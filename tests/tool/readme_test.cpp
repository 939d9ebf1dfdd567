// The README's tool examples run as written, in a scratch directory, with this build's tool.
#include <gtest/gtest.h>

#include "tests/tool/tool_harness.h"

namespace tooltest {
namespace {

TEST(ToolReadme, TheUsingTheToolExamplesRunAsWritten) {
    REQUIRE_TOOL("puttygen");
    REQUIRE_TOOL("ssh-keygen");
    std::string readme = hvntest::ReadFile(hvntest::SourcePath("README.md"));
    size_t section = readme.find("## Using the tool");
    ASSERT_NE(section, std::string::npos);
    size_t begin = readme.find("```sh\n", section);
    ASSERT_NE(begin, std::string::npos);
    begin += 6;
    size_t end = readme.find("```", begin);
    std::string block = readme.substr(begin, end - begin);
    // The first line names the wrapper at the top of the checkout and goes to a new directory;
    // the built tool and a directory of the test's stand in.
    const std::string first = "hvn=\"$PWD/hvnkeys\"; cd \"$(mktemp -d)\"\n";
    ASSERT_EQ(block.rfind(first, 0), 0u) << block.substr(0, 80);
    block = "hvn=" + Quote(HVN_TOOL_PATH) + "\n" + block.substr(first.size());
    hvntest::TempDir dir;
    hvntest::WriteFile(dir.File("example.sh"), "set -e\n" + block);
    hvntest::CommandResult r = Shell("cd " + Quote(dir.path().string()) + " && sh example.sh </dev/null 2>&1");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("SHA256:"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace tooltest
