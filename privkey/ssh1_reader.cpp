// SSH protocol 1 private key files ("SSH PRIVATE KEY FILE FORMAT 1.1"), RSA only. The private
// part is plain or DES-CBC encrypted under the first 8 bytes of MD5(passphrase); its check
// bytes are the only test of the passphrase.
#include "privkey/reader_support.h"
#include "privkey/readers.h"

#include <openssl/crypto.h>

#include <openssl/des.h>
#include <cstdint>
#include <cstring>

namespace {

constexpr char kIdentifier[] = "SSH PRIVATE KEY FILE FORMAT 1.1\n";  // 32 characters and the zero
constexpr uint32_t kIdentifierLength = sizeof kIdentifier;

// Decrypts length bytes (a whole number of blocks) in place with the 16-byte key material.
using DecryptFn = void (*)(uint8_t* bytes, uint32_t length, const uint8_t* keyMaterial);

void DecryptNone(uint8_t*, uint32_t, const uint8_t*) {}

void DecryptDes(uint8_t* bytes, uint32_t length, const uint8_t* keyMaterial) {
    DES_cblock key;
    std::memcpy(key, keyMaterial, sizeof key);
    DES_key_schedule ks;
    DES_set_key_unchecked(&key, &ks);
    OPENSSL_cleanse(key, sizeof key);
    DES_cblock iv = {0};
    DES_ncbc_encrypt(bytes, bytes, length, &ks, &iv, DES_DECRYPT);
    OPENSSL_cleanse(&ks, sizeof ks);
    OPENSSL_cleanse(iv, sizeof iv);
}

struct Ssh1Cipher {
    const char* name;
    uint8_t number;
    uint32_t blockSize;
    uint32_t keyLength;
    DecryptFn decrypt;
};

// Number 3 (SSH1 triple DES) is deliberately absent.
constexpr Ssh1Cipher kCiphers[] = {
    {"none", 0, 8, 0, DecryptNone},
    {"des", 2, 8, 8, DecryptDes},
    {nullptr, 0, 0, 0, nullptr},
};

const Ssh1Cipher* FindCipher(uint8_t number) {
    for (const Ssh1Cipher* c = kCiphers; c->name; ++c) {
        if (c->number == number) return c;
    }
    return nullptr;
}

hvn::RsaPtr ReadRsa(CSshBuffer& data, const char* password) {
    if (data.Length() < kIdentifierLength) return nullptr;
    for (uint32_t i = 0; i < kIdentifierLength; ++i) {
        if (data.GetByte() != static_cast<uint8_t>(kIdentifier[i])) return nullptr;
    }
    const uint8_t cipherNumber = data.GetByte();
    data.GetUInt32();  // reserved
    data.GetUInt32();  // bits

    // A number that cannot be read means a cut or damaged file: loading it as zeros would hand
    // the caller a key that is no key, so the reader fails instead.
    hvn::RsaNumbers k = hvn::RsaNumbers::Zeroed();
    if (!k.n || !k.e || !k.d || !k.p || !k.q || !k.dmp1 || !k.dmq1 || !k.iqmp) return nullptr;
    if (!data.GetBignumBits16(k.n.get()) || !data.GetBignumBits16(k.e.get())) return nullptr;
    { hvn::CReadString comment(data); }

    const Ssh1Cipher* cipher = FindCipher(cipherNumber);
    if (!cipher) return nullptr;

    // Load appends one zero byte to the file. It is no file data: counted in, it would complete
    // a file cut by one byte, and spoil the whole-block test of a padded private part.
    uint32_t length = data.Length();
    if (length > 0 && data.Ptr()[length - 1] == 0) --length;

    CSshBuffer priv;
    uint8_t* bytes = nullptr;
    if (!priv.AppendSpace(length, &bytes)) return nullptr;
    if (length) std::memcpy(bytes, data.Ptr(), length);

    uint8_t keyMaterial[16];
    if (!hvn::DigestParts(EVP_md5(), {hvn::TextBytes(password)}, keyMaterial)) return nullptr;
    // A partial last block cannot be decrypted: the bytes then stay as they are.
    if (length % cipher->blockSize == 0) cipher->decrypt(bytes, length, keyMaterial);
    OPENSSL_cleanse(keyMaterial, sizeof keyMaterial);

    const uint8_t c1 = priv.GetByte();
    const uint8_t c2 = priv.GetByte();
    if (priv.GetByte() != c1) return nullptr;
    if (priv.GetByte() != c2) return nullptr;

    // The file's third and fourth numbers are q and p.
    for (BIGNUM* number : {k.d.get(), k.iqmp.get(), k.q.get(), k.p.get()})
        if (!priv.GetBignumBits16(number)) return nullptr;
    // Numbers that do not fit together are a damaged file, not a key.
    hvn::BignumPtr product(BN_new());
    hvn::BnCtxPtr ctx(BN_CTX_new());
    if (!product || !ctx || !BN_mul(product.get(), k.p.get(), k.q.get(), ctx.get()) ||
        BN_cmp(product.get(), k.n.get()) != 0 || !hvn::CompleteRsaCrt(k))
        return nullptr;
    return hvn::MakeRsa(std::move(k));
}

}  // namespace

bool ReadSsh1PrivateKey(CSshBuffer& data, const char* password, hvn::SshKey& out) {
    hvn::SshKey key = hvn::SshKey::FromRsa(ReadRsa(data, password));
    if (!key) return false;
    out = std::move(key);
    return true;
}
