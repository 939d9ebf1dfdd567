// "SSH2 ENCRYPTED PRIVATE KEY" files: an RFC 4716 style envelope around a key record whose
// numbers carry 32-bit bit counts, optionally 3DES-CBC encrypted under an MD5-derived key.
#include "encoding/base64.h"
#include "privkey/reader_support.h"
#include "privkey/readers.h"

#include <openssl/crypto.h>

#include <openssl/des.h>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

constexpr const char* kBeginLine = "---- BEGIN SSH2 ENCRYPTED PRIVATE KEY ----";
constexpr const char* kEndLine = "---- END SSH2 ENCRYPTED PRIVATE KEY ----";
constexpr uint32_t kMagic = 0x3f6ff9eb;

// Joins the body lines up to the end line into text. Header lines (with a colon, or ending in a
// backslash together with the one line that continues them) are dropped.
bool ReadEnvelope(CSshBuffer& data, CSshBuffer& text) {
    bool continuation = false;
    for (;;) {
        const char* line = data.GetLine();
        if (!line) return false;
        if (continuation) {
            continuation = false;
            continue;
        }
        const size_t length = std::strlen(line);
        if (length == 0) return false;
        if (std::strcmp(line, kEndLine) == 0) return text.Ok();
        if (line[length - 1] == '\\') {
            continuation = true;
        } else if (!std::strchr(line, ':')) {
            text.AppendCString(line);
        }
    }
}

// K1 = MD5(P), K2 = MD5(P || K1); the 3DES key is K1 || K2[0..8), the IV zero.
bool Decrypt3DesInPlace(uint8_t* bytes, uint32_t length, const char* password) {
    // DES_ede3_cbc_encrypt reads and writes a whole block for a partial last one.
    if (length % sizeof(DES_cblock) != 0) return false;
    uint8_t digests[32];
    const auto passphrase = hvn::TextBytes(password);
    bool ok = hvn::DigestParts(EVP_md5(), {passphrase}, digests) &&
              hvn::DigestParts(EVP_md5(), {passphrase, std::span<const uint8_t>(digests, 16)}, digests + 16);
    DES_key_schedule ks[3];
    if (ok) {
        for (int i = 0; i < 3; ++i) {
            DES_cblock key;
            std::memcpy(key, digests + 8 * i, sizeof key);
            DES_set_key_unchecked(&key, &ks[i]);
            OPENSSL_cleanse(key, sizeof key);
        }
        DES_cblock iv = {0};
        DES_ede3_cbc_encrypt(bytes, bytes, length, &ks[0], &ks[1], &ks[2], &iv, DES_DECRYPT);
        OPENSSL_cleanse(iv, sizeof iv);
        OPENSSL_cleanse(ks, sizeof ks);
    }
    OPENSSL_cleanse(digests, sizeof digests);
    return ok;
}

// Writers of this format (puttygen among them) store u as the inverse of the first factor
// modulo the second. Taken as q^-1 mod p unchanged, that gives a key whose CRT values disagree,
// so the factors are exchanged when that is what makes u the key's q^-1 mod p.
bool IsInverse(const BIGNUM* u, const BIGNUM* a, const BIGNUM* m, BN_CTX* ctx) {
    hvn::BignumPtr t(BN_new());
    if (!t || BN_is_zero(m)) return false;
    if (!BN_mod_mul(t.get(), u, a, m, ctx)) return hvn::FailOpenSsl();
    return BN_is_one(t.get());
}

bool MatchFactorsToInverse(hvn::RsaNumbers& k) {
    hvn::BnCtxPtr ctx(BN_CTX_new());
    if (!ctx) return false;
    if (!IsInverse(k.iqmp.get(), k.q.get(), k.p.get(), ctx.get()) &&
        IsInverse(k.iqmp.get(), k.p.get(), k.q.get(), ctx.get())) {
        std::swap(k.p, k.q);
    }
    return true;
}

bool ReadRsa(CSshBuffer& record, hvn::SshKey& out) {
    hvn::RsaNumbers k = hvn::RsaNumbers::Zeroed();
    if (!k.n || !k.e || !k.d || !k.p || !k.q || !k.dmp1 || !k.dmq1 || !k.iqmp) return false;
    for (BIGNUM* bn : {k.e.get(), k.d.get(), k.n.get(), k.iqmp.get(), k.p.get(), k.q.get()}) {
        if (record.GetBignumBits32(bn) == 0) return false;
    }
    if (!MatchFactorsToInverse(k)) return false;
    if (!hvn::CompleteRsaCrt(k)) return false;
    hvn::SshKey key = hvn::SshKey::FromRsa(hvn::MakeRsa(std::move(k)));
    if (!key) return false;
    out = std::move(key);
    return true;
}

bool ReadDsa(CSshBuffer& record, hvn::SshKey& out) {
    // The format carries a zero word here, which reads as no number.
    if (record.GetBignumBits32(nullptr) != 0) return false;
    hvn::DsaNumbers k = hvn::DsaNumbers::Zeroed();
    if (!k.p || !k.q || !k.g || !k.y || !k.x) return false;
    for (BIGNUM* bn : {k.p.get(), k.g.get(), k.q.get(), k.y.get(), k.x.get()}) {
        if (record.GetBignumBits32(bn) == 0) return false;
    }
    hvn::SshKey key = hvn::SshKey::FromDsa(hvn::MakeDsa(std::move(k)));
    if (!key) return false;
    out = std::move(key);
    return true;
}

}  // namespace

bool ReadSsh2EncryptedPrivateKey(CSshBuffer& data, const char* password, hvn::SshKey& out) {
    const char* line = data.GetLine();
    if (!line || !hvn::StartsWith(line, kBeginLine)) return false;

    CSshBuffer text;
    if (!ReadEnvelope(data, text)) return false;
    static constexpr uint8_t kZero = 0;
    if (!text.Append(&kZero, 1)) return false;

    // The record keeps the whole reserved length: the decoded bytes, then zeros.
    CSshBuffer record;
    uint8_t* area = nullptr;
    const uint32_t capacity = text.Length();
    if (!record.AppendSpace(capacity, &area)) return false;
    std::memset(area, 0, capacity);
    if (Base64DecodeToken(reinterpret_cast<const char*>(text.Ptr()), area, capacity) < 1) return false;

    if (record.GetUInt32() != kMagic) return false;
    record.GetUInt32();  // total length

    const hvn::CReadString keyType(record);
    if (!keyType) return false;
    bool isRsa;
    if (std::strncmp(keyType.Text(), "if-modn{sign{rsa", 16) == 0) {
        isRsa = true;
    } else if (std::strncmp(keyType.Text(), "dl-modp{sign{dsa", 16) == 0) {
        isRsa = false;
    } else {
        return false;
    }

    const hvn::CReadString cipherName(record);
    if (!cipherName) return false;
    const uint32_t keyDataLength = record.GetUInt32();
    if (keyDataLength < 8 || keyDataLength > record.Length()) return false;
    if (cipherName.Equals("3des-cbc") && !Decrypt3DesInPlace(record.MutablePtr(), keyDataLength, password)) {
        return false;
    }

    const uint32_t innerLength = record.GetUInt32();
    if (innerLength < 4 || innerLength > keyDataLength) return false;
    return isRsa ? ReadRsa(record, out) : ReadDsa(record, out);
}
