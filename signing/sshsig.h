// SSH signatures of files and messages ("-----BEGIN SSH SIGNATURE-----", as ssh-keygen -Y
// makes them): the signed data is "SSHSIG", the namespace, a reserved string, the hash
// algorithm and the hash of the message; the message itself is hashed in pieces.
#pragma once

#include "signing/public_key.h"
#include "signing/signature.h"

#include <string>
#include <string_view>

namespace hvn::sig {

enum class HashAlg { Sha256, Sha512 };

// "sha256" or "sha512" (the default of signing). False for any other name.
bool ParseHashAlg(std::string_view name, HashAlg& out);
const char* HashAlgName(HashAlg alg);

// The message digest, fed in pieces so a file of any size takes constant memory.
class MessageHasher {
public:
    explicit MessageHasher(HashAlg alg);
    bool Update(ByteView piece);
    // The digest; false when a crypto call failed at any point.
    bool Final(Bytes& out);
    HashAlg Alg() const { return m_alg; }

private:
    HashAlg m_alg;
    EvpMdCtxPtr m_ctx;
    bool m_ok;
};

// Signs a message digest made by MessageHasher with a private key; out is the armored text
// (ending in a new line). False when the namespace is empty or the key cannot sign.
bool SignDigest(EVP_PKEY* key, std::string_view ns, HashAlg alg, ByteView digest, std::string& out);
bool SignMessage(EVP_PKEY* key, std::string_view ns, HashAlg alg, ByteView message, std::string& out);

enum class SshsigStatus {
    Valid,
    Invalid,               // well formed, but does not verify (or another key made it)
    Malformed,
    NamespaceMismatch,
    UnsupportedAlgorithm,  // hash or signature algorithm
};

struct Sshsig {
    Bytes signerBlob;  // as the signature carries it: a public key or a certificate
    PublicKey signer;  // the key that made the signature (a certificate's embedded key)
    bool signerIsCertificate = false;
    std::string ns;
    std::string hashAlgName;
    Bytes signature;   // the signature blob
};

// The binary signature inside the armor. False for text that is not one whole armored block.
bool DecodeArmor(std::string_view text, Bytes& out);
std::string EncodeArmor(ByteView blob);

// Reads the binary signature; Malformed or Valid (meaning well formed). out set only then.
SshsigStatus ParseSshsig(ByteView blob, Sshsig& out);

// Checks a parsed signature for a namespace and a message digest made with sig's hash
// algorithm (see HashAlgOf). When expectedKey is given, the signer must be that key.
SshsigStatus VerifySshsig(const Sshsig& sig, std::string_view ns, ByteView digest,
                          const PublicKey* expectedKey = nullptr);
// The hash algorithm a parsed signature asks for; false when it is neither sha256 nor sha512.
bool HashAlgOf(const Sshsig& sig, HashAlg& out);

// Whole-text checks: armor, parse, hash of message, verify.
SshsigStatus VerifyMessage(std::string_view armored, std::string_view ns, ByteView message,
                           const PublicKey* expectedKey = nullptr, Sshsig* out_sig = nullptr);

}  // namespace hvn::sig
