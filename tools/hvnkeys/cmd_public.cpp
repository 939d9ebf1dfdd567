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
#include "tools/hvnkeys/private_formats.h"
#include "tools/hvnkeys/reported_keys.h"
#include "tools/hvnkeys/tool_error.h"

namespace hvntool {
namespace {

// RFC 4716 header lines are at most 72 bytes; a longer one goes on after a final backslash.
std::string Rfc4716Comment(const std::string& comment) {
    std::string header = "Comment: \"" + comment + "\"";
    std::string out;
    while (header.size() > 72) {
        out += header.substr(0, 71) + "\\\r\n";
        header.erase(0, 71);
    }
    return out + header + "\r\n";
}

std::string PublicForm(const LoadedKey& key, const std::string& format, const std::optional<std::string>& comment,
                       const std::string& target) {
    std::string note = comment && !comment->empty() ? " " + *comment : "";
    if (format == "openssh") return OpenSshLine(key) + note + "\n";
    if (format == "rfc4716") {
        Bstr text;
        Check(key.keys->get_PublicKeySSH(key.type, text.put()), key.name);
        std::string block = text.Bytes();
        if (note.empty()) return block;
        size_t body = block.find('\n') + 1;
        return block.substr(0, body) + Rfc4716Comment(*comment) + block.substr(body);
    }
    if (format == "ssh1") {
        if (key.type != RSAkey) throw ToolError(key.name + ": the ssh1 form holds RSA keys only");
        Bstr text;
        Check(key.keys->get_PublicKeyRSA1(text.put()), key.name);
        return text.Bytes() + note + "\n";
    }
    // The component writes the PEM file itself (it has no comment).
    MemoryFile pem;
    Bstr path(pem.path());
    Check(key.keys->PublicKeySave(key.type, path.get()), target == "-" ? key.name : target);
    Secret text;
    if (!pem.ReadBack(text)) throw ToolError(key.name + ": cannot read back: " + std::strerror(errno));
    return std::string(text.view());
}

}  // namespace

int RunPublic(int argc, char** argv) {
    const char* name = "public";
    ParsedArgs args = ParseArgs(name, OptionsOf(name), argc, argv);
    if (HelpRequested(args, name)) return 0;
    if (args.Operands().size() != 1) throw UsageError(name, "expected one FILE");
    std::string format = args.Value("format").value_or("openssh");
    if (format != "openssh" && format != "rfc4716" && format != "ssh1" && format != "pem")
        throw UsageError(name, "unknown format '" + format + "' (openssh, rfc4716, ssh1 or pem)");
    std::optional<std::string> newComment = args.Value("comment");
    std::optional<Secret> passphrase = InputPassphrase(args, name);
    std::string target = args.Value("output").value_or("-");
    RefuseOverwrite(target, args.Has("force"));

    // Every key of a file of lines, each in the chosen form with its comment; the public half of
    // a PuTTY or OpenSSH-format key file needs no passphrase.
    OutputFile out(target, FileKind::Public, args.Has("force"));
    size_t written = 0;
    OperandReport report = VisitReportedKeys(args.Operands()[0], passphrase, PrivateFile::OwnHalf,
                                             [&](const ReportedKey& reported) {
                                                 const LoadedKey& key = ComponentKey(reported);
                                                 if (reported.certificate) {
                                                     FlushOutput();
                                                     std::fprintf(stderr,
                                                                  "hvnkeys: %s: a certificate: the key it certifies is written\n",
                                                                  reported.where.c_str());
                                                 }
                                                 out.Write(PublicForm(key, format, newComment ? newComment : reported.comment, target));
                                                 ++written;
                                             });
    if (written == 0) {
        ReportOperand(report);
        throw ToolError(report.name + ": no key the component reads");
    }
    out.Commit();
    return ReportOperand(report);
}

}  // namespace hvntool
