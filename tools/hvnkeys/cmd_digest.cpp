// fingerprint and bubblebabble: one line per key, as ssh-keygen -l and -B print them.
#include <cstdio>
#include <functional>
#include <string>

#include "tools/hvnkeys/commands.h"
#include "tools/hvnkeys/key_format.h"
#include "tools/hvnkeys/passphrase.h"
#include "tools/hvnkeys/tool_error.h"

namespace hvntool {
namespace {

// A key that fails is reported and skipped; the others are still printed.
int ForEachKey(const ParsedArgs& args, const char* command,
               const std::function<std::string(const LoadedKey&)>& describe) {
    if (args.Operands().empty()) throw UsageError(command, "expected at least one FILE");
    std::optional<Secret> passphrase = InputPassphrase(args, command);
    int status = 0;
    for (const std::string& operand : args.Operands()) {
        try {
            LoadedKey key = LoadKeyInput(operand, passphrase);
            Print(std::to_string(Bits(key)) + " " + describe(key) + " (" + TypeName(key.type) + ")\n");
        } catch (const ToolError& e) {
            std::fprintf(stderr, "hvnkeys: %s\n", e.what());
            status = kExitFailure;
        }
    }
    return status;
}

}  // namespace

int RunFingerprint(int argc, char** argv) {
    const char* name = "fingerprint";
    ParsedArgs args =
        ParseArgs(name, {kHelpOption, {'E', nullptr, true}, kInputPassOption, kInputPassFileOption}, argc, argv);
    if (HelpRequested(args, name)) return 0;
    std::string digestName = args.Value("E").value_or("sha256");
    std::optional<Digest> digest = ParseDigest(digestName);
    if (!digest) throw UsageError(name, "unknown digest '" + digestName + "' (md5, sha1 or sha256)");
    return ForEachKey(args, name, [&](const LoadedKey& key) { return Fingerprint(key, *digest); });
}

int RunBubbleBabble(int argc, char** argv) {
    const char* name = "bubblebabble";
    ParsedArgs args = ParseArgs(name, {kHelpOption, kInputPassOption, kInputPassFileOption}, argc, argv);
    if (HelpRequested(args, name)) return 0;
    return ForEachKey(args, name, [](const LoadedKey& key) { return BubbleBabble(key); });
}

}  // namespace hvntool
