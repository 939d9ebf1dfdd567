// Helpers shared by the private key tests.
#pragma once

#include "component/keys.h"
#include "encoding/key_fields.h"
#include "tests/support/test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace privtest {

inline CKeys* Impl(IKeys* keys) { return static_cast<CKeys*>(keys); }
inline const RSA* RsaOf(IKeys* keys) { return Impl(keys)->RsaSlot(); }
inline const DSA* DsaOf(IKeys* keys) { return Impl(keys)->DsaSlot(); }
inline const void* SlotOf(IKeys* keys, SSHKeyTypes type) {
    return type == RSAkey ? static_cast<const void*>(RsaOf(keys)) : static_cast<const void*>(DsaOf(keys));
}

// "type base64" of an OpenSSH public key line, without the comment.
inline std::string KeyPart(const std::string& line) {
    size_t first = line.find(' ');
    if (first == std::string::npos) return line;
    size_t second = line.find_first_of(" \r\n", first + 1);
    return line.substr(0, second);
}

inline std::string ShellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The peer's own view of a private key file: its OpenSSH public key.
inline std::string PeerPublicKey(const std::string& file, const std::string& passphrase = "") {
    hvntest::CommandResult r =
        hvntest::Run("ssh-keygen -y -P " + ShellQuote(passphrase) + " -f " + ShellQuote(file) + " </dev/null");
    EXPECT_EQ(r.status, 0) << "ssh-keygen -y could not read " << file;
    return KeyPart(r.output);
}

// Runs a peer command that must succeed.
inline void Sh(const std::string& command) {
    hvntest::CommandResult r = hvntest::Run(command + " </dev/null");
    ASSERT_EQ(r.status, 0) << command;
}

// The result of body in a child process that may not hang: -1 when it did not finish within
// 20 seconds, so a call that would run on for minutes fails instead of stalling the suite.
inline HRESULT InBoundedChild(const std::function<HRESULT()>& body) {
    int result[2];
    if (pipe(result) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        alarm(20);
        const HRESULT hr = body();
        _exit(write(result[1], &hr, sizeof hr) == sizeof hr ? 0 : 1);
    }
    close(result[1]);
    HRESULT hr = -1;
    if (child < 0 || read(result[0], &hr, sizeof hr) != sizeof hr) hr = -1;
    close(result[0]);
    if (child > 0) waitpid(child, nullptr, 0);
    return hr;
}

// A new object holding a generated 1024-bit RSA key pair.
inline hvntest::ComPtr<IKeys> RsaKeyPair() {
    hvntest::ComPtr<IKeys> keys = hvntest::NewKeys();
    hvntest::Variant bits = hvntest::Variant::I2(1024);
    EXPECT_EQ(keys->Generate(RSAkey, bits.get()), S_OK);
    return keys;
}

inline std::vector<uint8_t> PrivateBlob(IKeys* keys, SSHKeyTypes type) {
    SAFEARRAY* array = nullptr;
    EXPECT_EQ(keys->get_PrivateKeyData(type, &array), S_OK);
    std::vector<uint8_t> bytes = hvntest::ReadArray(array).bytes;
    SafeArrayDestroy(array);
    return bytes;
}

}  // namespace privtest
