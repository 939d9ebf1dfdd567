#include "tools/hvnkeys/input_diagnosis.h"

#include <cstdint>

#include "encoding/ssh_buffer.h"
#include "keyfile/openssh_key.h"

namespace hvntool {
namespace {

bool Has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string Encrypted(bool passphraseGiven, std::string_view what) {
    if (passphraseGiven) return std::string(what) + " is encrypted, and the passphrase given does not open it";
    return std::string(what) +
           " is encrypted and no passphrase was given (-P, --passphrase-file, or run on a terminal to be asked)";
}

std::string OtherType(std::string_view what, std::string_view type) {
    return std::string(what) + " holds a key of type " + std::string(type) +
           "; the keys read are RSA, DSA, Ed25519 and ECDSA on nistp256, nistp384 or nistp521";
}

// "PuTTY-User-Key-File-2: ssh-rsa" and "Encryption: aes256-cbc" lines.
std::string HeaderValue(std::string_view content, std::string_view tag) {
    size_t at = content.find(tag);
    if (at == std::string_view::npos) return "";
    std::string_view rest = content.substr(at + tag.size());
    size_t end = rest.find_first_of("\r\n");
    std::string_view value = rest.substr(0, end);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    return std::string(value);
}

bool RsaOrDsa(std::string_view type) { return type == "ssh-rsa" || type == "ssh-dss"; }

// The SSH1 cipher numbers; the component reads "none" and "des" only.
const char* Ssh1CipherName(unsigned char number) {
    static const char* const names[] = {"none", "IDEA", "DES", "3DES", "TSS", "RC4", "Blowfish"};
    return number < sizeof names / sizeof names[0] ? names[number] : nullptr;
}

}  // namespace

std::string WhatTheToolSees(std::string_view content, bool passphraseGiven) {
    size_t start = content.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return "it is empty";
    std::string_view text = content.substr(start);
    std::string_view head = text.substr(0, text.find('\n'));
    // openssl ecparam -genkey puts the curve's parameters before the key.
    constexpr std::string_view kEcParametersEnd = "-----END EC PARAMETERS-----";
    if (Has(head, "-----BEGIN EC PARAMETERS-----") && Has(text, kEcParametersEnd)) {
        std::string_view rest = text.substr(text.find(kEcParametersEnd) + kEcParametersEnd.size());
        if (rest.find_first_not_of(" \t\r\n") != std::string_view::npos) return WhatTheToolSees(rest, passphraseGiven);
        return "it holds EC parameters and no key";
    }

    if (Has(head, "-----BEGIN OPENSSH PRIVATE KEY-----")) {
        CSshBuffer data;
        hvn::openssh::PublicPart part;
        hvn::openssh::ReadStatus status = data.Append(text.data(), static_cast<uint32_t>(text.size()))
                                              ? hvn::openssh::ReadPublicPart(data, part)
                                              : hvn::openssh::ReadStatus::Damaged;
        if (status == hvn::openssh::ReadStatus::OtherKeyType)
            return OtherType("this OpenSSH-format private key", part.keyType);
        if (status != hvn::openssh::ReadStatus::Ok) return "it is an OpenSSH-format private key whose layout does not read";
        if (part.encrypted) return Encrypted(passphraseGiven, "this OpenSSH-format private key");
        return "it is an OpenSSH-format private key in the clear that the component does not read";
    }
    if (head.substr(0, 20) == "PuTTY-User-Key-File-") {
        std::string type = HeaderValue(head, ":");
        if (!RsaOrDsa(type)) return OtherType("this PuTTY key file", type);
        if (HeaderValue(text, "Encryption:") != "none") return Encrypted(passphraseGiven, "this PuTTY key file");
        return "it is a PuTTY key file whose numbers do not agree with its MAC or its layout";
    }
    if (Has(head, "-----BEGIN EC PRIVATE KEY-----"))
        return "this PEM file holds an EC key on a curve SSH has no name for (it has nistp256, nistp384 and nistp521)";
    if (Has(head, "-----BEGIN ENCRYPTED PRIVATE KEY-----")) return Encrypted(passphraseGiven, "this PKCS#8 key");
    if (Has(head, "-----BEGIN RSA PRIVATE KEY-----") || Has(head, "-----BEGIN DSA PRIVATE KEY-----")) {
        if (Has(text.substr(0, 200), "Proc-Type: 4,ENCRYPTED")) return Encrypted(passphraseGiven, "this PEM key");
        return "it is a PEM private key whose contents do not read";
    }
    if (Has(head, "-----BEGIN PRIVATE KEY-----"))
        return "it is a PKCS#8 key in the clear, of a type SSH has no name for (such as Ed448 or X25519)";
    if (Has(head, "---- BEGIN SSH2 ENCRYPTED PRIVATE KEY ----"))
        return passphraseGiven ? "it is an SSH2 encrypted private key; the passphrase given does not open it"
                               : "it is an SSH2 encrypted private key, which may need its passphrase";
    if (head.substr(0, 32) == "SSH PRIVATE KEY FILE FORMAT 1.1\n" || head == "SSH PRIVATE KEY FILE FORMAT 1.1") {
        // The cipher byte follows the identification line and its zero byte.
        size_t at = text.find('\n');
        unsigned char cipher = at != std::string_view::npos && text.size() > at + 2 ? static_cast<unsigned char>(text[at + 2]) : 0;
        if (cipher != 0 && cipher != 2) {
            const char* name = Ssh1CipherName(cipher);
            return std::string("this SSH1 key is encrypted with ") + (name ? name : "an unknown cipher (" + std::to_string(cipher) + ")") +
                   ", which the component does not read (it reads DES); puttygen converts it";
        }
        if (cipher != 0) return Encrypted(passphraseGiven, "this SSH1 key");
        return "it is an SSH1 key file whose contents do not read";
    }
    if (Has(head, "-----BEGIN ") && Has(head, "PUBLIC KEY-----"))
        return "it is a PEM public key of a type SSH has no name for, or its contents do not read";
    if (static_cast<unsigned char>(text[0]) == 0x30)
        return passphraseGiven ? "it looks like DER (PKCS#12 or PKCS#8): the passphrase given does not open it, or "
                                 "it holds no key of a type SSH has a name for"
                               : "it looks like DER (PKCS#12 or PKCS#8), which is read with its passphrase only";
    size_t space = head.find(' ');
    std::string_view word = head.substr(0, space);
    if (space != std::string_view::npos && (word.substr(0, 4) == "ssh-" || word.substr(0, 6) == "ecdsa-" ||
                                            word.substr(0, 3) == "sk-"))
        return OtherType("this public key line", word);
    return "it is not a key file: no key header and no key line in it";
}

Sealing SealingOf(std::string_view content) {
    size_t start = content.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return Sealing::Unknown;
    std::string_view text = content.substr(start);
    std::string_view head = text.substr(0, text.find('\n'));
    if (head.substr(0, 20) == "PuTTY-User-Key-File-") {
        std::string encryption = HeaderValue(text.substr(0, 512), "\nEncryption:");
        if (encryption.empty()) return Sealing::Unknown;
        return encryption == "none" ? Sealing::Plain : Sealing::Encrypted;
    }
    if (Has(head, "-----BEGIN OPENSSH PRIVATE KEY-----")) {
        CSshBuffer data;
        hvn::openssh::PublicPart part;
        if (text.size() > UINT32_MAX - 1 || !data.Append(text.data(), static_cast<uint32_t>(text.size())) ||
            hvn::openssh::ReadPublicPart(data, part, hvn::KeyTypeSet::All()) != hvn::openssh::ReadStatus::Ok)
            return Sealing::Unknown;
        return part.encrypted ? Sealing::Encrypted : Sealing::Plain;
    }
    if (Has(head, "-----BEGIN ENCRYPTED PRIVATE KEY-----")) return Sealing::Encrypted;
    return Sealing::Unknown;
}

}  // namespace hvntool
