// The keys of an operand for the commands that report on public halves (fingerprint,
// bubblebabble, public): every key of a file of lines, the public part of a PuTTY key file
// without its passphrase, or the one key the component loads, with its comment.
#pragma once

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
    size_t line = 0;  // in a file of lines
};

struct OperandKeys {
    std::string name;  // as the user gave it, "(stdin)" for "-"
    std::vector<ReportedKey> keys;
    std::vector<size_t> notKeys;  // lines of a file of lines that hold no key
};

// How a private key file is reported: by its own public half, or (for fingerprints, as
// ssh-keygen -l) by FILE.pub beside it when the key does not open without a passphrase and none
// was given, so that no passphrase is asked for.
enum class PrivateFile { OwnHalf, PublicBeside };

// Throws ToolError as LoadKeyInput does when the operand holds no key at all.
OperandKeys LoadReportedKeys(const std::string& operand, const std::optional<Secret>& passphrase,
                             PrivateFile privateFile = PrivateFile::OwnHalf);

// The comment of the public file beside a private key file (path + ".pub"), when it holds the
// same key, as ssh-keygen takes it.
std::optional<std::string> CommentBeside(const std::string& path, const std::vector<uint8_t>& blob);

// Bits, label ("RSA", "ED25519", ...) and fingerprint, for any key type a file of lines holds.
int BitsOf(const ReportedKey& key);
std::string LabelOf(const ReportedKey& key);
std::vector<uint8_t> DigestOf(const ReportedKey& key, Digest digest);

// "ssh-keygen -l" line: "BITS FINGERPRINT COMMENT (LABEL)", "no comment" when there is none.
std::string FingerprintLine(const ReportedKey& key, Digest digest);

// Reports the lines that hold no key, on standard error.
void ReportNotKeys(const OperandKeys& keys);

}  // namespace hvntool
