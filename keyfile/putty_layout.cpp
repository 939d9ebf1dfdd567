/*
 * Turns the text of a PuTTY key file into a PuttyKeyFile and back, without decrypting the private
 * part or computing a MAC. Reader and writer go through the lines in the same fixed order, so a
 * change to one needs the same change in the other. The small parsers treat a null text as
 * failure, which lets a line that ValueOfLine did not find pass straight through them as false.
 * ReadPuttyPublicPart runs the whole parser over its own copy, so it also refuses a file whose
 * private lines are out of place.
 */
#include "keyfile/putty_layout.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

#include "encoding/base64.h"
#include "keyfile/codec_support.h"

namespace hvn {
namespace {

constexpr size_t kHeaderLength = 23;  // "PuTTY-User-Key-File-N: "
// A multiple of 3, so a full line needs no Base64 padding and only the last line of a block can
// carry it.
constexpr uint32_t kBytesPerLine = 48;  // 64 Base64 characters
constexpr size_t kMaxSaltBytes = 1024;  // puttygen writes 16

// The line after the given prefix, or null when the line is missing or has another prefix.
const char* ValueOfLine(CSshBuffer& data, const char* prefix) {
    // The line is used up even when its prefix turns out wrong, so a caller cannot try a second
    // prefix on it.
    const char* line = data.GetLine();
    if (!line || !StartsWith(line, prefix)) return nullptr;
    return line + std::strlen(prefix);
}

bool ReadBase64Lines(CSshBuffer& data, const char* count, CSshBuffer& out) {
    if (!count) return false;
    const int n = ParseLineCount(count);
    // A count of 0 reads no line and leaves out as it was.
    for (int i = 0; i < n; ++i) {
        const char* line = data.GetLine();
        if (!line || !AppendBase64Line(out, line)) return false;
    }
    return out.Ok();
}

// Plain decimal, as the files write it: digits only, no sign, no blanks, fits 32 bits.
bool ParseDecimal(const char* text, uint32_t& out) {
    if (!text || !*text) return false;
    uint64_t v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        // Tested after each digit, so v fits 32 bits before the next multiplication and the 64-bit
        // arithmetic cannot overflow: 4294967295 passes, 4294967296 is refused at its last digit.
        // Leading zeros are accepted, so "007" gives 7.
        if (v > UINT32_MAX) return false;
    }
    out = static_cast<uint32_t>(v);
    return true;
}

bool ParseSalt(const char* text, std::vector<uint8_t>& out) {
    return text && *text && DecodeHex(text, out, kMaxSaltBytes);
}

bool ParseFlavour(const char* text, Argon2Flavour& out) {
    if (!text) return false;
    // Compares with the names the writer uses, so both directions share one spelling. The match is
    // exact, and "argon2id" is refused.
    for (Argon2Flavour f : {Argon2Flavour::Argon2d, Argon2Flavour::Argon2i, Argon2Flavour::Argon2id}) {
        if (std::strcmp(text, Argon2FlavourName(f)) == 0) {
            out = f;
            return true;
        }
    }
    return false;
}

bool ParseArgon2Lines(CSshBuffer& data, PuttyArgon2& out) {
    // && evaluates from left to right, which takes the lines in file order and stops at the first
    // bad one. The fields before it are then already set in out.
    return ParseFlavour(ValueOfLine(data, "Key-Derivation: "), out.flavour) &&
           ParseDecimal(ValueOfLine(data, "Argon2-Memory: "), out.memoryKiB) &&
           ParseDecimal(ValueOfLine(data, "Argon2-Passes: "), out.passes) &&
           ParseDecimal(ValueOfLine(data, "Argon2-Parallelism: "), out.parallelism) &&
           ParseSalt(ValueOfLine(data, "Argon2-Salt: "), out.salt);
}

bool AppendLine(CSshBuffer& out, std::initializer_list<const char*> parts) {
    for (const char* part : parts)
        if (!out.AppendCString(part)) return false;
    return out.AppendCString("\n");
}

bool AppendBase64Block(CSshBuffer& out, const char* countPrefix, const CSshBuffer& part) {
    // Rounds up: 100 bytes give (100 + 47) / 48 = 3 lines, holding 48, 48 and 4 bytes. An empty
    // part writes the count 0 and no lines.
    const uint32_t lines = (part.Length() + kBytesPerLine - 1) / kBytesPerLine;
    if (!AppendLine(out, {countPrefix, std::to_string(lines).c_str()})) return false;
    char text[Base64EncodedLength(kBytesPerLine) + 1];
    for (uint32_t at = 0; at < part.Length(); at += kBytesPerLine) {
        const uint32_t n = std::min(kBytesPerLine, part.Length() - at);
        const int written = Base64Encode(part.Ptr() + at, n, text, sizeof text);
        // The private part is key material, even when encrypted: no copy is left on the stack.
        const bool ok = written >= 0 && out.Append(text, static_cast<uint32_t>(written)) && out.AppendCString("\n");
        // The result is kept in ok so that the wipe also comes before the return on failure.
        OPENSSL_cleanse(text, sizeof text);
        if (!ok) return false;
    }
    return true;
}

}  // namespace

