// One PEM block as PEM_read_bio_ex hands it out, owned; its body may be key material and is
// kept in and wiped from the secure heap.
#pragma once

#include <openssl/crypto.h>
#include <openssl/pem.h>

namespace hvn {

struct PemBlock {
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* body = nullptr;
    long length = 0;
    PemBlock() = default;
    PemBlock(const PemBlock&) = delete;
    PemBlock& operator=(const PemBlock&) = delete;
    ~PemBlock() { Release(); }
    void Release() {
        OPENSSL_free(name);
        OPENSSL_free(header);
        if (body) OPENSSL_secure_clear_free(body, static_cast<size_t>(length));
        name = header = nullptr;
        body = nullptr;
        length = 0;
    }
    // The next block of the source; false at its end or on text that is no block.
    bool ReadFrom(BIO* source) {
        Release();
        return PEM_read_bio_ex(source, &name, &header, &body, &length, PEM_FLAG_SECURE | PEM_FLAG_EAY_COMPATIBLE) > 0;
    }
    bool HasHeaderLines() const { return header && *header; }
};

}  // namespace hvn
