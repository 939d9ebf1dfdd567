// Peer-made keys for the public key import tests, each with the peer's own view of it, and
// helpers to compare the state of a Keys object before and after a call.
#pragma once

// First: it decides how the OpenSSL key headers are seen.
#include "encoding/openssl_owners.h"

#include <openssl/evp.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "component/keys.h"
#include "encoding/key_fields.h"
#include "tests/support/test_support.h"

namespace importtest {

inline CKeys* Impl(IKeys* keys) { return static_cast<CKeys*>(keys); }

inline std::string ShellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Standard output of a peer command that must succeed.
inline std::string Sh(const std::string& command) {
    hvntest::CommandResult r = hvntest::Run(command + " </dev/null");
    EXPECT_EQ(r.status, 0) << command;
    return r.output;
}

inline std::vector<uint8_t> DecodeBase64(const std::string& text) {
    std::vector<uint8_t> out(text.size() / 4 * 3 + 3);
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0) return {};
    size_t pad = 0;
    for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) ++pad;
    out.resize(static_cast<size_t>(n) - pad);
    return out;
}

inline std::string EncodeBase64(const std::vector<uint8_t>& bytes) { return hvntest::Base64(bytes); }

// A key made by ssh-keygen, with what the peer says about it.
struct PeerKey {
    SSHKeyTypes type;
    std::string privatePem;  // ssh-keygen -m PEM
    std::string pubPath;     // the .pub file as ssh-keygen wrote it
    std::string pubLine;     // its content: "type base64 comment\n"
    std::string base64;      // the line's Base64 text
    std::vector<uint8_t> blob;
    SHORT bits = 0;           // ssh-keygen -l
    std::string md5Hex;       // ssh-keygen -l -E md5, without colons
    std::string bubbleBabble;  // ssh-keygen -B
    std::string pemPath;       // openssl pkey -pubout of the private key
};

// Keys made once per program run, in a directory that lives as long as the program.
const hvntest::TempDir& PeerDir();
const PeerKey& PeerRsa();
const PeerKey& PeerDsa();
inline const PeerKey& Peer(SSHKeyTypes type) { return type == RSAkey ? PeerRsa() : PeerDsa(); }

// A new object holding copies of one generated RSA key pair and one generated DSA key pair.
hvntest::ComPtr<IKeys> ObjectWithBothKeys();

using hvntest::SlotState;
using hvntest::StateOf;

}  // namespace importtest
