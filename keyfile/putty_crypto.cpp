#include "keyfile/putty_crypto.h"

#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/hmac.h>

#include <climits>
#include <cstring>
#include <vector>

#include "keyfile/codec_support.h"
#include "keyfile/kdf_budget.h"

namespace hvn {
namespace {

constexpr uint32_t kBlockSize = 16;

// Version 2: key = SHA-1(00 00 00 00 || passphrase) || first 12 bytes of SHA-1(00 00 00 01 ||
// passphrase), IV zero; MAC key = SHA-1("putty-private-key-file-mac-key" || passphrase).
bool DeriveVersion2(const PuttyKeyFile& file, std::span<const uint8_t> passphrase, PuttySecrets& out) {
    static constexpr uint8_t kCounter0[4] = {0, 0, 0, 0};
    static constexpr uint8_t kCounter1[4] = {0, 0, 0, 1};
    if (!file.Encrypted()) passphrase = {};
    uint8_t digests[40];
    bool ok = DigestParts(EVP_sha1(), {kCounter0, passphrase}, digests) &&
              DigestParts(EVP_sha1(), {kCounter1, passphrase}, digests + 20) &&
              DigestParts(EVP_sha1(), {TextBytes("putty-private-key-file-mac-key"), passphrase}, out.macKey);
    std::memcpy(out.cipherKey, digests, sizeof out.cipherKey);
    OPENSSL_cleanse(digests, sizeof digests);
    out.macKeyLength = 20;
    return ok;
}

argon2_type TypeOf(Argon2Flavour flavour) {
    switch (flavour) {
    case Argon2Flavour::Argon2d: return Argon2_d;
    case Argon2Flavour::Argon2i: return Argon2_i;
    case Argon2Flavour::Argon2id: break;
    }
    return Argon2_id;
}

// Version 3: Argon2 of the passphrase gives the cipher key, the IV and the MAC key; a file that
// is not encrypted has an empty MAC key.
bool DeriveVersion3(const PuttyKeyFile& file, std::span<const uint8_t> passphrase, PuttySecrets& out) {
    if (!file.Encrypted()) {
        out.macKeyLength = 0;
        return true;
    }
    const PuttyArgon2& a = file.argon2;
    // Argon2 runs last: for a passphrase (puttygen encrypts only under one), over a private part
    // of whole cipher blocks, and within the caps and this Load's budget.
    if (passphrase.empty() || file.privatePart.Length() % kBlockSize != 0 || !PuttyArgon2WithinCaps(a) ||
        passphrase.size() > UINT32_MAX || a.salt.size() > UINT32_MAX || !ChargeKdfWork(Argon2Work(a.memoryKiB, a.passes)))
        return false;
    uint8_t material[80];
    std::vector<uint8_t> salt(a.salt);
    // A copy the library may touch: the context takes non-const pointers.
    std::vector<uint8_t> password(passphrase.begin(), passphrase.end());
    argon2_context ctx{};
    ctx.out = material;
    ctx.outlen = sizeof material;
    ctx.pwd = password.data();
    ctx.pwdlen = static_cast<uint32_t>(password.size());
    ctx.salt = salt.data();
    ctx.saltlen = static_cast<uint32_t>(salt.size());
    ctx.t_cost = a.passes;
    ctx.m_cost = a.memoryKiB;
    ctx.lanes = a.parallelism;
    ctx.threads = 1;  // the result is the same; a key reader starts no threads
    ctx.version = ARGON2_VERSION_13;
    const bool ok = argon2_ctx(&ctx, TypeOf(a.flavour)) == ARGON2_OK;
    std::memcpy(out.cipherKey, material, 32);
    std::memcpy(out.iv, material + 32, 16);
    std::memcpy(out.macKey, material + 48, 32);
    out.macKeyLength = 32;
    OPENSSL_cleanse(material, sizeof material);
    if (!password.empty()) OPENSSL_cleanse(password.data(), password.size());
    return ok;
}

bool PutMacString(CSshBuffer& data, const std::string& text) {
    return data.PutString(text.data(), static_cast<uint32_t>(text.size()));
}

bool Crypt(CSshBuffer& part, const PuttySecrets& secrets, bool encrypt) {
    const uint32_t length = part.Length();
    if (length % kBlockSize != 0 || length > INT_MAX) return false;
    if (length == 0) return true;
    EvpCipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    int n1 = 0, n2 = 0;
    // In place is allowed for CBC; no padding, the part is whole blocks.
    const bool ok = ctx &&
                    EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, secrets.cipherKey, secrets.iv,
                                      encrypt ? 1 : 0) == 1 &&
                    EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
                    EVP_CipherUpdate(ctx.get(), part.MutablePtr(), &n1, part.Ptr(), static_cast<int>(length)) == 1 &&
                    EVP_CipherFinal_ex(ctx.get(), part.MutablePtr() + n1, &n2) == 1 &&
                    static_cast<uint32_t>(n1 + n2) == length;
    return ok || FailOpenSsl();
}

}  // namespace

