#include <cerrno>
#include <cstdio>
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

// As ssh-keygen: Ed25519 unless -t says otherwise.
SSHKeyTypes ParseType(const ParsedArgs& args) {
    std::string type = args.Value("type").value_or("ed25519");
    if (type == "ed25519") return ED25519key;
    if (type == "ecdsa") return ECDSAkey;
    if (type == "rsa") return RSAkey;
    if (type == "dsa") return DSAkey;
    throw UsageError(kName, "unknown key type '" + type + "' (ed25519, ecdsa, rsa or dsa)");
}

// The sizes OpenSSH accepts: RSA from 1024 to 16384 bits (more takes many minutes and buys
// nothing; 3072 by default, as ssh-keygen), DSA 1024 bits only, ECDSA a curve's size (256 by
// default), Ed25519 256.
constexpr long kMinRsaBits = 1024, kMaxRsaBits = 16384, kWeakRsaBits = 2048, kDefaultRsaBits = 3072, kDsaBits = 1024;

SHORT ParseBits(const ParsedArgs& args, SSHKeyTypes type) {
    std::optional<std::string> text = args.Value("bits");
    if (!text) return type == DSAkey ? kDsaBits : type == RSAkey ? kDefaultRsaBits : 256;
    char* end = nullptr;
    errno = 0;
    long bits = std::strtol(text->c_str(), &end, 10);
    if (text->empty() || *end || errno == ERANGE || bits < 1) throw UsageError(kName, "invalid key size '" + *text + "'");
    // ssh-keygen takes -b for Ed25519 and leaves it unused: its keys have one size.
    if (type == ED25519key) return 256;
    if (type == ECDSAkey && bits != 256 && bits != 384 && bits != 521)
        throw UsageError(kName, "ECDSA keys are 256, 384 or 521 bits (the curves nistp256, nistp384, nistp521)");
    if (type == DSAkey && bits != kDsaBits) throw UsageError(kName, "DSA keys are 1024 bits (as OpenSSH has them)");
    if (type == RSAkey && (bits < kMinRsaBits || bits > kMaxRsaBits))
        throw UsageError(kName, "RSA key size " + *text + " outside 1024 to 16384 bits (as OpenSSH has them)");
    if (type == RSAkey && bits < kWeakRsaBits)
        std::fprintf(stderr, "hvnkeys generate: warning: %ld-bit RSA keys are weak; 2048 bits or more are advised\n", bits);
    return static_cast<SHORT>(bits);
}

}  // namespace

int RunGenerate(int argc, char** argv) {
    ParsedArgs args = ParseArgs(kName, OptionsOf(kName), argc, argv);
    if (HelpRequested(args, kName)) return 0;
    if (!args.Operands().empty()) throw UsageError(kName, "unexpected operand '" + args.Operands()[0] + "'");
    SSHKeyTypes type = ParseType(args);
    SHORT bits = ParseBits(args, type);
    std::optional<std::string> target = args.Value("output");
    if (!target || target->empty() || *target == "-") throw UsageError(kName, "-o FILE is required");
    const PrivateFormat& format = ChosenFormat(args, kName, true);
    if (!Carries(format, type))
        throw UsageError(kName, std::string(TypeName(type)) + " keys have no form in " + format.name);
    std::optional<Secret> passphrase = OutputPassphrase(args, kName);
    PrivateOutput how = ResolveOutput(args, kName, format, passphrase, type, std::nullopt);
    bool force = args.Has("force");

    // Both outputs are claimed before the (possibly long) generation starts.
    OutputFile privateFile(*target, FileKind::Private, force);
    OutputFile publicFile(*target + ".pub", FileKind::Public, force);
    // On a terminal a key is not written in the clear without asking; scripts keep -N.
    if (!passphrase && format.encrypts && CanPrompt()) {
        passphrase = AskNewPassphrase();
        if (passphrase && !passphrase->empty()) how.passphrase = &*passphrase;
    }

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

    // Both made durable first, then the .pub put in place before the key: a failure anywhere
    // leaves the old pair, never a new key beside an old .pub.
    {
        SignalGuard bothOrNeither;
        privateFile.Stage();
        publicFile.Stage();
        publicFile.Place();
        privateFile.Place();
    }
    // As ssh-keygen -l and -B print the new key's .pub.
    std::string kind = " " + (how.comment.empty() ? std::string("no comment") : how.comment) + " (" + TypeName(type) + ")\n";
    Print("Private key saved in " + *target + (how.passphrase ? " (encrypted)\n" : "\n"));
    Print("Public key saved in " + *target + ".pub\n");
    Print(std::to_string(keyBits) + " " + fingerprint + kind);
    Print(std::to_string(keyBits) + " " + bubble + kind);
    return 0;
}

}  // namespace hvntool
