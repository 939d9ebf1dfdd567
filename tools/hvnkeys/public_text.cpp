#include "tools/hvnkeys/public_text.h"

#include <cctype>
#include <memory>

#include "encoding/base64.h"
#include "encoding/ssh_buffer.h"
#include "keyfile/codec_support.h"
#include "keyfile/openssh_key.h"
#include "keyfile/putty_layout.h"

namespace hvntool {
namespace {

constexpr std::string_view kBlank = " \t";

std::string_view TrimLeft(std::string_view s) {
    size_t at = s.find_first_not_of(kBlank);
    return at == std::string_view::npos ? std::string_view() : s.substr(at);
}

std::string_view TrimRight(std::string_view s, std::string_view chars = " \t\r") {
    size_t at = s.find_last_not_of(chars);
    return at == std::string_view::npos ? std::string_view() : s.substr(0, at + 1);
}

std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view text) {
    std::string z(text);
    std::vector<uint8_t> out(z.size() * 3 / 4 + 3);
    int n = Base64Decode(z.c_str(), out.data(), static_cast<uint32_t>(out.size()));
    if (n <= 0) return std::nullopt;
    out.resize(static_cast<size_t>(n));
    return out;
}

bool LooksLikeTypeName(std::string_view word) {
    if (word.empty() || word.size() > 64) return false;
    for (char c : word)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '@' || c == '.' || c == '_')) return false;
    return true;
}

// The key type name at the start of a blob, when it is a name a key line can carry.
std::optional<std::string> BlobType(const std::vector<uint8_t>& blob) {
    if (blob.size() < 4) return std::nullopt;
    size_t n = (size_t{blob[0]} << 24) | (size_t{blob[1]} << 16) | (size_t{blob[2]} << 8) | blob[3];
    if (n == 0 || n > blob.size() - 4) return std::nullopt;
    std::string type(blob.begin() + 4, blob.begin() + 4 + static_cast<long>(n));
    if (!LooksLikeTypeName(type)) return std::nullopt;
    return type;
}

// "TYPE BASE64 [COMMENT]" at the start of s, the blob's type agreeing with the word.
std::optional<PublicText> BareKey(std::string_view s) {
    size_t typeEnd = s.find_first_of(kBlank);
    if (typeEnd == std::string_view::npos) return std::nullopt;
    std::string_view type = s.substr(0, typeEnd);
    if (!LooksLikeTypeName(type)) return std::nullopt;
    std::string_view rest = TrimLeft(s.substr(typeEnd));
    size_t dataEnd = rest.find_first_of(kBlank);
    std::string_view data = rest.substr(0, dataEnd);
    std::optional<std::vector<uint8_t>> blob = DecodeBase64(data);
    if (!blob || BlobType(*blob) != std::string(type)) return std::nullopt;
    PublicText key{std::string(type), std::move(*blob), std::nullopt};
    if (dataEnd != std::string_view::npos) {
        std::string_view comment = TrimLeft(rest.substr(dataEnd));
        if (!comment.empty()) key.comment = std::string(comment);
    }
    return key;
}

// One line as ssh-keygen -l takes it: a bare key, else a key after options or host names, whose
// comment, when the line has none after the key, is that first field.
std::optional<PublicText> KeyOfLine(std::string_view s) {
    if (std::optional<PublicText> key = BareKey(s)) return key;
    size_t end = hvn::KeyLineFirstFieldEnd(s);
    if (end == std::string_view::npos) return std::nullopt;
    std::optional<PublicText> key = BareKey(TrimLeft(s.substr(end)));
    if (key && !key->comment) key->comment = std::string(s.substr(0, end));
    return key;
}

std::optional<PublicTexts> ReadLines(std::string_view content) {
    PublicTexts out;
    size_t number = 0;
    while (!content.empty()) {
        size_t end = content.find('\n');
        std::string_view line = content.substr(0, end);
        content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
        ++number;
        PublicText key;
        LineKind kind = ReadKeyLine(line, key);
        if (kind == LineKind::Key) {
            key.line = number;
            out.keys.push_back(std::move(key));
        } else if (kind == LineKind::NotKey) {
            out.notKeys.push_back(number);
        }
    }
    if (out.keys.empty()) return std::nullopt;
    return out;
}

