#include <string>

#include "tools/hvnkeys/certificate_report.h"
#include "tools/hvnkeys/commands.h"
#include "tools/hvnkeys/json_text.h"
#include "tools/hvnkeys/key_format.h"
#include "tools/hvnkeys/passphrase.h"
#include "tools/hvnkeys/reported_keys.h"
#include "tools/hvnkeys/terminal_text.h"
#include "tools/hvnkeys/tool_error.h"

namespace hvntool {
namespace {

constexpr const char* kName = "show";

struct KeyReport {
    std::string name, type, sshName, curve, md5, sha1, sha256, bubble, openssh;
    std::optional<std::string> comment;
    int bits = 0;
    size_t line = 0;
    bool hasPrivate = false;
};

KeyReport Describe(const ReportedKey& reported, const std::string& name) {
    const LoadedKey& key = ComponentKey(reported);
    KeyReport r;
    r.name = name;  // the file, as given
    r.line = reported.line;
    r.comment = reported.comment;
    r.type = TypeName(key.type);
    r.sshName = KeyTypeName(key);
    r.curve = CurveName(key);
    r.bits = Bits(key);
    r.hasPrivate = HasPrivateHalf(key);
    r.md5 = Fingerprint(key, Digest::Md5);
    r.sha1 = Fingerprint(key, Digest::Sha1);
    r.sha256 = Fingerprint(key, Digest::Sha256);
    r.bubble = BubbleBabble(key);
    r.openssh = OpenSshLine(key);
    return r;
}

std::string AsText(const KeyReport& r) {
    return "File:         " + TerminalText(r.name) + (r.line ? " (line " + std::to_string(r.line) + ")" : "") + "\n" +
           "Type:         " + r.type + "\n" +
           "Key type:     " + r.sshName + "\n" + (r.curve.empty() ? "" : "Curve:        " + r.curve + "\n") +
           "Bits:         " + std::to_string(r.bits) + "\n" +
           "Private key:  " + (r.hasPrivate ? "yes" : "no (public key only)") + "\n" +
           "Comment:      " + (r.comment ? TerminalText(*r.comment) : "(none)") + "\n" +
           "MD5:          " + r.md5 + "\n" +
           "SHA1:         " + r.sha1 + "\n" +
           "SHA256:       " + r.sha256 + "\n" +
           "BubbleBabble: " + r.bubble + "\n" +
           "OpenSSH:      " + r.openssh + "\n";
}

std::string AsJson(const KeyReport& r) {
    return "{\"file\": " + JsonString(r.name) + (r.line ? ", \"line\": " + std::to_string(r.line) : "") + ", \"type\": " + JsonString(r.type) +
           ", \"keytype\": " + JsonString(r.sshName) + ", \"curve\": " + (r.curve.empty() ? "null" : JsonString(r.curve)) +
           ", \"bits\": " + std::to_string(r.bits) + ", \"private\": " + (r.hasPrivate ? "true" : "false") +
           ", \"comment\": " + (r.comment ? JsonString(*r.comment) : std::string("null")) +
           ", \"fingerprints\": {\"md5\": " + JsonString(r.md5) + ", \"sha1\": " + JsonString(r.sha1) +
           ", \"sha256\": " + JsonString(r.sha256) + "}, \"bubblebabble\": " + JsonString(r.bubble) +
           ", \"openssh\": " + JsonString(r.openssh) + "}\n";
}

}  // namespace

int RunShow(int argc, char** argv) {
    ParsedArgs args = ParseArgs(kName, OptionsOf(kName), argc, argv);
    if (HelpRequested(args, kName)) return 0;
    if (args.Operands().size() != 1) throw UsageError(kName, "expected one FILE");
    std::optional<Secret> passphrase = InputPassphrase(args, kName);
    bool json = args.Has("json");
    if (ShowCertificateFile(args.Operands()[0], json)) return 0;
    size_t shown = 0;
    const std::string name = args.Operands()[0] == "-" ? "(stdin)" : args.Operands()[0];
    // Each key of a file of several, text reports a blank line apart.
    OperandReport report =
        VisitReportedKeys(args.Operands()[0], passphrase, PrivateFile::Loaded, [&](const ReportedKey& key) {
            KeyReport r = Describe(key, name);
            Print((json || shown == 0 ? "" : "\n") + (json ? AsJson(r) : AsText(r)));
            ++shown;
        });
    FlushOutput();
    return ReportOperand(report);
}

}  // namespace hvntool
