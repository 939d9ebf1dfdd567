#include "privkey/pem_decrypt.h"

#include "encoding/openssl_owners.h"
#include "privkey/pbe_context.h"

#include <openssl/crypto.h>
#include <openssl/err.h>

#include <cstring>
#include <string>

namespace {

using EvpCipherPtr = std::unique_ptr<EVP_CIPHER, hvn::OpenSslDeleter<EVP_CIPHER_free>>;

constexpr char kProcType[] = "Proc-Type:";
constexpr char kDekInfo[] = "DEK-Info:";

const char* SkipBlanks(const char* p) {
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

bool TakePrefix(const char*& p, const char* prefix) {
    const size_t n = std::strlen(prefix);
    if (std::strncmp(p, prefix, n) != 0) return false;
    p += n;
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

const char* SkipSpan(const char* p, const char* set) { return p + std::strspn(p, set); }

// The line after "Proc-Type: 4,ENCRYPTED", read as OpenSSL's PEM reader reads it: blanks around
// the "4," only, "ENCRYPTED" ended by a blank or the line end. Null when the header says
// otherwise.
const char* AfterProcType(const char* header) {
    const char* p = header;
    if (!TakePrefix(p, kProcType)) return nullptr;
    p = SkipBlanks(p);
    if (!TakePrefix(p, "4,")) return nullptr;
    p = SkipBlanks(p);
    if (!TakePrefix(p, "ENCRYPTED") || std::strspn(p, " \t\r\n") == 0) return nullptr;
    p = SkipSpan(p, " \t\r");
    return *p == '\n' ? p + 1 : nullptr;
}

struct DekInfo {
    EvpCipherPtr cipher;
    unsigned char iv[EVP_MAX_IV_LENGTH] = {};
};

// "DEK-Info:" at the very start of the next line, the cipher's name up to a blank or comma, and
// for a cipher with an IV a comma and the IV in hex; a cipher without one takes no comma.
bool ParseDekInfo(const char* line, DekInfo& out) {
    const char* p = line;
    if (!TakePrefix(p, kDekInfo)) return false;
    p = SkipBlanks(p);
    const size_t nameLength = std::strcspn(p, " \t,");
    if (nameLength == 0) return false;
    const std::string name(p, nameLength);
    p = SkipBlanks(p + nameLength);
    out.cipher.reset(EVP_CIPHER_fetch(PbeLibraryContext(), name.c_str(), nullptr));
    if (!out.cipher) return false;
    const int ivLength = EVP_CIPHER_get_iv_length(out.cipher.get());
    if (ivLength < 0 || ivLength > EVP_MAX_IV_LENGTH) return false;
    if (ivLength == 0) return *p != ',';
    if (*p++ != ',') return false;
    for (int i = 0; i < ivLength; ++i) {
        const int hi = HexDigit(p[0]);
        const int lo = hi < 0 ? -1 : HexDigit(p[1]);
        if (lo < 0) return false;
        out.iv[i] = static_cast<unsigned char>(hi << 4 | lo);
        p += 2;
    }
    return true;
}

// Key bytes, wiped when they go.
struct CipherKey {
    unsigned char bytes[EVP_MAX_KEY_LENGTH] = {};
    ~CipherKey() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

bool Decrypt(const DekInfo& info, unsigned char* body, long* length, const char* password, size_t passwordLength) {
    if (*length < 0 || passwordLength > static_cast<size_t>(INT32_MAX)) return false;
    CipherKey key;
    // The salt is the IV's first eight bytes, as the writers use it.
    if (!EVP_BytesToKey(info.cipher.get(), EVP_md5(), info.iv, reinterpret_cast<const unsigned char*>(password),
                        static_cast<int>(passwordLength), 1, key.bytes, nullptr))
        return false;
    hvn::EvpCipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    int head = 0;
    int tail = 0;
    if (!ctx || !EVP_DecryptInit_ex2(ctx.get(), info.cipher.get(), key.bytes, info.iv, nullptr) ||
        !EVP_DecryptUpdate(ctx.get(), body, &head, body, static_cast<int>(*length)) ||
        !EVP_DecryptFinal_ex(ctx.get(), body + head, &tail))
        return false;
    *length = head + tail;
    return true;
}

}  // namespace

bool IsEncryptedPemHeader(const char* header) { return header && std::strncmp(header, kProcType, sizeof kProcType - 1) == 0; }

bool DecryptPemBody(const char* header, unsigned char* body, long* length, const char* password,
                    size_t passwordLength) {
    ERR_set_mark();
    const char* rest = header ? AfterProcType(header) : nullptr;
    DekInfo info;
    const bool ok = rest && *length <= INT32_MAX && ParseDekInfo(rest, info) &&
                    Decrypt(info, body, length, password, passwordLength);
    ERR_pop_to_mark();
    if (!ok && *length > 0) OPENSSL_cleanse(body, static_cast<size_t>(*length));
    return ok;
}
