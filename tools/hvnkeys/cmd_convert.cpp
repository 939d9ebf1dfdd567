#include <string>

#include "tools/hvnkeys/commands.h"
#include "tools/hvnkeys/key_format.h"
#include "tools/hvnkeys/keys_session.h"
#include "tools/hvnkeys/output_file.h"
#include "tools/hvnkeys/passphrase.h"
#include "tools/hvnkeys/tool_error.h"

namespace hvntool {
namespace {

// Asks the component for the private half, so a public key fails in its words (30011).
void RequirePrivateHalf(const LoadedKey& key) {
    SAFEARRAY* blob = nullptr;
    Check(key.keys->get_PrivateKeyData(key.type, &blob), key.name);
    DestroyWipedArray(blob);
}

Secret Xml(const LoadedKey& key, bool includePrivate) {
    Bstr text;
    Check(key.keys->ToXmlString(key.type, includePrivate ? VARIANT_TRUE : VARIANT_FALSE, text.put()), key.name);
    return text.TakeSecret();
}

}  // namespace

int RunConvert(int argc, char** argv) {
    const char* name = "convert";
    ParsedArgs args = ParseArgs(name,
                                {kHelpOption, {'f', "format", true}, kOutputOption, kForceOption, kInputPassOption,
                                 kInputPassFileOption, kNewPassOption, kNewPassFileOption},
                                argc, argv);
    if (HelpRequested(args, name)) return 0;
    if (args.Operands().size() != 1) throw UsageError(name, "expected one FILE");
    std::string format = args.Value("format").value_or("pem");
    if (format != "pem" && format != "xml" && format != "xml-public")
        throw UsageError(name, "unknown format '" + format + "' (pem, xml or xml-public)");
    std::optional<Secret> passphrase = InputPassphrase(args, name);
    std::optional<Secret> newPassphrase = OutputPassphrase(args, name);
    if (newPassphrase && format != "pem") throw UsageError(name, "a new passphrase applies to -f pem only");
    std::string target = args.Value("output").value_or("-");
    bool force = args.Has("force");
    RefuseOverwrite(target, force);

    LoadedKey key = LoadKeyInput(args.Operands()[0], passphrase);
    FileKind kind = format == "xml-public" ? FileKind::Public : FileKind::Private;
    if (kind == FileKind::Private) RequirePrivateHalf(key);
    OutputFile out(target, kind, force);
    if (format == "pem") {
        Bstr path(out.TemporaryPath());
        PasswordArgument password(newPassphrase ? &*newPassphrase : nullptr);
        Check(key.keys->Save(key.type, path.get(), password.get()), out.ToStdout() ? key.name : target);
    } else {
        Secret xml = Xml(key, kind == FileKind::Private);
        out.Write(xml.view());
        out.Write("\n");
    }
    out.Commit();
    return 0;
}

}  // namespace hvntool
