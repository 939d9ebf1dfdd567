// fingerprint and bubblebabble: one line per key, as ssh-keygen -l and -B print them.
#include <cstdio>
#include <functional>
#include <string>

#include "tools/hvnkeys/commands.h"
#include "tools/hvnkeys/key_format.h"
#include "tools/hvnkeys/passphrase.h"
#include "tools/hvnkeys/randomart.h"
#include "tools/hvnkeys/reported_keys.h"
#include "tools/hvnkeys/terminal_text.h"
#include "tools/hvnkeys/tool_error.h"

namespace hvntool {
namespace {

// A file that fails is reported and skipped; the others are still printed. Lines of a file
// that hold no key are reported too, but do not fail it, as with ssh-keygen; keys the command
// cannot handle are reported after the file's other keys, and fail the run.
int ForEachKey(const ParsedArgs& args, const char* command, const KeyVisitor& describe) {
    if (args.Operands().empty()) throw UsageError(command, "expected at least one FILE");
    std::optional<Secret> passphrase = InputPassphrase(args, command);
    int status = 0;
    for (const std::string& operand : args.Operands()) {
        try {
            OperandReport report = VisitReportedKeys(operand, passphrase, PrivateFile::PublicBeside, describe);
            FlushOutput();
            if (ReportOperand(report) != 0) status = kExitFailure;
        } catch (const ToolError& e) {
            FlushOutput();
            PrintError(e);
            status = kExitFailure;
        }
    }
    return status;
}

}  // namespace

int RunFingerprint(int argc, char** argv) {
    const char* name = "fingerprint";
    ParsedArgs args = ParseArgs(name, OptionsOf(name), argc, argv);
    if (HelpRequested(args, name)) return 0;
    std::string digestName = args.Value("E").value_or("sha256");
    std::optional<Digest> digest = ParseDigest(digestName);
    if (!digest) throw UsageError(name, "unknown digest '" + digestName + "' (md5, sha1 or sha256)");
    bool visual = args.Has("visual");
    return ForEachKey(args, name, [&](const ReportedKey& key) {
        std::string line = FingerprintLine(key, *digest);
        if (visual) {
            static const char* const names[] = {"MD5", "SHA1", "SHA256"};
            std::string title = "[" + LabelOf(key) + " " + std::to_string(BitsOf(key)) + "]";
            if (title.size() > 17) title = "[" + LabelOf(key) + "]";
            line += Randomart(title, names[static_cast<int>(*digest)], DigestOf(key, *digest));
        }
        Print(line);
    });
}

int RunBubbleBabble(int argc, char** argv) {
    const char* name = "bubblebabble";
    ParsedArgs args = ParseArgs(name, OptionsOf(name), argc, argv);
    if (HelpRequested(args, name)) return 0;
    return ForEachKey(args, name, [](const ReportedKey& key) {
        // BubbleBabble is the component's: keys of other types are named, not printed.
        std::string bubble = BubbleBabble(ComponentKey(key));
        std::string comment = key.comment && !key.comment->empty() ? TerminalText(*key.comment) : "no comment";
        Print(std::to_string(BitsOf(key)) + " " + bubble + " " + comment + " (" + LabelOf(key) + ")\n");
    });
}

}  // namespace hvntool
