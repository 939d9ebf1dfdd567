// Running the built hvnkeys tool as a process, and a set of peer-made keys to run it on.
#pragma once

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace tooltest {

struct ToolRun {
    int status = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs "hvnkeys <args>" through the shell; args are shell words (quote paths with Quote).
// Standard input is input (a shell redirection source), /dev/null by default, so a test
// never waits on a prompt. A run is bounded: past kToolBound seconds it is killed and its
// status is 124, as timeout(1) reports it.
inline constexpr int kToolBound = 300;
ToolRun RunTool(const std::string& args, const std::string& input = "/dev/null");

// A run of the tool on a pseudo-terminal of its own, driven by on_terminal.py (see there for
// the steps): how it ended ("exit 0", "signal 2", "timeout"), whether the terminal echoes
// afterwards, and everything the terminal showed. Bounded by the driver, which kills the tool
// and says "timeout" when the bound passes.
struct TerminalRun {
    std::string verdict;
    bool echoOn = false;
    std::string seen;
};
// steps: the JSON list of steps; args: shell words after the tool's path; env: assignments
// put before the command ("TMPDIR=/x").
TerminalRun OnTerminal(const std::string& steps, const std::string& args, const std::string& env = "");

// A peer command line (test bodies cannot say Run: gtest's Test::Run hides it).
inline hvntest::CommandResult Shell(const std::string& command) { return hvntest::Run(command); }

// A single-quoted shell word.
std::string Quote(const std::string& word);

std::vector<std::string> Fields(const std::string& line);
std::string FirstLine(const std::string& text);

// Peer-made keys, made once per test program in one directory:
//   rsa.pem dsa.pem            ssh-keygen -m PEM, no passphrase; rsa.pem.pub dsa.pem.pub
//   rsa_enc.pem dsa_enc.pem    the same keys, passphrase kPassphrase
//   rsa.ppk dsa.ppk            puttygen, PuTTY v2, no passphrase
//   rsa_enc.ppk                puttygen, PuTTY v2, kPassphrase
//   rsa_v3.ppk                 puttygen, PuTTY v3 (Argon2id), kPassphrase
//   rsa.sshcom                 puttygen -O private-sshcom
//   rsa.p8                     openssl pkcs8 DER, encrypted with kPassphrase
//   rsa.p12                    openssl pkcs12, kPassphrase
//   rsa.pub.pem                ssh-keygen -e -m PKCS8 (PEM PUBLIC KEY)
//   rsa1.key                   puttygen -t rsa1, no passphrase
//   pass.txt                   kPassphrase and a line end
inline constexpr const char* kPassphrase = "correct horse";
struct PeerKeys {
    std::string dir;
    std::string Path(const std::string& name) const { return dir + "/" + name; }
};
// Fails the calling test when a peer is missing or a key could not be made.
const PeerKeys& Keys();

// "ssh-keygen -l -E <digest> -f <pub>" (or -B when digest is "bubblebabble"), first line.
std::string SshKeygenDigest(const std::string& digest, const std::string& pubFile);

}  // namespace tooltest
