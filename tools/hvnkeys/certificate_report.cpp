/*
 * Shows an OpenSSH certificate file as JSON or as text. ShowCertificateFile reads the file and
 * looks at its first line only; if that is no certificate line it returns false, so that the
 * caller can try the file as a key. A parsed certificate goes to AsJson or AsText, which pass its
 * strings through JsonString or TerminalText before they are printed.
 */
#include "tools/hvnkeys/certificate_report.h"

#include "signing/cert_options.h"
#include "signing/certificate.h"
#include "signing/validity.h"

#include <string_view>

#include "tools/hvnkeys/commands.h"
#include "tools/hvnkeys/json_text.h"
#include "tools/hvnkeys/signing_keys.h"
#include "tools/hvnkeys/terminal_text.h"
#include "tools/hvnkeys/tool_error.h"

namespace hvntool {
namespace {

using namespace hvn::sig;

// unbounded is the value that means no limit at this end of the validity period, a different one
// for start and end; it becomes null instead of a date.
std::string JsonTime(uint64_t t, uint64_t unbounded) {
    return t == unbounded ? std::string("null") : JsonString(FormatValidityTime(t));
}

std::string JsonOptions(const std::vector<CertOption>& options, bool critical) {
    std::string out = "[";
    for (const auto& o : options) {
        out += (out.size() > 1 ? ", " : "") + std::string("{\"name\": ") + JsonString(o.name);
        WireReader in(o.data);
        std::string_view value;
        // Data that is exactly one wire string is shown as "value". The check for Empty matters:
        // with bytes left over, the data has another structure and is shown as a description under
        // "data". An option without data gets its name only.
        if (!o.data.empty() && in.GetText(value) && in.Empty())
            out += ", \"value\": " + JsonString(value);
        else if (!o.data.empty())
            out += ", \"data\": " + JsonString(DescribeCertOption(o, critical));
        out += "}";
    }
    return out + "]";
}

// A certificate whose check fails is still reported in full, with signature_valid false.
std::string AsJson(const std::string& name, const Certificate& c, const std::string& comment) {
    std::string principals = "[";
    for (const auto& p : c.principals) principals += (principals.size() > 1 ? ", " : "") + JsonString(p);
    principals += "]";
    return "{\"file\": " + JsonString(name) + ", \"type\": " + JsonString(c.type->certName) +
           ", \"certificate\": " + (c.kind == kHostCert ? "\"host\"" : "\"user\"") +
           ", \"public_key\": {\"type\": " + JsonString(c.type->name) + ", \"sha256\": " +
           JsonString(Sha256Fingerprint(c.key.blob)) + ", \"openssh\": " + JsonString(PublicLine(c.key)) + "}" +
           ", \"signing_ca\": {\"type\": " + JsonString(c.ca.type->name) + ", \"sha256\": " +
           JsonString(Sha256Fingerprint(c.ca.blob)) + ", \"algorithm\": " +
           JsonString(SignatureAlgorithm(c.signature)) + "}" + ", \"key_id\": " + JsonString(c.keyId) +
           ", \"serial\": " + std::to_string(c.serial) + ", \"valid_after\": " + JsonTime(c.validAfter, kValidAlways) +
           ", \"valid_before\": " + JsonTime(c.validBefore, kValidForever) + ", \"principals\": " + principals +
           ", \"critical_options\": " + JsonOptions(c.criticalOptions, true) +
           ", \"extensions\": " + JsonOptions(c.extensions, false) +
           ", \"signature_valid\": " + (CheckCertificate(c) == VerifyResult::Valid ? "true" : "false") +
           ", \"comment\": " + (comment.empty() ? std::string("null") : JsonString(comment)) + "}\n";
}

// ssh-keygen -L's lines, each escaped for the terminal.
std::string AsText(const std::string& name, const Certificate& c) {
    const std::string lines = DescribeCertificate(c);
    std::string out = TerminalText(name) + ":\n";
    for (size_t start = 0; start < lines.size();) {
        const size_t end = lines.find('\n', start);
        // Escaped line by line, so that the breaks between the fields are written back as real
        // line feeds.
        out += TerminalText(std::string_view(lines).substr(start, end - start)) + "\n";
        start = end + 1;
    }
    return out;
}

}  // namespace

bool ShowCertificateFile(const std::string& operand, bool json) {
    if (operand == "-") return false;  // standard input goes to the key readers, read once
    std::string text;
    try {
        text = ReadSmallFile(operand);
    } catch (const ToolError&) {
        return false;  // the key readers say what is wrong with the file
    }
    // Without a line feed find returns npos, and the whole text is taken as the first line.
    const std::string_view first = std::string_view(text).substr(0, text.find('\n'));
    if (!IsCertificateLine(first)) return false;
    Certificate cert;
    std::string comment;
    // The line has already been recognised as a certificate, so a parse failure is an error and no
    // longer a reason to return false.
    if (!ParseCertificateLine(first, cert, &comment)) throw ToolError(operand + ": malformed certificate");
    // The fields are anyone's bytes: they reach the terminal escaped.
    Print(json ? AsJson(operand, cert, comment) : AsText(operand, cert));
    return true;
}

}  // namespace hvntool