// RFC 4716: header lines ("Tag: value", continued by a final backslash), then the Base64 body.
std::optional<PublicTexts> ReadRfc4716(std::string_view content) {
    constexpr std::string_view kBegin = "---- BEGIN SSH2 PUBLIC KEY ----", kEnd = "---- END SSH2 PUBLIC KEY ----";
    size_t begin = content.find(kBegin);
    size_t end = content.find(kEnd);
    if (begin == std::string_view::npos || end == std::string_view::npos || end < begin) return std::nullopt;
    std::string_view body = content.substr(begin + kBegin.size(), end - begin - kBegin.size());
    std::optional<std::string> comment;
    std::string data, header;
    bool continued = false;
    while (!body.empty()) {
        size_t nl = body.find('\n');
        std::string_view line = TrimRight(body.substr(0, nl));
        body = nl == std::string_view::npos ? std::string_view() : body.substr(nl + 1);
        if (line.empty() && !continued) continue;
        if (continued || line.find(':') != std::string_view::npos) {
            continued = !line.empty() && line.back() == '\\';
            header += std::string(continued ? line.substr(0, line.size() - 1) : line);
            if (continued) continue;
            size_t colon = header.find(':');
            std::string tag = header.substr(0, colon);
            std::string value(TrimLeft(std::string_view(header).substr(colon + 1)));
            for (char& c : tag) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (tag == "comment") {
                if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
                comment = value;
            }
            header.clear();
            continue;
        }
        data += std::string(line);
    }
    std::optional<std::vector<uint8_t>> blob = DecodeBase64(data);
    if (!blob) return std::nullopt;
    std::optional<std::string> type = BlobType(*blob);
    if (!type) return std::nullopt;
    PublicTexts out;
    out.keys.push_back({*type, std::move(*blob), comment});
    return out;
}

bool AllDigits(std::string_view s) {
    if (s.empty() || s.size() > 5000) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// The SSH1 public line: "BITS EXPONENT MODULUS [COMMENT]", in decimal.
std::optional<PublicTexts> ReadSsh1(std::string_view content) {
    std::string_view s = TrimLeft(content);
    std::string_view fields[3];
    for (std::string_view& f : fields) {
        bool last = &f == &fields[2];
        size_t end = s.find_first_of(last ? " \t\r\n" : " \t");
        f = s.substr(0, end);
        if (!AllDigits(f) || (end == std::string_view::npos && !last)) return std::nullopt;
        s = end == std::string_view::npos ? std::string_view() : s.substr(end);
        if (!last) s = TrimLeft(s);
    }
    std::string e(fields[1]), n(fields[2]);
    BIGNUM* raw = nullptr;
    if (!BN_dec2bn(&raw, e.c_str())) return std::nullopt;
    hvn::BignumPtr exponent(raw);
    raw = nullptr;
    if (!BN_dec2bn(&raw, n.c_str())) return std::nullopt;
    hvn::BignumPtr modulus(raw);
    CSshBuffer blob;
    blob.PutCString("ssh-rsa");
    blob.PutBignum(exponent.get());
    blob.PutBignum(modulus.get());
    if (!blob.Ok()) return std::nullopt;
    PublicText key{"ssh-rsa", std::vector<uint8_t>(blob.Ptr(), blob.Ptr() + blob.Length()), std::nullopt};
    size_t lineEnd = s.find('\n');
    std::string_view comment = TrimRight(TrimLeft(s.substr(0, lineEnd)));
    if (!comment.empty()) key.comment = std::string(comment);
    PublicTexts out;
    out.keys.push_back(std::move(key));
    return out;
}

std::optional<PublicTexts> ReadPuttyPublic(std::string_view content) {
    CSshBuffer blob;
    std::string comment;
    if (!hvn::ReadPuttyPublicPart(reinterpret_cast<const uint8_t*>(content.data()), content.size(), blob, comment))
        return std::nullopt;
    std::vector<uint8_t> bytes(blob.Ptr(), blob.Ptr() + blob.Length());
    std::optional<std::string> type = BlobType(bytes);
    if (!type) return std::nullopt;
    PublicTexts out;
    out.keys.push_back({*type, std::move(bytes), comment});
    return out;
}

// The public blob of an OpenSSH-format private key is in the clear; its comment only when the
// file is not encrypted.
std::optional<PublicTexts> ReadOpenSshPublic(std::string_view content) {
    CSshBuffer data;
    if (!data.Append(content.data(), static_cast<uint32_t>(content.size()))) return std::nullopt;
    hvn::openssh::PublicPart part;
    hvn::openssh::ReadStatus status = hvn::openssh::ReadPublicPart(data, part, hvn::KeyTypeSet::All());
    if (status != hvn::openssh::ReadStatus::Ok && status != hvn::openssh::ReadStatus::OtherKeyType) return std::nullopt;
    if (BlobType(part.blob) != part.keyType) return std::nullopt;
    PublicTexts out;
    out.keys.push_back({part.keyType, std::move(part.blob), std::nullopt});
    if (part.hasComment) out.keys.back().comment = part.comment;
    return out;
}

}  // namespace

