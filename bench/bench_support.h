// Helpers of the benchmarks: key objects and COM values, and the key files made once per run.
#pragma once

#include "component/hvnkeys.h"

#include <string>

namespace hvnbench {

// A Keys object through the class's own construction; aborts the run when that fails.
IKeys* NewKeys();

// BSTR and VARIANT owners, ANSI text byte for byte.
class Bstr {
public:
    Bstr() = default;
    explicit Bstr(const std::string& text);
    ~Bstr() { SysFreeString(m_s); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR get() const { return m_s; }
    BSTR* put() {
        SysFreeString(m_s);
        m_s = nullptr;
        return &m_s;
    }

private:
    BSTR m_s = nullptr;
};

class Variant {
public:
    Variant() { VariantInit(&m_v); }
    ~Variant() { VariantClear(&m_v); }
    Variant(Variant&& o) noexcept : m_v(o.m_v) { VariantInit(&o.m_v); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    static Variant Missing();
    static Variant Str(const std::string& text);
    static Variant I2(SHORT value);
    VARIANT& get() { return m_v; }

private:
    VARIANT m_v;
};

// Stops the run with a message: a benchmark on a failing call measures nothing.
[[noreturn]] void Fatal(const std::string& what);
inline void Check(HRESULT hr, const char* what) {
    if (hr != S_OK) Fatal(what);
}

std::string ReadWholeFile(const std::string& path);

// Key files made with the peers (and one built from its layout) into a temporary directory;
// encrypted ones use kPassphrase. RSA sets have every format, DSA sets the ones OpenSSL and
// PuTTY write (no VanDyke, no SSH1).
inline constexpr const char* kPassphrase = "bench pass";
struct Fixtures {
    std::string dir;
    bool rsa = true;
    int bits = 2048;
    std::string pem, pemEncrypted, pkcs8, pkcs8Encrypted, pkcs12, ppk, ppkEncrypted, ssh2Encrypted, vanDyke, ssh1;
    std::string publicKey;  // OpenSSH public key file of the same key
    std::string publicPem;  // and its PEM public key file
};
// Made on first use of each set, removed at exit. The default is the 2048-bit RSA set.
const Fixtures& Files(bool rsa = true, int bits = 2048);

}  // namespace hvnbench
