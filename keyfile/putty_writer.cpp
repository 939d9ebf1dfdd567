/*
 * Builds a whole PuTTY key file from a key. A PuttyKeyFile is filled with the names, the public
 * blob and the plain private part; the private part is then padded, authenticated and encrypted in
 * place, and the layout code writes the lines. That order is fixed, because the MAC is computed
 * over the padded plain text. For an encrypted version 3 file without given Argon2 settings, one
 * pass is timed first to choose the pass count.
 */
#include "keyfile/putty_writer.h"

#include <argon2.h>
#include <openssl/rand.h>

#include <chrono>

#include "keyfile/codec_support.h"
#include "keyfile/putty_crypto.h"

namespace hvn {
namespace {

constexpr uint32_t kDefaultMemoryKiB = 8192;
constexpr uint32_t kDefaultParallelism = 1;
constexpr uint32_t kSaltBytes = 16;
constexpr double kTargetSeconds = 0.1;
constexpr uint32_t kMaxDefaultPasses = 1000;  // well inside what a reader accepts

// Seconds one pass over the default memory takes here.
double SecondsPerPass() {
    uint8_t out[32];
    const uint8_t salt[kSaltBytes] = {};
    const auto start = std::chrono::steady_clock::now();
    const int rc = argon2id_hash_raw(1, kDefaultMemoryKiB, kDefaultParallelism, "", 0, salt, sizeof salt, out,
                                     sizeof out);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    // The hash itself is dropped. -1 marks a failed run, which a measured time of 0 must not be
    // taken for.
    return rc == ARGON2_OK ? took.count() : -1;
}

// Random filler up to whole cipher blocks, as the encrypted files carry it.
bool PadToBlocks(CSshBuffer& part) {
    // 37 bytes need (16 - 5) % 16 = 11 more. The outer % 16 turns 16 into 0 when the length is
    // already whole blocks.
    const uint32_t pad = (16 - part.Length() % 16) % 16;
    uint8_t* filler = nullptr;
    return pad == 0 || (part.AppendSpace(pad, &filler) && RAND_bytes(filler, static_cast<int>(pad)) == 1);
}

}  // namespace

bool DefaultPuttyArgon2(PuttyArgon2& out) {
    const double perPass = SecondsPerPass();
    if (perPass < 0) return false;
    PuttyArgon2 a;
    a.flavour = Argon2Flavour::Argon2id;
    a.memoryKiB = kDefaultMemoryKiB;
    a.parallelism = kDefaultParallelism;
    // A clock too coarse to see the pass gives 0, which must not become a divisor.
    const double passes = perPass > 0 ? kTargetSeconds / perPass : kMaxDefaultPasses;
    // Limited before the cast, so the value fits. At 0.03 s a pass, 3.33 rounds to 3; at 0.25 s,
    // 0.4 is raised to 1.
    a.passes = passes < 1 ? 1 : passes > kMaxDefaultPasses ? kMaxDefaultPasses : static_cast<uint32_t>(passes + 0.5);
    a.salt.resize(kSaltBytes);
    if (RAND_bytes(a.salt.data(), kSaltBytes) != 1) return FailOpenSsl();
    // Assigned last, so a failure leaves out untouched.
    out = std::move(a);
    return true;
}

bool AppendPuttyPrivateKey(const SshKey& key, const std::string& comment, std::span<const uint8_t> passphrase,
                           int version, const PuttyArgon2* argon2, CSshBuffer& out) {
    // A line break in the comment would add a line to a format that is read by line order.
    if (!key || (version != 2 && version != 3) || comment.find_first_of("\r\n") != std::string::npos) return false;
    PuttyKeyFile file;
    file.version = version;
    file.algorithm = key.SshName();
    file.encryption = passphrase.empty() ? "none" : "aes256-cbc";
    file.comment = comment;
    if (version == 3 && file.Encrypted()) {
        if (argon2) {
            file.argon2 = *argon2;
        } else if (!DefaultPuttyArgon2(file.argon2)) {
            return false;
        }
    }
    if (!key.AppendPublicBlob(file.publicPart) || !key.AppendPuttyPrivate(file.privatePart)) return false;
    if (file.Encrypted() && !PadToBlocks(file.privatePart)) return false;

    PuttySecrets secrets;
    uint8_t mac[32];
    uint32_t macLength = 0;
    // Must come after the padding and before PuttyEncrypt, which overwrites the plain text that
    // the MAC covers.
    if (!DerivePuttySecrets(file, passphrase, secrets) || !ComputePuttyMac(file, file.privatePart, secrets, mac, &macLength))
        return false;
    file.mac = HexText({mac, macLength});
    if (file.Encrypted() && !PuttyEncrypt(file.privatePart, secrets)) return false;
    // The first write to out: a failure in any step above appends nothing.
    return AppendPuttyKeyFile(file, out);
}

}  // namespace hvn
