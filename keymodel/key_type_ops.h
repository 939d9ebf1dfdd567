// The per-type operation tables and the small wire helpers they share. Only keymodel/ sees this.
#pragma once

#include "keymodel/ssh_key.h"

#include <span>

namespace hvn::keymodel {

extern const KeyTypeOps kRsaOps;
extern const KeyTypeOps kDsaOps;
extern const KeyTypeOps kEd25519Ops;
extern const KeyTypeOps kEcdsaOps;

// Wraps a legacy RSA or DSA object in a new EVP_PKEY (taking it over); null on failure.
EvpPkeyPtr WrapRsa(RsaPtr rsa);
EvpPkeyPtr WrapDsa(DsaPtr dsa);

// Appends the numbers as mpints; false when one is missing.
bool PutNumbers(CSshBuffer& out, std::initializer_list<const BIGNUM*> numbers);

// The next SSH string of in, consumed; false (nothing consumed) when it is not all there.
bool GetStringView(CSshBuffer& in, std::span<const uint8_t>& out);

// Reads mpints into the numbers in order, as OpenSSH does: each must be there, non-empty and
// not negative (top bit of its first byte clear). False at the first that is not.
bool GetPositiveNumbers(CSshBuffer& in, std::initializer_list<BIGNUM*> numbers);

}  // namespace hvn::keymodel
