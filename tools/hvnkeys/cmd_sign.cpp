/*
 * Makes detached SSH signatures for a list of inputs. Options and output names are checked first,
 * then the key is loaded once, and then each input is hashed, signed and written in turn. Each
 * signature is committed before the next input is read, so a failure part way leaves the earlier
 * .sig files in place.
 */
#include "signing/sshsig.h"

#include "tools/hvnkeys/commands.h"
#include "tools/hvnkeys/message_input.h"
#include "tools/hvnkeys/output_file.h"
#include "tools/hvnkeys/passphrase.h"
#include "tools/hvnkeys/signing_keys.h"
#include "tools/hvnkeys/tool_error.h"

namespace hvntool {
namespace {

hvn::sig::HashAlg HashOption(const ParsedArgs& args, const char* name) {
    hvn::sig::HashAlg alg = hvn::sig::HashAlg::Sha512;
    if (auto option = args.Value("O")) {
        // The prefix "hashalg=" is eight characters long, so hashalg=sha256 hands just sha256 to
        // ParseHashAlg.
        if (option->rfind("hashalg=", 0) != 0 || !hvn::sig::ParseHashAlg(option->substr(8), alg))
            throw UsageError(name, "unknown option '" + *option + "' (hashalg=sha256 or hashalg=sha512)");
    }
    return alg;
}

}  // namespace

int RunSign(int argc, char** argv) {
    const char* name = "sign";
    ParsedArgs args = ParseArgs(name, OptionsOf(name), argc, argv);
    if (HelpRequested(args, name)) return 0;
    const std::string ns = args.Value("namespace").value_or("");
    if (ns.empty()) throw UsageError(name, "a namespace (-n) is required");
    if (!args.Has("key")) throw UsageError(name, "a key (-f) is required");
    const hvn::sig::HashAlg alg = HashOption(args, name);
    std::vector<std::string> files = args.Operands();
    if (files.empty()) files.push_back("-");
    // Runs over every target before the key is loaded, so an existing .sig file can stop the run
    // before a passphrase is asked or anything is written.
    for (const auto& file : files)
        if (file != "-") RefuseOverwrite(file + ".sig", args.Has("force"));

    LoadedKey loaded = LoadKeyInput(*args.Value("key"), InputPassphrase(args, name));
    hvn::EvpPkeyPtr key = SigningKeyOf(loaded);
    for (const auto& file : files) {
        const hvn::sig::Bytes digest = DigestOfFile(file, alg);
        std::string armored;
        if (!hvn::sig::SignDigest(key.get(), ns, alg, digest, armored))
            throw ToolError(loaded.name + ": cannot sign with this key");
        OutputFile out(file == "-" ? "-" : file + ".sig", FileKind::Public, args.Has("force"));
        out.Write(armored);
        out.Commit();
    }
    return 0;
}

}  // namespace hvntool
