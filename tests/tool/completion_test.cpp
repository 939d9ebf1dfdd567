// The bash completion is the command table's: the file in the sources is what the tool makes
// of its table, and it offers exactly what each command takes.
#include <gtest/gtest.h>

#include "tests/tool/tool_harness.h"

namespace tooltest {
namespace {

std::string Complete(const std::string& words) {
    const std::string script = hvntest::SourcePath("tools/hvnkeys/hvnkeys.bash");
    return Shell("cd / && bash -c " + Quote("source " + Quote(script) + "; COMP_WORDS=(" + words +
                                           "); COMP_CWORD=$((${#COMP_WORDS[@]}-1)); _hvnkeys; echo \"${COMPREPLY[*]}\""))
        .output;
}

TEST(ToolCompletion, MadeFromTheCommandTableAndOfferingWhatEachCommandTakes) {
    REQUIRE_TOOL("bash");
    ToolRun made = RunTool("--bash-completion");
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out, hvntest::ReadFile(hvntest::SourcePath("tools/hvnkeys/hvnkeys.bash")))
        << "tools/hvnkeys/hvnkeys.bash is stale: remake it with hvnkeys --bash-completion";
    struct Case {
        const char* words;
        const char* offered;
    } cases[] = {
        {"hvnkeys gen", "generate\n"},
        {"hvnkeys help fi", "fingerprint\n"},
        {"hvnkeys help show x", "\n"},                       // help takes one command, no files
        {"hvnkeys fingerprint --new", "\n"},                 // options the command rejects are not offered
        {"hvnkeys fingerprint -N", "\n"},
        {"hvnkeys fingerprint -E sha", "sha1 sha256\n"},
        {"hvnkeys convert --ppk-version ''", "2 3\n"},
        {"hvnkeys generate -t ''", "ed25519 ecdsa rsa dsa\n"},
        {"hvnkeys generate -f ''", "pem openssh ppk pkcs8 xml\n"},
        {"hvnkeys convert -f x", "xml xml-public\n"},
        {"hvnkeys public -f ''", "openssh rfc4716 ssh1 pem\n"},
        {"hvnkeys convert --fo", "--format --force\n"},
        {"hvnkeys generate ''", "\n"},                       // generate has no file operands
    };
    for (const Case& c : cases) EXPECT_EQ(Complete(c.words), c.offered) << c.words;
}

}  // namespace
}  // namespace tooltest
