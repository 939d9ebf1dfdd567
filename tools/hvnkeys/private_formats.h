// The forms convert and generate write a key in: one table, a row per format, and the options
// that go with it (-f, -C, --ppk-version, the new passphrase).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/hvnkeys/cli_args.h"
#include "tools/hvnkeys/key_input.h"
#include "tools/hvnkeys/output_file.h"

namespace hvntool {

// How one output is to be written, checked against its format.
struct PrivateOutput {
    const Secret* passphrase = nullptr;  // set (and non-empty) when the output is encrypted
    std::string comment;                 // for formats that carry one
    int ppkVersion = 3;
};

struct PrivateFormat {
    const char* name;
    const char* help;  // one line for --help
    FileKind kind;     // Public for the one form without the private numbers
    bool encrypts;     // takes a new passphrase
    bool carriesComment;
    bool generates;  // offered by generate
    // Writes the key; throws ToolError naming out's target (or the key, for standard output).
    void (*write)(const LoadedKey& key, const PrivateOutput& how, OutputFile& out);
    unsigned types;  // the key types it has a form for, a bit per slot (1 << SSHKeyTypes)
};

// Whether the format has a form for keys of the type.
inline bool Carries(const PrivateFormat& format, SSHKeyTypes type) { return format.types & (1u << type); }
// Throws ToolError("SUBJECT: ED25519 keys have no form in xml (they are written as ...)") when
// the format has no form for the type.
void RequireCarries(const PrivateFormat& format, SSHKeyTypes type, const std::string& subject);

const std::vector<PrivateFormat>& PrivateFormats();

inline constexpr const char* kConvertDefaultFormat = "pem";
// As ssh-keygen: new keys in OpenSSH's own format.
inline constexpr const char* kGenerateDefaultFormat = "openssh";

// The -f words of generate and convert, from the table.
std::string GenerateFormatWords();
std::string ConvertFormatWords();
inline const OptionSpec kGenerateFormatOption{'f', "format", true, false, GenerateFormatWords};
inline const OptionSpec kFormatOption{'f', "format", true, false, ConvertFormatWords};
inline const OptionSpec kCommentOption{'C', "comment", true};
inline const OptionSpec kPpkVersionOption{0, "ppk-version", true, false, [] { return std::string("2 3"); }};

// The format named by -f (or the command's default); throws UsageError naming the choices.
const PrivateFormat& ChosenFormat(const ParsedArgs& args, const std::string& command, bool forGenerate);

// Checks -C, --ppk-version and the new passphrase against the format (UsageError) and settles
// the comment: -C, else the input's own, else one of the kind puttygen writes. For generate the
// comment is settled for every format (it goes on the .pub line): user@host as ssh-keygen names
// keys, but puttygen's kind for PuTTY files.
PrivateOutput ResolveOutput(const ParsedArgs& args, const std::string& command, const PrivateFormat& format,
                            const std::optional<Secret>& newPassphrase, SSHKeyTypes type,
                            const std::optional<std::string>& inputComment);

// "rsa-key-YYYYMMDD", "dsa-", "ed25519-", "ecdsa-", today's local date, as puttygen names keys.
std::string DefaultComment(SSHKeyTypes type);

// The -f lines of a command's help, from the table.
std::string FormatHelp(bool forGenerate);

}  // namespace hvntool
