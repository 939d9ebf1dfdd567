// ssh-ed25519 (RFC 8709): public string pk; private string pk, string seed||pk; PuTTY's private
// part the seed as a little-endian number (trailing zero bytes left out, as puttygen writes it).

#include <array>
#include <cstring>

#include "keymodel/key_type_ops.h"

#include <openssl/crypto.h>

namespace hvn::keymodel {
namespace {

constexpr size_t kKeyBytes = 32;

// Wiped when it goes: it holds the seed.
struct Secret {
    std::array<uint8_t, 2 * kKeyBytes> bytes{};
    ~Secret() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

bool RawPublic(const EVP_PKEY* key, uint8_t* out) {
    size_t n = kKeyBytes;
    if (EVP_PKEY_get_raw_public_key(key, out, &n) != 1 || n != kKeyBytes) return FailOpenSsl();
    return true;
}

bool RawSeed(const EVP_PKEY* key, uint8_t* out) {
    size_t n = kKeyBytes;
    if (EVP_PKEY_get_raw_private_key(key, out, &n) != 1 || n != kKeyBytes) return FailOpenSsl();
    return true;
}

// The key of a seed, refused unless it has the given public key.
EvpPkeyPtr FromSeed(const uint8_t* seed, const uint8_t* expectedPublic) {
    EvpPkeyPtr key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, kKeyBytes));
    uint8_t pk[kKeyBytes];
    if (!key || !RawPublic(key.get(), pk) || CRYPTO_memcmp(pk, expectedPublic, kKeyBytes) != 0) return nullptr;
    return key;
}

bool AppendPublic(const EVP_PKEY* key, CSshBuffer& out) {
    uint8_t pk[kKeyBytes];
    return RawPublic(key, pk) && out.PutString(pk, kKeyBytes);
}

EvpPkeyPtr ParsePublic(const KeyTypeInfo&, CSshBuffer& in) {
    std::span<const uint8_t> pk;
    if (!GetStringView(in, pk) || pk.size() != kKeyBytes) return nullptr;
    return EvpPkeyPtr(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, pk.data(), kKeyBytes));
}

bool AppendPrivate(const EVP_PKEY* key, CSshBuffer& out) {
    Secret sk;
    return RawSeed(key, sk.bytes.data()) && RawPublic(key, sk.bytes.data() + kKeyBytes) &&
           out.PutString(sk.bytes.data() + kKeyBytes, kKeyBytes) && out.PutString(sk.bytes.data(), sk.bytes.size());
}

EvpPkeyPtr ParsePrivate(const KeyTypeInfo&, CSshBuffer& in) {
    std::span<const uint8_t> pk, sk;
    if (!GetStringView(in, pk) || !GetStringView(in, sk) || pk.size() != kKeyBytes || sk.size() != 2 * kKeyBytes ||
        std::memcmp(sk.data() + kKeyBytes, pk.data(), kKeyBytes) != 0) {
        return nullptr;
    }
    return FromSeed(sk.data(), pk.data());
}

bool AppendPutty(const EVP_PKEY* key, CSshBuffer& out) {
    Secret seed;
    if (!RawSeed(key, seed.bytes.data())) return false;
    uint32_t n = kKeyBytes;
    while (n > 0 && seed.bytes[n - 1] == 0) --n;
    return out.PutString(seed.bytes.data(), n);
}

EvpPkeyPtr ParsePutty(const EVP_PKEY* publicHalf, CSshBuffer& in) {
    std::span<const uint8_t> number;
    uint8_t pk[kKeyBytes];
    if (!GetStringView(in, number) || number.size() > kKeyBytes || !RawPublic(publicHalf, pk)) return nullptr;
    Secret seed;
    std::memcpy(seed.bytes.data(), number.data(), number.size());
    return FromSeed(seed.bytes.data(), pk);
}

int Bits(const EVP_PKEY*) { return 256; }

bool HasPrivate(const EVP_PKEY* key) {
    size_t n = 0;
    if (EVP_PKEY_get_raw_private_key(key, nullptr, &n) != 1) return FailOpenSsl();
    return n == kKeyBytes;
}

// The public key is derived from the seed whenever a key is made from one.
bool CheckPrivate(const EVP_PKEY* key) { return HasPrivate(key); }

EvpPkeyPtr Generate(const KeyTypeInfo&, int) { return EvpPkeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")); }

}  // namespace

const KeyTypeOps kEd25519Ops = {AppendPublic, ParsePublic, AppendPrivate, ParsePrivate, AppendPutty,
                                ParsePutty,   Bits,        HasPrivate,    CheckPrivate, Generate};

}  // namespace hvn::keymodel
