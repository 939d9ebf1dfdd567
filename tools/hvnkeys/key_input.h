// Reading the key a command works on: a private key file, a public key file or an XML key
// description, from a path or from standard input ("-").
#pragma once

#include <optional>
#include <string>

#include "component/hvnkeys.h"
#include "tools/hvnkeys/com_text.h"
#include "tools/hvnkeys/secret.h"

namespace hvntool {

struct LoadedKey {
    ComPtr<IKeys2> keys;  // an object of its own, holding just this key
    SSHKeyTypes type = RSAkey;
    std::string name;  // as the user gave it, "(stdin)" for "-"
    std::optional<std::string> comment;  // where the file carries one (PuTTY and OpenSSH key files)
    // The passphrase the key was opened with: given or asked for. With KnowIfEncrypted, only
    // when the key did not open without it.
    std::optional<Secret> passphrase;
};

// NoPrompt never asks on the terminal: a key that needs a passphrase not given fails.
enum class LoadNeed { Key, KnowIfEncrypted, NoPrompt };

// Loads operand with the passphrase, if given; asks on the terminal when a private key does not
// load without one. Throws ToolError naming the input, with the component's message.
// KnowIfEncrypted first tries a given passphrase's key without it, so that key.passphrase tells
// whether the key is encrypted.
LoadedKey LoadKeyInput(const std::string& operand, const std::optional<Secret>& passphrase,
                       LoadNeed need = LoadNeed::Key);

// The same for content already read (standard input), shown as name.
LoadedKey LoadKeyContent(const std::string& name, const Secret& content, const std::optional<Secret>& passphrase,
                         LoadNeed need = LoadNeed::Key);

// The most a key file holds, as the component reads it; files of public key lines have no limit.
inline constexpr size_t kMaxKeyFile = 4u << 20;
// "too large to be a key file (limit 4 MiB)"
std::string TooLargeMessage();
// Appends the rest of fd to out; throws ToolError naming name past kMaxKeyFile or on a read error.
void ReadKeyFile(int fd, const std::string& name, Secret& out);

// "RSA", "DSA", "ED25519" or "ECDSA", as ssh-keygen labels them.
const char* TypeName(SSHKeyTypes type);

}  // namespace hvntool
