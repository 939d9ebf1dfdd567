// Keys and expected texts shared by the XML tests.
#pragma once

// First: it decides how the OpenSSL key headers are seen.
#include "encoding/openssl_owners.h"

#include <openssl/evp.h>

#include <ostream>
#include <string>
#include <vector>

#include "component/keys.h"
#include "encoding/key_fields.h"
#include "tests/support/test_support.h"

namespace xmltest {

inline CKeys* Impl(IKeys* keys) { return static_cast<CKeys*>(keys); }

inline std::vector<uint8_t> BytesOf(const BIGNUM* bn) {
    std::vector<uint8_t> out(static_cast<size_t>(BN_num_bytes(bn)));
    BN_bn2bin(bn, out.data());
    return out;
}

inline std::string Base64Of(const std::vector<uint8_t>& bytes) { return hvntest::Base64(bytes); }

// The number's minimal big-endian magnitude in Base64, as OpenSSL encodes it.
inline std::string Base64Of(const BIGNUM* bn) { return Base64Of(BytesOf(bn)); }

inline std::string Element(const std::string& name, const std::string& text) {
    return "<" + name + ">" + text + "</" + name + ">";
}
inline std::string Element(const std::string& name, const BIGNUM* bn) { return Element(name, Base64Of(bn)); }

// One object holding a generated 1024-bit RSA key (exponent 35) and a 1024-bit DSA key; not to be
// changed by tests.
IKeys* GeneratedKeys();
inline hvn::RsaFields GeneratedRsa() { return hvn::GetRsaFields(Impl(GeneratedKeys())->RsaSlot()); }
inline hvn::DsaFields GeneratedDsa() { return hvn::GetDsaFields(Impl(GeneratedKeys())->DsaSlot()); }

// A new object holding copies of both generated keys.
hvntest::ComPtr<IKeys> CopyOfGeneratedKeys();

std::string ToXml(IKeys* keys, SSHKeyTypes type, VARIANT_BOOL includePrivate);

using hvntest::SlotState;
using hvntest::StateOf;

}  // namespace xmltest
