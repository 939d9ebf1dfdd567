// Keys the public export tests share (key generation is slow), and small helpers over them.
#pragma once

#include "component/keys.h"
#include "encoding/key_fields.h"

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace pubtest {

inline CKeys* Impl(IKeys* keys) { return static_cast<CKeys*>(keys); }

inline hvntest::ComPtr<IKeys> Generated(SSHKeyTypes type, SHORT bits) {
    hvntest::ComPtr<IKeys> keys = hvntest::NewKeys();
    hvntest::Variant size = hvntest::Variant::I2(bits);
    EXPECT_EQ(keys->Generate(type, size.get()), S_OK);
    return keys;
}

// One object holding a 1024-bit RSA key (exponent 35) and a 1024-bit DSA key.
inline IKeys* BothKeys() {
    static hvntest::ComPtr<IKeys> keys = [] {
        hvntest::ComPtr<IKeys> k = Generated(RSAkey, 1024);
        hvntest::Variant size = hvntest::Variant::I2(1024);
        EXPECT_EQ(k->Generate(DSAkey, size.get()), S_OK);
        return k;
    }();
    return keys.get();
}

inline IKeys* OnlyRsa() {
    static hvntest::ComPtr<IKeys> keys = Generated(RSAkey, 1024);
    return keys.get();
}

inline IKeys* OnlyDsa() {
    static hvntest::ComPtr<IKeys> keys = Generated(DSAkey, 1024);
    return keys.get();
}

inline std::vector<uint8_t> Digest(const EVP_MD* md, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> out(EVP_MAX_MD_SIZE);
    unsigned int n = 0;
    EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), out.data(), &n, md, nullptr), 1);
    out.resize(n);
    return out;
}

inline std::vector<uint8_t> BignumBytes(const BIGNUM* bn) {
    std::vector<uint8_t> out(static_cast<size_t>(BN_num_bytes(bn)));
    BN_bn2bin(bn, out.data());
    return out;
}

}  // namespace pubtest
