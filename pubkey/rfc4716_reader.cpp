#include "pubkey/rfc4716_reader.h"

#include <cstring>
#include <string>
#include <vector>

#include "encoding/base64.h"
#include "encoding/ssh_buffer.h"

namespace {

constexpr char kBegin[] = "---- BEGIN SSH2 PUBLIC KEY ----";
constexpr char kEnd[] = "---- END SSH2 PUBLIC KEY ----";
// RFC 4716 limits a line to 72 bytes and a header value to 1024; a file far beyond that is none.
constexpr uint32_t kMaxBytes = 65536;

bool EndsWithBackslash(const std::string& s) { return !s.empty() && s.back() == '\\'; }

// The tag (lower case) and the value of a whole header line.
void SplitHeader(const std::string& header, std::string& tag, std::string& value) {
    const size_t colon = header.find(':');
    tag = header.substr(0, colon);
    for (char& c : tag) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    const size_t start = header.find_first_not_of(' ', colon + 1);
    value = start == std::string::npos ? std::string() : header.substr(start);
}

}  // namespace

bool ReadRfc4716PublicKey(const uint8_t* data, uint32_t length, hvn::KeyTypeSet admits, hvn::SshKey& out) {
    if (length > kMaxBytes) return false;
    CSshBuffer text;
    // A final line end, so the END line is a line even when the file ends without one.
    if (!text.Append(data, length) || !text.AppendCString("\n")) return false;
    const char* line = text.GetLine();
    while (line && *line == 0) line = text.GetLine();
    if (!line || std::strcmp(line, kBegin) != 0) return false;

    std::string comment, header, body;
    bool closed = false;
    while ((line = text.GetLine()) != nullptr) {
        if (std::strcmp(line, kEnd) == 0) {
            closed = true;
            break;
        }
        // Base64 has no colon: a line with one, or the line after a backslash, is a header.
        if (!header.empty() || (body.empty() && std::strchr(line, ':'))) {
            header += line;
            if (EndsWithBackslash(header)) {
                header.pop_back();
                continue;
            }
            std::string tag, value;
            SplitHeader(header, tag, value);
            header.clear();
            if (tag == "comment") {
                if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
                comment = value;
            }
            continue;
        }
        body += line;
    }
    if (!closed || !header.empty() || body.empty()) return false;

    std::vector<uint8_t> blob(body.size() / 4 * 3 + 3);
    const int n = Base64Decode(body.c_str(), blob.data(), static_cast<uint32_t>(blob.size()));
    if (n <= 0) return false;
    hvn::SshKey key;
    if (hvn::ParsePublicBlob({blob.data(), static_cast<size_t>(n)}, key) != hvn::KeyParse::Ok ||
        !admits.Has(key.Type())) {
        return false;
    }
    key.SetComment(comment);
    out = std::move(key);
    return true;
}
