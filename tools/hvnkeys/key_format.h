// What the tool prints about a key, computed from the component's results: fingerprints in
// ssh-keygen's notation, BubbleBabble, bit count and the public key texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/hvnkeys/key_input.h"

namespace hvntool {

enum class Digest { Md5, Sha1, Sha256 };

// "md5", "sha1", "sha256"; nullopt for anything else.
std::optional<Digest> ParseDigest(const std::string& name);

// "MD5:" and lower-case hex pairs joined by colons; "SHA1:"/"SHA256:" and unpadded Base64.
std::string FormatFingerprint(Digest digest, const std::vector<uint8_t>& bytes);
std::string Base64Unpadded(const std::vector<uint8_t>& bytes);

// Each of these calls the component and throws ToolError naming the key on failure.
int Bits(const LoadedKey& key);
bool HasPrivateHalf(const LoadedKey& key);
std::vector<uint8_t> PublicBlob(const LoadedKey& key);
std::string Fingerprint(const LoadedKey& key, Digest digest);
// The digest bytes: MD5 and SHA-1 from the component, SHA-256 of its public key blob.
std::vector<uint8_t> FingerprintBytes(const LoadedKey& key, Digest digest);
// The digest of any bytes (the blob of a key type the component does not hold).
std::vector<uint8_t> Digested(const std::vector<uint8_t>& bytes, Digest digest);
std::string BubbleBabble(const LoadedKey& key);
// The SSH name of the key's type ("ssh-ed25519", "ecdsa-sha2-nistp384", ...), and the curve of
// an ECDSA key ("nistp384"; "" for the others).
std::string KeyTypeName(const LoadedKey& key);
std::string CurveName(const LoadedKey& key);
std::string OpenSshLine(const LoadedKey& key);

}  // namespace hvntool
