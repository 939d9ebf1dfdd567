#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/hvnkeys/commands.h"
#include "tools/hvnkeys/key_format.h"
#include "tools/hvnkeys/keys_session.h"
#include "tools/hvnkeys/memory_file.h"
#include "tools/hvnkeys/output_file.h"
#include "tools/hvnkeys/passphrase.h"
#include "tools/hvnkeys/reported_keys.h"
#include "tools/hvnkeys/tool_error.h"

namespace hvntool {

int RunPublic(int argc, char** argv) {
    const char* name = "public";
    ParsedArgs args = ParseArgs(name,
                                {kHelpOption, {'f', "format", true}, kOutputOption, kForceOption, kInputPassOption,
                                 kInputPassFileOption},
                                argc, argv);
    if (HelpRequested(args, name)) return 0;
    if (args.Operands().size() != 1) throw UsageError(name, "expected one FILE");
    std::string format = args.Value("format").value_or("openssh");
    if (format != "openssh" && format != "rfc4716" && format != "ssh1" && format != "pem")
        throw UsageError(name, "unknown format '" + format + "' (openssh, rfc4716, ssh1 or pem)");
    std::optional<Secret> passphrase = InputPassphrase(args, name);
    std::string target = args.Value("output").value_or("-");
    RefuseOverwrite(target, args.Has("force"));

    // Every key of a file of lines, each in the chosen form; the public half of a PuTTY key file
    // needs no passphrase.
    OperandKeys keys = LoadReportedKeys(args.Operands()[0], passphrase);
    OutputFile out(target, FileKind::Public, args.Has("force"));
    size_t written = 0;
    for (const ReportedKey& reported : keys.keys) {
        if (!reported.key) {
            std::fprintf(stderr, "hvnkeys: %s:%zu: %s keys are not read by the component\n", keys.name.c_str(),
                         reported.line, reported.typeName.c_str());
            continue;
        }
        const LoadedKey& key = *reported.key;
        ++written;
        if (format == "openssh") {
            out.Write(OpenSshLine(key) + "\n");
        } else if (format == "rfc4716") {
            Bstr text;
            Check(key.keys->get_PublicKeySSH(key.type, text.put()), key.name);
            out.Write(text.Bytes());
        } else if (format == "ssh1") {
            if (key.type != RSAkey) throw ToolError(key.name + ": the ssh1 form holds RSA keys only");
            Bstr text;
            Check(key.keys->get_PublicKeyRSA1(text.put()), key.name);
            out.Write(text.Bytes() + "\n");
        } else {
            // The component writes the file itself: its text is added to what came before.
            MemoryFile pem;
            Bstr path(pem.path());
            Check(key.keys->PublicKeySave(key.type, path.get()), out.ToStdout() ? key.name : target);
            Secret text;
            if (!pem.ReadBack(text)) throw ToolError(key.name + ": cannot read back: " + std::strerror(errno));
            out.Write(text.view());
        }
    }
    ReportNotKeys(keys);
    if (written == 0) throw ToolError(keys.name + ": no key the component reads");
    out.Commit();
    return 0;
}

}  // namespace hvntool
