#include "tests/tool/tool_harness.h"

#include <sstream>

namespace tooltest {

using hvntest::Run;

std::string Quote(const std::string& word) {
    std::string out = "'";
    for (char c : word) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

ToolRun RunTool(const std::string& args, const std::string& input) {
    static hvntest::TempDir scratch;
    std::string errFile = scratch.File("stderr");
    hvntest::CommandResult r = Run("timeout -k 10 " + std::to_string(kToolBound) + " " + Quote(HVN_TOOL_PATH) + " " +
                                   args + " <" + input + " 2>" + Quote(errFile));
    return {r.status, r.output, hvntest::ReadFile(errFile)};
}

TerminalRun OnTerminal(const std::string& steps, const std::string& args, const std::string& env) {
    hvntest::CommandResult r = Run(env + " python3 " + Quote(hvntest::SourcePath("tests/tool/on_terminal.py")) + " " +
                                   Quote(steps) + " " + Quote(HVN_TOOL_PATH) + " " + args + " </dev/null");
    TerminalRun t;
    size_t first = r.output.find('\n');
    size_t second = first == std::string::npos ? first : r.output.find('\n', first + 1);
    if (second == std::string::npos) {
        t.verdict = "driver failed: " + r.output;
        return t;
    }
    t.verdict = r.output.substr(0, first);
    t.echoOn = r.output.substr(first + 1, second - first - 1) == "echo on";
    t.seen = r.output.substr(second + 1);
    return t;
}

std::vector<std::string> Fields(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> fields;
    for (std::string f; in >> f;) fields.push_back(f);
    return fields;
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

namespace {

bool Make(const std::string& command) {
    hvntest::CommandResult r = Run("{ " + command + "; } >/dev/null 2>&1 </dev/null");
    EXPECT_EQ(r.status, 0) << command;
    return r.status == 0;
}

PeerKeys MakeKeys() {
    static hvntest::TempDir dir;
    PeerKeys keys{dir.path().string()};
    auto p = [&](const std::string& name) { return Quote(keys.Path(name)); };
    const std::string pass = Quote(kPassphrase);
    hvntest::WriteFile(keys.Path("pass.txt"), std::string(kPassphrase) + "\n");
    bool ok = true;
    for (const char* type : {"rsa", "dsa"}) {
        std::string t = type;
        ok &= Make("ssh-keygen -q -t " + t + (t == "rsa" ? " -b 2048" : "") + " -m PEM -N '' -f " + p(t + ".pem"));
        ok &= Make("cp " + p(t + ".pem") + " " + p(t + "_enc.pem") + " && ssh-keygen -q -p -m PEM -N " + pass +
                   " -f " + p(t + "_enc.pem"));
        ok &= Make("puttygen " + p(t + ".pem") + " -O private --ppk-param version=2 -o " + p(t + ".ppk"));
    }
    ok &= Make("puttygen " + p("rsa.pem") + " -O private --ppk-param version=2 --new-passphrase " + p("pass.txt") +
               " -o " + p("rsa_enc.ppk"));
    ok &= Make("puttygen " + p("rsa.pem") + " -O private-sshcom -o " + p("rsa.sshcom"));
    ok &= Make("puttygen " + p("rsa.pem") + " -O private --ppk-param version=3 --new-passphrase " + p("pass.txt") +
               " -o " + p("rsa_v3.ppk"));
    ok &= Make("openssl pkcs8 -topk8 -in " + p("rsa.pem") + " -outform DER -passout pass:" + pass + " -out " +
               p("rsa.p8"));
    ok &= Make("openssl pkcs12 -export -nocerts -inkey " + p("rsa.pem") + " -passout pass:" + pass + " -out " +
               p("rsa.p12"));
    ok &= Make("ssh-keygen -e -m PKCS8 -f " + p("rsa.pem.pub") + " > " + p("rsa.pub.pem"));
    ok &= Make("puttygen -t rsa1 -b 1024 --new-passphrase /dev/null -o " + p("rsa1.key"));
    EXPECT_TRUE(ok) << "peer keys incomplete in " << keys.dir;
    return keys;
}

}  // namespace

const PeerKeys& Keys() {
    for (const char* tool : {"ssh-keygen", "puttygen", "openssl"})
        EXPECT_TRUE(hvntest::ToolAvailable(tool)) << "peer tool missing: " << tool;
    static const PeerKeys keys = MakeKeys();
    return keys;
}

std::string SshKeygenDigest(const std::string& digest, const std::string& pubFile) {
    std::string option = digest == "bubblebabble" ? "-B" : "-l -E " + digest;
    return FirstLine(Run("ssh-keygen " + option + " -f " + Quote(pubFile) + " 2>/dev/null").output);
}

}  // namespace tooltest
