// The one reader of every command that reports on keys (show, fingerprint, bubblebabble,
// public): every key of a file of lines, streamed a line at a time; the public part of a PuTTY
// or OpenSSH-format key file without its passphrase; RFC 4716 and SSH1 public keys; or the one
// key the component loads, with its comment.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/hvnkeys/key_format.h"
#include "tools/hvnkeys/public_text.h"

namespace hvntool {

struct ReportedKey {
    std::optional<LoadedKey> key;  // the component's view; none for types it does not hold
    std::string typeName;          // "ssh-rsa", "ssh-ed25519", ...
    std::vector<uint8_t> blob;
    std::optional<std::string> comment;
    bool certificate = false;  // the key a certificate line certifies, which it stands for
    size_t line = 0;    // in a file of lines
    std::string where;  // "FILE:LINE" in a file of lines, else FILE
};

// What a command saw of one operand besides its keys.
struct OperandReport {
    std::string name;  // as the user gave it, "(stdin)" for "-"
    size_t keys = 0;   // keys visited
    size_t notKeyCount = 0;
    std::vector<size_t> notKeys;        // the first of the lines that hold no key, 1-based
    std::vector<std::string> failures;  // "WHERE: why" for each key the command could not handle
};

// How a private key file is reported:
//  OwnHalf       its public half, from the clear part of PuTTY and OpenSSH-format files without
//                a passphrase (public); the comment is the file's own;
//  Loaded        the key itself, loaded with its passphrase (show); the comment is the file's,
//                else that of FILE.pub beside it;
//  PublicBeside  as OwnHalf, but (for fingerprints, as ssh-keygen -l) a key the component opens
//                only with a passphrase not given is reported by FILE.pub beside it, so that no
//                passphrase is asked for; the comment as for Loaded.
enum class PrivateFile { OwnHalf, Loaded, PublicBeside };

// Called for each key as it is read; a ToolError it throws marks that key failed, and the
// keys after it are still visited.
using KeyVisitor = std::function<void(const ReportedKey&)>;

// Visits every key of operand in file order. Throws ToolError as LoadKeyInput does when the
// operand holds no key at all.
OperandReport VisitReportedKeys(const std::string& operand, const std::optional<Secret>& passphrase,
                                PrivateFile privateFile, const KeyVisitor& visit);

// Reports the lines without a key and the keys that failed, on standard error; the exit status
// the operand earns (1 when a key failed).
int ReportOperand(const OperandReport& report);

// The comment of the public file beside a private key file (path + ".pub"), when it holds the
// same key, as ssh-keygen takes it.
std::optional<std::string> CommentBeside(const std::string& path, const std::vector<uint8_t>& blob);

// Bits, label ("RSA", "ED25519", ...) and fingerprint, for any key type a file of lines holds.
int BitsOf(const ReportedKey& key);
std::string LabelOf(const ReportedKey& key);
std::vector<uint8_t> DigestOf(const ReportedKey& key, Digest digest);

// "ssh-keygen -l" line: "BITS FINGERPRINT COMMENT (LABEL)", "no comment" when there is none;
// the comment's control bytes escaped for the terminal.
std::string FingerprintLine(const ReportedKey& key, Digest digest);

// The component's view of a key, or ToolError "WHERE: TYPE keys are not read by the component".
const LoadedKey& ComponentKey(const ReportedKey& key);

}  // namespace hvntool
