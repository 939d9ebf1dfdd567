#include <cstdlib>
#include <string>

#include "tools/hvnkeys/commands.h"
#include "tools/hvnkeys/key_format.h"
#include "tools/hvnkeys/keys_session.h"
#include "tools/hvnkeys/output_file.h"
#include "tools/hvnkeys/passphrase.h"
#include "tools/hvnkeys/private_formats.h"
#include "tools/hvnkeys/progress.h"
#include "tools/hvnkeys/tool_error.h"

namespace hvntool {
namespace {

constexpr const char* kName = "generate";

SSHKeyTypes ParseType(const ParsedArgs& args) {
    std::string type = args.Value("type").value_or("rsa");
    if (type == "rsa") return RSAkey;
    if (type == "dsa") return DSAkey;
    throw UsageError(kName, "unknown key type '" + type + "' (rsa or dsa)");
}

SHORT ParseBits(const ParsedArgs& args, SSHKeyTypes type) {
    std::optional<std::string> text = args.Value("bits");
    // SSH DSA keys are 1024 bits; 1024-bit RSA is too weak to be a default today.
    if (!text) return type == DSAkey ? 1024 : 2048;
    char* end = nullptr;
    long bits = std::strtol(text->c_str(), &end, 10);
    if (text->empty() || *end || bits < 1 || bits > 32767)
        throw UsageError(kName, "invalid key size '" + *text + "'");
    return static_cast<SHORT>(bits);
}

}  // namespace

int RunGenerate(int argc, char** argv) {
    ParsedArgs args = ParseArgs(kName,
                                {kHelpOption, {'t', "type", true}, {'b', "bits", true}, kFormatOption, kCommentOption,
                                 kPpkVersionOption, kOutputOption, kNewPassOption, kNewPassFileOption, kForceOption},
                                argc, argv);
    if (HelpRequested(args, kName)) return 0;
    if (!args.Operands().empty()) throw UsageError(kName, "unexpected operand '" + args.Operands()[0] + "'");
    SSHKeyTypes type = ParseType(args);
    SHORT bits = ParseBits(args, type);
    std::optional<std::string> target = args.Value("output");
    if (!target || target->empty() || *target == "-") throw UsageError(kName, "-o FILE is required");
    const PrivateFormat& format = ChosenFormat(args, kName, true);
    std::optional<Secret> passphrase = OutputPassphrase(args, kName);
    PrivateOutput how = ResolveOutput(args, kName, format, passphrase, type, std::nullopt);
    bool force = args.Has("force");

    // Both outputs are claimed before the (possibly long) generation starts.
    OutputFile privateFile(*target, FileKind::Private, force);
    OutputFile publicFile(*target + ".pub", FileKind::Public, force);

    LoadedKey key{NewKeys(), type, *target};
    {
        Spinner spinner("Generating " + std::to_string(bits) + "-bit " + TypeName(type) + " key");
        Check(key.keys->Generate(type, ShortArgument(bits)), *target);
    }
    format.write(key, how, privateFile);
    publicFile.Write(OpenSshLine(key) + (how.comment.empty() ? "" : " " + how.comment) + "\n");
    std::string fingerprint = Fingerprint(key, Digest::Sha256);
    std::string bubble = BubbleBabble(key);
    int keyBits = Bits(key);

    privateFile.Commit();
    publicFile.Commit();
    std::string kind = std::string(" (") + TypeName(type) + ")\n";
    Print("Private key saved in " + *target + (how.passphrase ? " (encrypted)\n" : "\n"));
    Print("Public key saved in " + *target + ".pub\n");
    Print(std::to_string(keyBits) + " " + fingerprint + kind);
    Print(std::to_string(keyBits) + " " + bubble + kind);
    return 0;
}

}  // namespace hvntool
