/*
 * Holds the table of key output formats and answers questions about it: which format an option
 * names, whether it can hold a key type, and which words help and error texts list. ChosenFormat
 * picks the row, RequireCarries rejects a key type the row has no form for, and ResolveOutput
 * checks the passphrase, comment and version options against the row and gathers the writer's
 * settings. The lists of names are built from the table, so a new row shows up in them without
 * further edits.
 */
#include "tools/hvnkeys/private_formats.h"

#include <ctime>

#include "tools/hvnkeys/private_writers.h"
#include "tools/hvnkeys/tool_error.h"
#include "tools/hvnkeys/user_host.h"

namespace hvntool {
namespace {

std::string Names(bool forGenerate) {
    std::string names;
    for (const PrivateFormat& f : PrivateFormats()) {
        if (forGenerate && !f.generates) continue;
        names += (names.empty() ? "" : ", ") + std::string(f.name);
    }
    return names;
}

// The flag is a pointer to a bool member, so one loop serves each property. A flag set for openssh
// and ppk alone gives "-f openssh, ppk"; the "-f " goes before the first name only.
std::string NamesWhere(bool PrivateFormat::*flag, bool forGenerate) {
    std::string names;
    for (const PrivateFormat& f : PrivateFormats())
        if (f.*flag && (!forGenerate || f.generates)) names += (names.empty() ? "-f " : ", ") + std::string(f.name);
    return names;
}

// Each key type is one bit, at the position of its enumerator's value, so a format's set of types
// fits in one unsigned.
constexpr unsigned kRsaDsa = 1u << RSAkey | 1u << DSAkey;
constexpr unsigned kAllTypes = kRsaDsa | 1u << ED25519key | 1u << ECDSAkey;

}  // namespace

// Built on first use and kept until exit, so references to its rows stay valid. Row order is the
// order shown in help and error texts.
const std::vector<PrivateFormat>& PrivateFormats() {
    // PEM's traditional forms are RSA, DSA and EC PRIVATE KEY; Ed25519 has none (ssh-keygen
    // writes it in its own format whatever -m says).
    static const std::vector<PrivateFormat> table{
        {"pem", "PEM private key (RSA, DSA, EC), read by OpenSSH and OpenSSL", FileKind::Private, true, false, true,
         WritePem, kRsaDsa | 1u << ECDSAkey},
        {"openssh", "OpenSSH private key, as ssh-keygen writes (aes256-ctr, bcrypt when encrypted)", FileKind::Private,
         true, true, true, WriteOpenSsh, kAllTypes},
        {"ppk", "PuTTY key file, version 3 (--ppk-version 2 for PuTTY before 0.75)", FileKind::Private, true, true,
         true, WritePpk, kAllTypes},
        {"pkcs8", "PEM PKCS#8 private key (PBES2, AES-256-CBC when encrypted)", FileKind::Private, true, false, true,
         WritePkcs8, kAllTypes},
        {"xml", "RSAKeyValue/DSAKeyValue XML with the private numbers (RSA, DSA)", FileKind::Private, false, false,
         true, WriteXmlPrivate, kRsaDsa},
        {"xml-public", "the same XML with the public numbers only (RSA, DSA)", FileKind::Public, false, false, false,
         WriteXmlPublic, kRsaDsa},
    };
    return table;
}

// The error lists the formats that would work: an ED25519 key asked for as pem is pointed to
// openssh, ppk and pkcs8. The kind test leaves xml-public out, since it would drop the private
// part.
void RequireCarries(const PrivateFormat& format, SSHKeyTypes type, const std::string& subject) {
    if (Carries(format, type)) return;
    std::string names;
    for (const PrivateFormat& f : PrivateFormats())
        if (Carries(f, type) && f.kind == FileKind::Private) names += (names.empty() ? "" : ", ") + std::string(f.name);
    throw ToolError(subject + ": " + TypeName(type) + " keys have no form in " + format.name + " (they are written as " +
                    names + ")");
}


// The default name goes through the same lookup as a given one. For generate, a format that exists
// but is not offered there is reported as unknown.
const PrivateFormat& ChosenFormat(const ParsedArgs& args, const std::string& command, bool forGenerate) {
    std::string name = args.Value("format").value_or(forGenerate ? kGenerateDefaultFormat : kConvertDefaultFormat);
    for (const PrivateFormat& f : PrivateFormats())
        if (name == f.name && (!forGenerate || f.generates)) return f;
    throw UsageError(command, "unknown format '" + name + "' (" + Names(forGenerate) + ")");
}

PrivateOutput ResolveOutput(const ParsedArgs& args, const std::string& command, const PrivateFormat& format,
                            const std::optional<Secret>& newPassphrase, SSHKeyTypes type,
                            const std::optional<std::string>& inputComment) {
    PrivateOutput how;
    const bool forGenerate = command == "generate";
    // Tests whether the option was given, not whether it is empty: even an empty new passphrase is
    // refused for a format that cannot encrypt.
    if (newPassphrase && !format.encrypts)
        throw UsageError(command, "a new passphrase applies to " + NamesWhere(&PrivateFormat::encrypts, forGenerate) +
                                      " only");
    // Points into the caller's newPassphrase, which must outlive the returned value. An empty
    // passphrase sets nothing, so it means no encryption.
    if (newPassphrase && !newPassphrase->empty()) how.passphrase = &*newPassphrase;

    std::optional<std::string> comment = args.Value("comment");
    // generate also puts the comment on the public key line, whatever the private form.
    if (comment && !format.carriesComment && !forGenerate)
        throw UsageError(command, "-C applies to " + NamesWhere(&PrivateFormat::carriesComment, forGenerate) + " only");
    if (comment && comment->find_first_of("\r\n") != std::string::npos)
        throw UsageError(command, "a comment is one line");
    // A given comment wins, even an empty one. Otherwise generate makes one up, while a conversion
    // keeps the input's comment and falls back to a dated default only when the input has none.
    // Converting to a format without comments leaves the field untouched.
    if (comment) {
        how.comment = *comment;
    } else if (forGenerate) {
        how.comment = std::string(format.name) == "ppk" ? DefaultComment(type) : UserAtHost();
    } else if (format.carriesComment) {
        how.comment = inputComment ? *inputComment : DefaultComment(type);
    }

    // Without the option, ppkVersion keeps the default PrivateOutput gives it.
    if (std::optional<std::string> version = args.Value("ppk-version")) {
        if (std::string(format.name) != "ppk") throw UsageError(command, "--ppk-version applies to -f ppk only");
        if (*version != "2" && *version != "3")
            throw UsageError(command, "unknown PuTTY key file version '" + *version + "' (2 or 3)");
        how.ppkVersion = *version == "2" ? 2 : 3;
    }
    return how;
}

// Yields for example "ed25519-key-" followed by year, month and day in local time, eight digits
// that fit the buffer with their NUL. If localtime_r fails, the date stays empty and the text ends
// at the dash.
std::string DefaultComment(SSHKeyTypes type) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    char date[16] = "";
    if (localtime_r(&now, &local)) std::strftime(date, sizeof date, "%Y%m%d", &local);
    const char* prefix = type == DSAkey ? "dsa" : type == ED25519key ? "ed25519" : type == ECDSAkey ? "ecdsa" : "rsa";
    return std::string(prefix) + "-key-" + date;
}

// Separated by single spaces, unlike the comma lists in error texts, and limited to the formats
// generate accepts.
std::string GenerateFormatWords() {
    std::string words;
    for (const PrivateFormat& f : PrivateFormats())
        if (f.generates) words += (words.empty() ? "" : " ") + std::string(f.name);
    return words;
}

std::string ConvertFormatWords() {
    std::string words;
    for (const PrivateFormat& f : PrivateFormats()) words += (words.empty() ? "" : " ") + std::string(f.name);
    return words;
}

std::string FormatHelp(bool forGenerate) {
    std::string text;
    for (const PrivateFormat& f : PrivateFormats()) {
        if (forGenerate && !f.generates) continue;
        std::string left = "  -f " + std::string(f.name);
        // Pads the left part to 29 characters so the descriptions line up: "  -f ppk" is 8 long
        // and gets 21 spaces. resize would also cut a longer text, so a name has to stay below 24
        // characters to keep a space after it.
        left.resize(29, ' ');
        const char* def = forGenerate ? kGenerateDefaultFormat : kConvertDefaultFormat;
        text += left + f.help + (std::string(f.name) == def ? " (default)" : "") + "\n";
    }
    return text;
}

}  // namespace hvntool
