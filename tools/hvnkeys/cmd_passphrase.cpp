// passphrase: a key file's passphrase changed in place, the file keeping its format, as
// ssh-keygen -p does.
#include <climits>
#include <cstdlib>
#include <string>

#include "tools/hvnkeys/commands.h"
#include "tools/hvnkeys/fd_io.h"
#include "tools/hvnkeys/key_format.h"
#include "tools/hvnkeys/output_file.h"
#include "tools/hvnkeys/passphrase.h"
#include "tools/hvnkeys/private_formats.h"
#include "tools/hvnkeys/tool_error.h"

#include <fcntl.h>

namespace hvntool {
namespace {

constexpr const char* kName = "passphrase";

struct FileFormat {
    std::string format;  // the row of the private format table that writes it; "" for none
    std::string shown;   // how the file's format is named in messages
    int ppkVersion = 0;
};

// The format of a key file, from its first line.
FileFormat FormatOf(const std::string& path) {
    FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    char head[64] = {};
    ssize_t n = fd.get() >= 0 ? read(fd.get(), head, sizeof head - 1) : -1;
    std::string_view text(head, n > 0 ? static_cast<size_t>(n) : 0);
    auto starts = [&](std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; };
    FileFormat f;
    if (starts("-----BEGIN RSA PRIVATE KEY-----") || starts("-----BEGIN DSA PRIVATE KEY-----")) f = {"pem", "PEM"};
    else if (starts("-----BEGIN ENCRYPTED PRIVATE KEY-----") || starts("-----BEGIN PRIVATE KEY-----")) f = {"pkcs8", "PKCS#8 PEM"};
    else if (starts("-----BEGIN OPENSSH PRIVATE KEY-----")) f = {"openssh", "OpenSSH"};
    else if (starts("PuTTY-User-Key-File-")) f = {"ppk", "PuTTY", text.size() > 20 ? text[20] - '0' : 0};
    else if (starts("---- BEGIN SSH2 ENCRYPTED PRIVATE KEY ----")) f = {"", "SSH2 encrypted"};
    else if (starts("SSH PRIVATE KEY FILE FORMAT 1.1")) f = {"", "SSH1"};
    else if (starts("<")) f = {"", "XML"};
    else f = {"", ""};
    explicit_bzero(head, sizeof head);
    return f;
}

const PrivateFormat* Row(const std::string& name) {
    for (const PrivateFormat& f : PrivateFormats())
        if (name == f.name && f.encrypts) return &f;
    return nullptr;
}

}  // namespace

int RunPassphrase(int argc, char** argv) {
    ParsedArgs args = ParseArgs(kName, OptionsOf(kName), argc, argv);
    if (HelpRequested(args, kName)) return 0;
    if (args.Operands().size() != 1 || args.Operands()[0] == "-") throw UsageError(kName, "expected one FILE");
    std::optional<Secret> passphrase = InputPassphrase(args, kName);
    std::optional<Secret> newPassphrase = OutputPassphrase(args, kName);
    if (!newPassphrase && !CanPrompt())
        throw UsageError(kName, "without a terminal the new passphrase comes from -N or --new-passphrase-file");
    // Through a link to the file itself, which keeps its name and directory.
    char resolved[PATH_MAX];
    const std::string& operand = args.Operands()[0];
    std::string path = realpath(operand.c_str(), resolved) ? std::string(resolved) : operand;

    FileFormat file = FormatOf(path);
    const PrivateFormat* format = file.format.empty() ? nullptr : Row(file.format);
    LoadedKey key = LoadKeyInput(operand, passphrase);
    if (!HasPrivateHalf(key)) throw ToolError(operand + ": it holds a public key only, which has no passphrase");
    if (!format)
        throw ToolError(operand + ": " + (file.shown.empty() ? "its format" : file.shown + " key files") +
                        " cannot be written by this tool; convert -f " + kConvertDefaultFormat +
                        " writes the key in a format it can");
    if (!newPassphrase) newPassphrase = AskNewPassphrase();
    PrivateOutput how = ResolveOutput(args, kName, *format, newPassphrase, key.type, key.comment);
    if (file.ppkVersion == 2 || file.ppkVersion == 3) how.ppkVersion = file.ppkVersion;

    OutputFile out(path, FileKind::Private, true);
    format->write(key, how, out);
    out.Commit();
    Print("Saved " + operand + (how.passphrase ? " with the new passphrase" : " without a passphrase") + ".\n");
    return 0;
}

}  // namespace hvntool
