#include <string>

#include "tools/hvnkeys/commands.h"
#include "tools/hvnkeys/key_format.h"
#include "tools/hvnkeys/keys_session.h"
#include "tools/hvnkeys/output_file.h"
#include "tools/hvnkeys/passphrase.h"
#include "tools/hvnkeys/private_formats.h"
#include "tools/hvnkeys/tool_error.h"

namespace hvntool {
namespace {

// Asks the component for the private half, so a public key fails in its words (30011).
void RequirePrivateHalf(const LoadedKey& key) {
    SAFEARRAY* blob = nullptr;
    Check(key.keys->get_PrivateKeyData(key.type, &blob), key.name);
    DestroyWipedArray(blob);
}

}  // namespace

int RunConvert(int argc, char** argv) {
    const char* name = "convert";
    ParsedArgs args = ParseArgs(name, OptionsOf(name), argc, argv);
    if (HelpRequested(args, name)) return 0;
    if (args.Operands().size() != 1) throw UsageError(name, "expected one FILE");
    const PrivateFormat& format = ChosenFormat(args, name, false);
    std::optional<Secret> passphrase = InputPassphrase(args, name);
    std::optional<Secret> newPassphrase = OutputPassphrase(args, name);
    // Checked before the key is read, so a usage error never waits on a passphrase.
    ResolveOutput(args, name, format, newPassphrase, RSAkey, std::nullopt);
    std::string target = args.Value("output").value_or("-");
    bool force = args.Has("force");
    RefuseOverwrite(target, force);

    LoadedKey key = LoadKeyInput(args.Operands()[0], passphrase, LoadNeed::KnowIfEncrypted);
    // A key keeps its passphrase unless -N says otherwise ("-N ''" takes it off), as puttygen does.
    if (!newPassphrase && format.encrypts && key.passphrase) newPassphrase = Secret(key.passphrase->view());
    PrivateOutput how = ResolveOutput(args, name, format, newPassphrase, key.type, key.comment);
    RequireCarries(format, key.type, key.name);
    if (format.kind == FileKind::Private) RequirePrivateHalf(key);
    OutputFile out(target, format.kind, force);
    format.write(key, how, out);
    out.Commit();
    return 0;
}

}  // namespace hvntool