namespace {

std::string_view HeadOf(std::string_view content) {
    std::string_view head = TrimLeft(content.substr(0, 64));
    while (!head.empty() && (head[0] == '\r' || head[0] == '\n')) head = TrimLeft(head.substr(1));
    return head;
}

// Private keys, PEM blocks, XML and binary files: the component's to read.
bool ComponentsForm(std::string_view head, std::string_view content) {
    return head.substr(0, 5) == "-----" || head.substr(0, 4) == "----" || head.substr(0, 1) == "<" ||
           content.find('\0') != std::string_view::npos;
}

}  // namespace

bool ReadWhole(std::string_view head) {
    std::string_view text = HeadOf(head.substr(0, 3) == "\xEF\xBB\xBF" ? head.substr(3) : head);
    if (text.substr(0, 20) == "PuTTY-User-Key-File-" || ComponentsForm(text, head)) return true;
    if (text.substr(0, 31) == "SSH PRIVATE KEY FILE FORMAT 1.1") return true;
    // An SSH1 public line: bits and exponent in decimal, then the modulus (a known_hosts line
    // may start with an address, which has dots).
    for (int field = 0; field < 2; ++field) {
        size_t end = text.find_first_of(kBlank);
        if (end == std::string_view::npos || !AllDigits(text.substr(0, end))) return false;
        text = TrimLeft(text.substr(end));
    }
    return !text.empty() && text[0] >= '0' && text[0] <= '9';
}

bool IsPrivateKeyFile(std::string_view content) {
    std::string_view head = HeadOf(content);
    return head.substr(0, 20) == "PuTTY-User-Key-File-" || head.substr(0, 35) == "-----BEGIN OPENSSH PRIVATE KEY-----";
}

LineKind ReadKeyLine(std::string_view line, PublicText& out_key) {
    // A CR before the line end is the line end's (ssh-keygen would print it).
    std::string_view text = TrimLeft(TrimRight(line, "\r"));
    if (text.empty() || text[0] == '#') return LineKind::Blank;
    if (text[0] == '@') return LineKind::Marker;
    std::optional<PublicText> key = KeyOfLine(text);
    if (!key) return LineKind::NotKey;
    out_key = std::move(*key);
    return LineKind::Key;
}

std::optional<PublicTexts> ReadPublicTexts(std::string_view content) {
    std::string_view head = HeadOf(content);
    if (head.substr(0, 20) == "PuTTY-User-Key-File-") return ReadPuttyPublic(content);
    if (head.substr(0, 31) == "---- BEGIN SSH2 PUBLIC KEY ----") return ReadRfc4716(content);
    if (head.substr(0, 35) == "-----BEGIN OPENSSH PRIVATE KEY-----") return ReadOpenSshPublic(content);
    if (ComponentsForm(head, content)) return std::nullopt;
    if (std::optional<PublicTexts> ssh1 = ReadSsh1(content)) return ssh1;
    return ReadLines(content);
}

std::string OpenSshLineOf(const PublicText& key) {
    std::string text(Base64EncodedLength(static_cast<uint32_t>(key.blob.size())) + 1, '\0');
    int n = Base64Encode(key.blob.data(), static_cast<uint32_t>(key.blob.size()), text.data(),
                         static_cast<uint32_t>(text.size()));
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return key.type + " " + text;
}

}  // namespace hvntool