const char* Argon2FlavourName(Argon2Flavour flavour) {
    switch (flavour) {
    case Argon2Flavour::Argon2d: return "Argon2d";
    case Argon2Flavour::Argon2i: return "Argon2i";
    // Leaves the switch for the common return, so the result is not null whatever the value.
    case Argon2Flavour::Argon2id: break;
    }
    return "Argon2id";
}

bool ParsePuttyKeyFile(CSshBuffer& data, PuttyKeyFile& out) {
    const char* line = data.GetLine();
    // The length test makes the indexes 20 to 22 valid. In "PuTTY-User-Key-File-2: ssh-rsa" they
    // hold '2', ':' and ' ', and the algorithm starts at 23.
    if (!line || !StartsWith(line, "PuTTY-User-Key-File-") || std::strlen(line) < kHeaderLength) return false;
    const char version = line[20];
    if ((version != '1' && version != '2' && version != '3') || line[21] != ':' || line[22] != ' ') return false;
    out.version = version - '0';
    out.algorithm = line + kHeaderLength;

    const char* encryption = ValueOfLine(data, "Encryption: ");
    if (!encryption) return false;
    out.encryption = encryption;
    // Encrypted() looks at out.encryption, which must therefore be set before this test. The same
    // answer decides below whether Argon2 lines are expected.
    if (out.version == 3 && !out.Encrypted() && out.encryption != "none") return false;
    const char* comment = ValueOfLine(data, "Comment: ");
    if (!comment) return false;
    out.comment = comment;

    if (!ReadBase64Lines(data, ValueOfLine(data, "Public-Lines: "), out.publicPart)) return false;
    if (out.version == 3 && out.Encrypted() && !ParseArgon2Lines(data, out.argon2)) return false;
    if (!ReadBase64Lines(data, ValueOfLine(data, "Private-Lines: "), out.privatePart)) return false;
    const char* mac = ValueOfLine(data, "Private-MAC: ");
    if (!mac) return false;
    out.mac = mac;
    return true;
}

bool AppendPuttyKeyFile(const PuttyKeyFile& file, CSshBuffer& out) {
    // Version 1 can be read but is not written.
    if (file.version != 2 && file.version != 3) return false;
    const std::string header = "PuTTY-User-Key-File-" + std::to_string(file.version) + ": ";
    // A failure part of the way leaves the lines written so far in out.
    bool ok = AppendLine(out, {header.c_str(), file.algorithm.c_str()}) &&
              AppendLine(out, {"Encryption: ", file.encryption.c_str()}) &&
              AppendLine(out, {"Comment: ", file.comment.c_str()}) &&
              AppendBase64Block(out, "Public-Lines: ", file.publicPart);
    if (ok && file.version == 3 && file.Encrypted()) {
        const PuttyArgon2& a = file.argon2;
        // The temporary strings behind c_str() live until the end of the full expression, so the
        // pointers stay valid while AppendLine uses them.
        ok = AppendLine(out, {"Key-Derivation: ", Argon2FlavourName(a.flavour)}) &&
             AppendLine(out, {"Argon2-Memory: ", std::to_string(a.memoryKiB).c_str()}) &&
             AppendLine(out, {"Argon2-Passes: ", std::to_string(a.passes).c_str()}) &&
             AppendLine(out, {"Argon2-Parallelism: ", std::to_string(a.parallelism).c_str()}) &&
             AppendLine(out, {"Argon2-Salt: ", HexText(a.salt).c_str()});
    }
    return ok && AppendBase64Block(out, "Private-Lines: ", file.privatePart) &&
           AppendLine(out, {"Private-MAC: ", file.mac.c_str()}) && out.Ok();
}

bool ReadPuttyPublicPart(const uint8_t* data, size_t length, CSshBuffer& outBlob, std::string& outComment) {
    CSshBuffer copy;
    PuttyKeyFile file;
    // The parser consumes its buffer, hence the copy. The added line end completes a MAC line that
    // lacks one; after a complete file it is just left unread, since parsing stops at the MAC.
    if (length > UINT32_MAX || !copy.Append(data, static_cast<uint32_t>(length)) || !copy.AppendCString("\n") ||
        !ParsePuttyKeyFile(copy, file)) {
        return false;
    }
    // Cleared only after the file has parsed, so a refused file leaves both outputs as they were.
    outBlob.Clear();
    if (!outBlob.Append(file.publicPart.Ptr(), file.publicPart.Length())) return false;
    outComment = file.comment;
    return true;
}

}  // namespace hvn
