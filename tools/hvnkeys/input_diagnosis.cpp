#include "tools/hvnkeys/input_diagnosis.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "encoding/base64.h"

namespace hvntool {
namespace {

bool Has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string Encrypted(bool passphraseGiven, std::string_view what) {
    if (passphraseGiven) return std::string(what) + " is encrypted, and the passphrase given does not open it";
    return std::string(what) +
           " is encrypted and no passphrase was given (-P, --passphrase-file, or run on a terminal to be asked)";
}

std::string OtherType(std::string_view what, std::string_view type) {
    return std::string(what) + " holds a key of type " + std::string(type) + "; only RSA and DSA keys are read";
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

// The cipher and key type of an OpenSSH-format private key, from its clear header.
struct OpenSshHeader {
    std::string cipher, type;
};

std::optional<OpenSshHeader> ReadOpenSshHeader(std::string_view content) {
    constexpr std::string_view kBegin = "-----BEGIN OPENSSH PRIVATE KEY-----";
    size_t begin = content.find(kBegin);
    size_t end = content.find("-----END OPENSSH PRIVATE KEY-----");
    if (begin == std::string_view::npos || end == std::string_view::npos || end < begin) return std::nullopt;
    std::string body(content.substr(begin + kBegin.size(), end - begin - kBegin.size()));
    std::vector<uint8_t> raw(body.size());
    int n = Base64Decode(body.c_str(), raw.data(), static_cast<uint32_t>(raw.size()));
    if (n <= 0) return std::nullopt;
    raw.resize(static_cast<size_t>(n));
    constexpr std::string_view kMagic("openssh-key-v1\0", 15);
    if (raw.size() < kMagic.size() || std::string_view(reinterpret_cast<char*>(raw.data()), kMagic.size()) != kMagic)
        return std::nullopt;
    size_t at = kMagic.size();
    auto string = [&](std::string& out) {
        if (raw.size() - at < 4) return false;
        size_t len = (size_t{raw[at]} << 24) | (size_t{raw[at + 1]} << 16) | (size_t{raw[at + 2]} << 8) | raw[at + 3];
        at += 4;
        if (len > raw.size() - at) return false;
        out.assign(reinterpret_cast<char*>(raw.data()) + at, len);
        at += len;
        return true;
    };
    OpenSshHeader h;
    std::string kdf, kdfOptions, publicBlob;
    if (!string(h.cipher) || !string(kdf) || !string(kdfOptions) || raw.size() - at < 4) return std::nullopt;
    at += 4;  // the number of keys
    if (!string(publicBlob)) return h;
    size_t typeLen = publicBlob.size() >= 4 ? (size_t{static_cast<uint8_t>(publicBlob[0])} << 24 |
                                               size_t{static_cast<uint8_t>(publicBlob[1])} << 16 |
                                               size_t{static_cast<uint8_t>(publicBlob[2])} << 8 |
                                               size_t{static_cast<uint8_t>(publicBlob[3])})
                                            : 0;
    if (typeLen && typeLen <= publicBlob.size() - 4) h.type = publicBlob.substr(4, typeLen);
    return h;
}

bool RsaOrDsa(std::string_view type) { return type == "ssh-rsa" || type == "ssh-dss"; }

}  // namespace

std::string WhatTheToolSees(std::string_view content, bool passphraseGiven) {
    size_t start = content.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return "it is empty";
    std::string_view text = content.substr(start);
    std::string_view head = text.substr(0, text.find('\n'));

    if (Has(head, "-----BEGIN OPENSSH PRIVATE KEY-----")) {
        std::optional<OpenSshHeader> h = ReadOpenSshHeader(text);
        if (!h) return "it is an OpenSSH-format private key, but its header does not read";
        if (!h->type.empty() && !RsaOrDsa(h->type)) return OtherType("this OpenSSH-format private key", h->type);
        if (h->cipher != "none") return Encrypted(passphraseGiven, "this OpenSSH-format private key");
        return "it is an OpenSSH-format private key in the clear that the component does not read";
    }
    if (head.substr(0, 20) == "PuTTY-User-Key-File-") {
        std::string type = HeaderValue(head, ":");
        if (!RsaOrDsa(type)) return OtherType("this PuTTY key file", type);
        if (HeaderValue(text, "Encryption:") != "none") return Encrypted(passphraseGiven, "this PuTTY key file");
        return "it is a PuTTY key file whose numbers do not agree with its MAC or its layout";
    }
    if (Has(head, "-----BEGIN EC PRIVATE KEY-----")) return OtherType("this PEM file", "EC");
    if (Has(head, "-----BEGIN ENCRYPTED PRIVATE KEY-----")) return Encrypted(passphraseGiven, "this PKCS#8 key");
    if (Has(head, "-----BEGIN RSA PRIVATE KEY-----") || Has(head, "-----BEGIN DSA PRIVATE KEY-----")) {
        if (Has(text.substr(0, 200), "Proc-Type: 4,ENCRYPTED")) return Encrypted(passphraseGiven, "this PEM key");
        return "it is a PEM private key whose contents do not read";
    }
    if (Has(head, "-----BEGIN PRIVATE KEY-----")) return "it is a PKCS#8 key in the clear, of a type other than RSA or DSA";
    if (Has(head, "---- BEGIN SSH2 ENCRYPTED PRIVATE KEY ----"))
        return passphraseGiven ? "it is an SSH2 encrypted private key; the passphrase given does not open it"
                               : "it is an SSH2 encrypted private key, which may need its passphrase";
    if (head.substr(0, 32) == "SSH PRIVATE KEY FILE FORMAT 1.1\n" || head == "SSH PRIVATE KEY FILE FORMAT 1.1") {
        // The cipher byte follows the identification line and its zero byte.
        size_t at = text.find('\n');
        bool encrypted = at != std::string_view::npos && text.size() > at + 2 && text[at + 2] != '\0';
        if (encrypted) return Encrypted(passphraseGiven, "this SSH1 key");
        return "it is an SSH1 key file whose contents do not read";
    }
    if (Has(head, "-----BEGIN ") && Has(head, "PUBLIC KEY-----"))
        return "it is a PEM public key of a type other than RSA or DSA, or its contents do not read";
    if (static_cast<unsigned char>(text[0]) == 0x30)
        return passphraseGiven ? "it looks like DER (PKCS#12 or PKCS#8): the passphrase given does not open it, or "
                                 "it holds no RSA or DSA key"
                               : "it looks like DER (PKCS#12 or PKCS#8), which is read with its passphrase only";
    size_t space = head.find(' ');
    std::string_view word = head.substr(0, space);
    if (space != std::string_view::npos && (word.substr(0, 4) == "ssh-" || word.substr(0, 6) == "ecdsa-" ||
                                            word.substr(0, 3) == "sk-"))
        return OtherType("this public key line", word);
    return "it is not a key file: no key header and no key line in it";
}

}  // namespace hvntool