bool PuttyArgon2WithinCaps(const PuttyArgon2& a) {
    return a.memoryKiB <= kPuttyMaxArgon2MemoryKiB && a.passes >= 1 &&
           uint64_t{a.memoryKiB} * a.passes <= kPuttyMaxArgon2WorkKiB && a.parallelism >= 1 &&
           a.parallelism <= kPuttyMaxArgon2Parallelism;
}

PuttySecrets::PuttySecrets() { OPENSSL_cleanse(this, sizeof *this); }

PuttySecrets::~PuttySecrets() { OPENSSL_cleanse(this, sizeof *this); }

bool DerivePuttySecrets(const PuttyKeyFile& file, std::span<const uint8_t> passphrase, PuttySecrets& out) {
    // Version 1 files are encrypted as version 2 ones are (their MAC differs, and is not read).
    if (file.version == 1 || file.version == 2) return DeriveVersion2(file, passphrase, out);
    if (file.version == 3) return DeriveVersion3(file, passphrase, out);
    return false;
}

bool ComputePuttyMac(const PuttyKeyFile& file, const CSshBuffer& plainPrivate, const PuttySecrets& secrets,
                     uint8_t out[32], uint32_t* outLength) {
    if (file.version != 2 && file.version != 3) return false;
    CSshBuffer data;
    if (!PutMacString(data, file.algorithm) || !PutMacString(data, file.encryption) ||
        !PutMacString(data, file.comment) || !data.PutString(file.publicPart.Ptr(), file.publicPart.Length()) ||
        !data.PutString(plainPrivate.Ptr(), plainPrivate.Length())) {
        return false;
    }
    const EVP_MD* md = file.version == 3 ? EVP_sha256() : EVP_sha1();
    unsigned int n = 0;
    // HMAC with a zero-length key wants a non-null pointer.
    static const uint8_t kNoKey = 0;
    const uint8_t* key = secrets.macKeyLength ? secrets.macKey : &kNoKey;
    if (!HMAC(md, key, static_cast<int>(secrets.macKeyLength), data.Ptr(), data.Length(), out, &n)) return FailOpenSsl();
    *outLength = n;
    return true;
}

bool PuttyMacMatches(const PuttyKeyFile& file, const CSshBuffer& plainPrivate, const PuttySecrets& secrets) {
    uint8_t mac[32];
    uint32_t length = 0;
    std::vector<uint8_t> given;
    if (!ComputePuttyMac(file, plainPrivate, secrets, mac, &length) || !DecodeHex(file.mac, given, sizeof mac))
        return false;
    return given.size() == length && CRYPTO_memcmp(given.data(), mac, length) == 0;
}

bool PuttyDecrypt(CSshBuffer& part, const PuttySecrets& secrets) { return Crypt(part, secrets, false); }

bool PuttyEncrypt(CSshBuffer& part, const PuttySecrets& secrets) { return Crypt(part, secrets, true); }

}  // namespace hvn
