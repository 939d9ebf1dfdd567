/*
 * Reads and writes the armoured container around an OpenSSH private key without decrypting or
 * encrypting its private section. ReadContainer strips the armour, decodes the Base64 and splits
 * the binary into the fields of a Container; WriteContainer does the reverse with a section that
 * is already in its final form. DeriveKeyIv comes between the container and the cipher, turning
 * the passphrase and the stored salt and rounds into key and IV. Reader and writer must agree on
 * the field order.
 */
#include "keyfile/openssh_container.h"

#include "encoding/base64.h"
#include "encoding/ssh_fields.h"
#include "keyfile/bcrypt_pbkdf.h"

#include <atomic>
#include <cstring>

namespace hvn::openssh {

namespace {

// ssh-keygen writes 16 rounds unless told otherwise, and people who raise it pick 64 to a few
// hundred. A round costs about 8 ms for the ciphers' 44 to 64 key bytes (bench/, OpenSsh/bcrypt;
// ssh-keygen itself the same), so 2048 rounds keep Load under about 16 s while still taking
// every count a person chooses on purpose; a hostile count of 2^32 - 1 would take a year.
constexpr uint32_t kDefaultMaxKdfRounds = 2048;
// Atomic so that a test can swap the limit while another thread reads it.
std::atomic<uint32_t> g_maxKdfRounds{kDefaultMaxKdfRounds};

constexpr char kMagic[] = "openssh-key-v1";  // with its terminating zero
constexpr uint32_t kMagicLength = sizeof kMagic;
constexpr uint32_t kBase64LineLength = 70;

bool ReadU32(CSshBuffer& from, uint32_t& out) {
    if (from.Length() < 4) return false;
    out = from.GetUInt32();
    return true;
}

bool CopyString(CSshBuffer& from, CSshBuffer& to) {
    const CReadString s(from);
    return s && to.Append(s.Bytes(), s.Length());
}

// The Base64 body between the BEGIN and END lines, decoded.
ReadStatus Unarmour(CSshBuffer& data, CSshBuffer& binary) {
    const char* line = data.GetLine();
    // Only a wrong first line means another format; once it has matched, every failure counts as
    // Damaged.
    if (!line || std::strcmp(line, kBeginLine) != 0) return ReadStatus::NotOpenSsh;
    CSshBuffer text;
    for (;;) {
        line = data.GetLine();
        if (!line) return ReadStatus::Damaged;
        if (std::strcmp(line, kEndLine) == 0) break;
        // Lines are joined before decoding because Base64 groups may straddle them: 70 characters
        // are 17 groups of four and two characters over.
        if (!text.AppendCString(line)) return ReadStatus::Damaged;
    }
    if (!text.Append(nullptr, 0)) return ReadStatus::Damaged;  // the terminating zero
    // Room for three bytes per full group plus three for a partial one, so 102 characters get 25 *
    // 3 + 3 = 78. The unused end is given back after decoding.
    const uint32_t room = text.Length() / 4 * 3 + 3;
    uint8_t* out = nullptr;
    if (!binary.AppendSpace(room, &out)) return ReadStatus::Damaged;
    const int n = Base64Decode(reinterpret_cast<const char*>(text.Ptr()), out, room);
    if (n < 0) return ReadStatus::Damaged;
    binary.ConsumeEnd(room - static_cast<uint32_t>(n));
    return ReadStatus::Ok;
}

bool ReadKdf(CSshBuffer& from, Container& c) {
    // The declaration order matters: each object reads the next string from the buffer, and the
    // name precedes the options.
    const CReadString name(from), options(from);
    if (!name || !options) return false;
    // Cipher and KDF must agree: "none" goes only with an unencrypted file and empty options,
    // bcrypt only with an encrypted one.
    if (name.Equals("none")) return !c.Encrypted() && options.Length() == 0;
    if (!name.Equals("bcrypt") || !c.Encrypted()) return false;
    CSshBuffer fields;
    if (!fields.Append(options.Bytes(), options.Length())) return false;
    // The operands run left to right and so follow the file's order: salt, then rounds. Bytes left
    // over after them make the options invalid.
    return CopyString(fields, c.salt) && c.salt.Length() > 0 && ReadU32(fields, c.rounds) && c.rounds > 0 &&
           fields.Length() == 0;
}

bool ReadBody(CSshBuffer& from, Container& c) {
    if (from.Length() < kMagicLength || std::memcmp(from.Ptr(), kMagic, kMagicLength) != 0) return false;
    from.Consume(kMagicLength);
    {
        const CReadString cipherName(from);
        // The cipher has to be known before ReadKdf, which asks whether the container is
        // encrypted.
        if (!cipherName || !(c.cipher = FindCipher(cipherName.View()))) return false;
    }
    uint32_t keys = 0, sectionLength = 0;
    if (!ReadKdf(from, c) || !ReadU32(from, keys) || keys != 1 || !CopyString(from, c.publicBlob) ||
        !ReadU32(from, sectionLength)) {
        return false;
    }
    // The section holds whole cipher blocks; the tag, if any, follows and ends the data.
    const size_t block = c.cipher->blockSize;
    // The length test comes before the subtraction, which would otherwise wrap. What remains must
    // be exactly the tag: 16 bytes for aes256-gcm, none for aes256-ctr.
    if (sectionLength < block || sectionLength % block != 0 || from.Length() < sectionLength ||
        from.Length() - sectionLength != c.cipher->tagLength) {
        return false;
    }
    if (!c.section.Append(from.Ptr(), sectionLength)) return false;
    from.Consume(sectionLength);
    return c.tag.Append(from.Ptr(), from.Length());
}

bool AppendArmoured(const CSshBuffer& binary, CSshBuffer& out) {
    CSshBuffer text;
    uint8_t* area = nullptr;
    const uint32_t size = Base64EncodedLength(binary.Length()) + 1;
    if (!text.AppendSpace(size, &area)) return false;
    const int n = Base64Encode(binary.Ptr(), binary.Length(), reinterpret_cast<char*>(area), size);
    if (n < 0) return false;
    out.AppendCString(kBeginLine);
    out.AppendCString("\n");
    // 150 characters come out as lines of 70, 70 and 10.
    for (uint32_t at = 0; at < static_cast<uint32_t>(n); at += kBase64LineLength) {
        const uint32_t length = std::min<uint32_t>(kBase64LineLength, static_cast<uint32_t>(n) - at);
        out.Append(text.Ptr() + at, length);
        out.AppendCString("\n");
    }
    out.AppendCString(kEndLine);
    out.AppendCString("\n");
    return out.Ok();
}

}  // namespace

uint32_t MaxKdfRounds() { return g_maxKdfRounds.load(); }

// Returns the previous limit so that a test can put it back.
uint32_t SetMaxKdfRoundsForTest(uint32_t rounds) { return g_maxKdfRounds.exchange(rounds); }

// On failure out may hold the fields read so far, so use it only when the status is Ok.
ReadStatus ReadContainer(CSshBuffer& data, Container& out) {
    CSshBuffer binary;
    const ReadStatus status = Unarmour(data, binary);
    if (status != ReadStatus::Ok) return status;
    return ReadBody(binary, out) ? ReadStatus::Ok : ReadStatus::Damaged;
}

// Needs c.cipher to be set. It runs c.rounds as given, so the cost must be judged before the call.
// With "none" the length is 0, which BcryptPbkdf refuses. After a failure keyIv may already have
// grown and must not be used.
bool DeriveKeyIv(const Container& c, std::span<const uint8_t> passphrase, CSshBuffer& keyIv) {
    const uint32_t length = static_cast<uint32_t>(c.cipher->keyLength + c.cipher->ivLength);
    uint8_t* out = nullptr;
    if (!keyIv.AppendSpace(length, &out)) return false;
    return BcryptPbkdf(passphrase, {c.salt.Ptr(), c.salt.Length()}, c.rounds, {out, length});
}

bool WriteContainer(const Container& c, CSshBuffer& out) {
    if (!c.cipher) return false;
    CSshBuffer options;
    if (c.Encrypted()) {
        options.PutString(c.salt.Ptr(), c.salt.Length());
        options.PutUInt32(c.rounds);
    }
    CSshBuffer binary;
    binary.Append(kMagic, kMagicLength);
    binary.PutCString(c.cipher->name);
    binary.PutCString(c.Encrypted() ? "bcrypt" : "none");
    // Unencrypted, this is an empty string, just what ReadKdf demands for "none".
    binary.PutString(options.Ptr(), options.Length());
    binary.PutUInt32(1);
    binary.PutString(c.publicBlob.Ptr(), c.publicBlob.Length());
    binary.PutString(c.section.Ptr(), c.section.Length());
    // Written without a length, unlike the fields before it, since ReadBody takes whatever follows
    // the section as the tag.
    binary.Append(c.tag.Ptr(), c.tag.Length());
    return options.Ok() && binary.Ok() && AppendArmoured(binary, out);
}

}  // namespace hvn::openssh
