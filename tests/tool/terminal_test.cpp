// The passphrase prompts, driven on a pseudo-terminal: signals at the prompt, and generate's
// question asked twice.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/tool/tool_harness.h"

namespace tooltest {
namespace {

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

TEST(ToolTerminal, SignalsAtThePromptEndTheToolAtOnceAndLeaveEchoOn) {
    REQUIRE_TOOL("python3");
    const PeerKeys& keys = Keys();
    const std::string file = Quote(keys.Path("rsa_enc.pem"));
    struct Case {
        const char* what;
        std::string steps, verdict;
    } cases[] = {
        // No Enter follows: the tool must not wait for one.
        {"Ctrl-C", R"([{"expect": "passphrase for", "send": "\u0003"}])", "signal 2"},
        {"Ctrl-\\", R"([{"expect": "passphrase for", "send": "\u001c"}])", "signal 3"},
        {"SIGTERM", R"([{"expect": "passphrase for", "signal": 15, "at": "prompt"}])", "signal 15"},
        {"SIGHUP", R"([{"expect": "passphrase for", "signal": 1, "at": "prompt"}])", "signal 1"},
    };
    for (const Case& c : cases) {
        TerminalRun r = OnTerminal(c.steps, "fingerprint " + file);
        EXPECT_EQ(r.verdict, c.verdict) << c.what << ": " << r.seen;
        EXPECT_TRUE(r.echoOn) << c.what << " left the terminal without echo";
    }
    // Ctrl-Z stops the prompt; let go on, it asks again and takes the answer.
    TerminalRun stopped = OnTerminal(std::string(R"([{"expect": "passphrase for", "send": "\u001a"},)") +
                                         R"({"expect": "passphrase for", "send": ")" + kPassphrase + R"(\n"}])",
                                     "fingerprint " + file);
    EXPECT_EQ(stopped.verdict, "exit 0") << stopped.seen;
    EXPECT_EQ(Count(stopped.seen, "Enter passphrase for"), 2u) << stopped.seen;
    EXPECT_TRUE(stopped.echoOn);
}

TEST(ToolTerminal, GenerateAsksTwiceAndKeepsAskingUntilTheAnswersAgree) {
    REQUIRE_TOOL("python3");
    REQUIRE_TOOL("ssh-keygen");
    hvntest::TempDir dir;
    const std::string ask = "empty for no passphrase", again = "same passphrase again";
    struct Case {
        const char* what;
        std::string steps, passphrase;  // empty: a key in the clear
        size_t asked;
    } cases[] = {
        {"agreed at once", R"([{"expect": ")" + ask + R"(", "send": "first try\n"}, {"expect": ")" + again +
                               R"(", "send": "first try\n"}])",
         "first try", 1},
        {"too short, then mistyped, then agreed",
         R"([{"expect": ")" + ask + R"(", "send": "abc\n"}, {"expect": ")" + ask + R"(", "send": "one two\n"},)" +
             R"({"expect": ")" + again + R"(", "send": "one too\n"}, {"expect": ")" + ask + R"(", "send": "one two\n"},)" +
             R"({"expect": ")" + again + R"(", "send": "one two\n"}])",
         "one two", 3},
        {"empty for none", R"([{"expect": ")" + ask + R"(", "send": "\n"}, {"expect": ")" + again +
                               R"(", "send": "\n"}])",
         "", 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string key = dir.File("k" + std::to_string(n++));
        TerminalRun r = OnTerminal(c.steps, "generate -t dsa -o " + Quote(key));
        ASSERT_EQ(r.verdict, "exit 0") << c.what << ": " << r.seen;
        EXPECT_EQ(Count(r.seen, ask), c.asked) << c.what << ": " << r.seen;
        EXPECT_TRUE(r.echoOn);
        EXPECT_EQ(Shell("ssh-keygen -y -P " + Quote(c.passphrase) + " -f " + Quote(key) + " >/dev/null 2>&1").status, 0)
            << c.what << ": not encrypted with the agreed passphrase";
        if (!c.passphrase.empty()) {
            EXPECT_NE(Shell("ssh-keygen -y -P '' -f " + Quote(key) + " >/dev/null 2>&1").status, 0) << c.what;
        }
    }
    // Three answers that never agree: nothing is written.
    std::string none = R"([{"expect": ")" + ask + R"(", "send": "aaaa\n"}, {"expect": ")" + again +
                       R"(", "send": "bbbb\n"}, {"expect": ")" + ask + R"(", "send": "aaaa\n"}, {"expect": ")" + again +
                       R"(", "send": "bbbb\n"}, {"expect": ")" + ask + R"(", "send": "aaaa\n"}, {"expect": ")" + again +
                       R"(", "send": "bbbb\n"}])";
    TerminalRun r = OnTerminal(none, "generate -t dsa -o " + Quote(dir.File("never")));
    EXPECT_EQ(r.verdict, "exit 1") << r.seen;
    EXPECT_FALSE(std::filesystem::exists(dir.File("never")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("never.pub")));
}

}  // namespace
}  // namespace tooltest
