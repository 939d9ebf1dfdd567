#include "pubkey/xml_scanner.h"

#include <openssl/crypto.h>

#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/base64.h"

namespace {

constexpr uint32_t kNumberArea = 8192;

std::string_view UnreadText(const CSshBuffer& text) {
    if (text.Length() == 0) return {};
    return {reinterpret_cast<const char*>(text.Ptr()), text.Length()};
}

struct ElementSpan {
    std::string_view name;
    std::string_view content;
    size_t end = 0;  // just past the closing tag
};

// Each search stops at its first match, so a run of calls over a long text reads it about once.
bool FindElement(std::string_view t, ElementSpan& out) {
    const size_t open = t.find('<');
    if (open == std::string_view::npos) return false;
    const size_t close = t.find('>', open + 1);
    if (close == std::string_view::npos || close == open + 1) return false;
    out.name = t.substr(open + 1, close - open - 1);

    std::string closingTag = "</";
    closingTag.append(out.name);
    closingTag += '>';
    const size_t end = t.find(closingTag, close + 1);
    if (end == std::string_view::npos || end == close + 1) return false;
    out.content = t.substr(close + 1, end - close - 1);
    out.end = end + closingTag.size();
    return true;
}

// Scratch bytes that may hold private numbers.
struct WipedBytes {
    explicit WipedBytes(size_t n) : bytes(n) {}
    ~WipedBytes() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
    std::vector<uint8_t> bytes;
};

}  // namespace

std::unique_ptr<XmlElement> ExtractXmlElement(CSshBuffer& text) {
    // The text ends at its first zero byte. Cutting it there only removes matches, so an element
    // found in the whole text stands unless a zero byte lies within it; the search for one is
    // kept to the element, as a search of the whole remainder per element would be quadratic.
    const std::string_view t = UnreadText(text);
    ElementSpan span;
    if (!FindElement(t, span) || std::memchr(t.data(), 0, span.end)) return nullptr;

    // Out of memory is no end of the text: taken as one, it would drop the elements after it.
    auto element = std::make_unique<XmlElement>();
    if (!element->name.Append(span.name.data(), static_cast<uint32_t>(span.name.size())) ||
        !element->content.Append(span.content.data(), static_cast<uint32_t>(span.content.size())))
        throw std::bad_alloc();
    text.Consume(static_cast<uint32_t>(span.end));
    return element;
}

void ParseXmlNumber(char* text, hvn::BignumPtr& number) {
    if (text[0] == '<') ++text;
    const size_t length = std::strlen(text);
    if (length > 0 && text[length - 1] == '>') text[length - 1] = '\0';

    WipedBytes area(kNumberArea);
    const int decoded = Base64DecodeToken(text, area.bytes.data(), kNumberArea);
    if (decoded <= 0) return;
    hvn::BignumPtr value(BN_bin2bn(area.bytes.data(), decoded, nullptr));
    // Only memory can fail here; a number silently left out would make a different key.
    if (!value) throw std::bad_alloc();
    number = std::move(value);
}

bool AppendXmlNumber(CSshBuffer& out, const char* name, const BIGNUM* number) {
    if (!number) return true;
    const int m = (BN_num_bits(number) + 7) / 8;
    if (m <= 0) return true;
    WipedBytes magnitude(static_cast<size_t>(m));
    if (BN_bn2bin(number, magnitude.bytes.data()) != m) return true;
    WipedBytes encoded(2 * static_cast<size_t>(m) + 10);
    char* text = reinterpret_cast<char*>(encoded.bytes.data());
    if (Base64Encode(magnitude.bytes.data(), static_cast<uint32_t>(m), text,
                     static_cast<uint32_t>(encoded.bytes.size())) <= 0)
        return true;
    out.AppendCString("<");
    out.AppendCString(name);
    out.AppendCString(">");
    out.AppendCString(text);
    out.AppendCString("</");
    out.AppendCString(name);
    out.AppendCString(">");
    return out.Ok();
}
