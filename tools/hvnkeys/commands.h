// The tool's commands. Each takes the words after its name and returns the exit status;
// failures are thrown as ToolError or UsageError.
#pragma once

#include <string>
#include <vector>

#include "tools/hvnkeys/cli_args.h"

namespace hvntool {

struct Command {
    const char* name;
    const char* summary;
    const char* help;  // usage and options
    int (*run)(int argc, char** argv);
    std::vector<OptionSpec> options;  // what the command parses, and the shell completes
    std::string (*moreHelp)() = nullptr;  // generated lines printed after help
    bool takesFiles = true;               // operands are file names
};

const std::vector<Command>& Commands();
// The options of the named command, from the table.
const std::vector<OptionSpec>& OptionsOf(const char* command);
// The bash completion script, made from the table (hvnkeys --bash-completion).
std::string BashCompletion();

int RunGenerate(int argc, char** argv);
int RunShow(int argc, char** argv);
int RunFingerprint(int argc, char** argv);
int RunBubbleBabble(int argc, char** argv);
int RunPublic(int argc, char** argv);
int RunConvert(int argc, char** argv);
int RunPassphrase(int argc, char** argv);
int RunSign(int argc, char** argv);
int RunVerify(int argc, char** argv);
int RunCertify(int argc, char** argv);

// Options most commands share.
inline const OptionSpec kHelpOption{'h', "help", false};
inline const OptionSpec kInputPassOption{'P', nullptr, true, true};
inline const OptionSpec kInputPassFileOption{0, "passphrase-file", true, false, kFileValue};
inline const OptionSpec kNewPassOption{'N', nullptr, true, true};
inline const OptionSpec kNewPassFileOption{0, "new-passphrase-file", true, false, kFileValue};
inline const OptionSpec kOutputOption{'o', "output", true, false, kFileValue};
inline const OptionSpec kForceOption{0, "force", false};
inline const OptionSpec kKdfLimitOption{0, "kdf-limit", true};

// Prints the command's help and returns true when --help was given.
bool HelpRequested(const ParsedArgs& args, const char* command);

// Writes text to standard output, buffered; throws ToolError when it cannot.
void Print(const std::string& text);
// Sends what Print buffered; throws ToolError when it cannot. Before anything goes to standard
// error, so that the two streams keep their order.
void FlushOutput();

}  // namespace hvntool
