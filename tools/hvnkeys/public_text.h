// Public keys the tool reads itself, without the component and without a passphrase: files of
// OpenSSH lines (a .pub, authorized_keys with options, known_hosts with host names, hashed or
// not), RFC 4716 blocks, SSH1 public lines and the public part of PuTTY and OpenSSH-format key
// files. Each key comes out as its public key blob, type name and comment; the component then
// takes RSA and DSA keys as OpenSSH lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hvntool {

struct PublicText {
    std::string type;            // the blob's key type name: "ssh-rsa", "ssh-ed25519", ...
    std::vector<uint8_t> blob;   // the public key blob
    std::optional<std::string> comment;
    size_t line = 0;  // where it stood in a file of lines (1-based), 0 otherwise
};

struct PublicTexts {
    std::vector<PublicText> keys;
    std::vector<size_t> notKeys;  // lines that hold text but no key, 1-based
};

// The keys of content when it is one of the forms above, nullopt when it is none of them (a
// private key file, XML, binary data). A file of lines counts when one of its lines holds a key.
std::optional<PublicTexts> ReadPublicTexts(std::string_view content);

// Whether a file that starts with head is read whole (key files, RFC 4716, PEM, XML, SSH1 and
// binary data) rather than line by line (OpenSSH lines, authorized_keys, known_hosts).
bool ReadWhole(std::string_view head);

// Whether content is a PuTTY or OpenSSH-format private key file (whose public half is in the
// clear).
bool IsPrivateKeyFile(std::string_view content);

// One line of a file of lines, without its line end.
enum class LineKind {
    Blank,   // empty, blanks only, or a '#' comment
    Marker,  // an @cert-authority or @revoked line of known_hosts, passed over as ssh-keygen does
    Key,
    NotKey,  // text that holds no key
};
LineKind ReadKeyLine(std::string_view line, PublicText& out_key);

// "ssh-rsa AAAA..." for the component (no comment).
std::string OpenSshLineOf(const PublicText& key);

}  // namespace hvntool
