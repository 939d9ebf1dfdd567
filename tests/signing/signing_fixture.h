// Keys of every type made directly by OpenSSL, and small file and shell helpers for the
// signing tests, whose oracle is ssh-keygen.
#pragma once

#include "tests/support/test_support.h"
#include "signing/public_key.h"

#include <string>

namespace signtest {

using hvn::sig::KeyAlg;

struct KeyCase {
    KeyAlg alg;
    const char* label;     // for test names
    const char* keygenType;  // ssh-keygen -t
};
inline constexpr KeyCase kKeyCases[] = {
    {KeyAlg::Rsa, "rsa", "rsa"},
    {KeyAlg::Ed25519, "ed25519", "ed25519"},
    {KeyAlg::EcdsaP256, "p256", "ecdsa -b 256"},
    {KeyAlg::EcdsaP384, "p384", "ecdsa -b 384"},
    {KeyAlg::EcdsaP521, "p521", "ecdsa -b 521"},
    {KeyAlg::Dsa, "dsa", "dsa"},
};

// A new private key (RSA 2048, DSA 1024/160), cached per type for the test program.
EVP_PKEY* TestKey(KeyAlg alg);
// The key's public half as a PublicKey value.
hvn::sig::PublicKey PublicOf(EVP_PKEY* key);
std::string PublicLineOf(EVP_PKEY* key, const std::string& comment = "test@signing");

// Runs a shell command, standard error merged into the output.
hvntest::CommandResult Sh(const std::string& command);
std::string Quote(const std::string& word);

}  // namespace signtest
