// GUID and string forms the registry code uses.
#include <cstdio>

#include "platform/registry_store.h"

namespace hvn::reg {

// The text is 38 characters, which with the terminator fits the buffer; ParseGuidText accepts
// exactly this layout.
std::string GuidText(const GUID& g) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

// Accepts hex digits in either case. The GUID is written only after the whole text has passed, so
// a failure leaves it unchanged.
bool ParseGuidText(const std::string& text, GUID* guid) {
    if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
    uint64_t fields[11] = {};
    // Positions of each hex group and its width in characters.
    static const int start[11] = {1, 10, 15, 20, 22, 25, 27, 29, 31, 33, 35};
    static const int width[11] = {8, 4, 4, 2, 2, 2, 2, 2, 2, 2, 2};
    // The length test above keeps these fixed positions in range. The group at 10 is four digits
    // wide, so it ends at 13 and its dash stands at 14.
    if (text[9] != '-' || text[14] != '-' || text[19] != '-' || text[24] != '-') return false;
    for (int f = 0; f < 11; ++f) {
        for (int i = 0; i < width[f]; ++i) {
            char c = text[static_cast<size_t>(start[f] + i)];
            int d = (c >= '0' && c <= '9') ? c - '0'
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                             : -1;
            if (d < 0) return false;
            fields[f] = fields[f] * 16 + static_cast<uint64_t>(d);
        }
    }
    guid->Data1 = static_cast<uint32_t>(fields[0]);
    guid->Data2 = static_cast<uint16_t>(fields[1]);
    guid->Data3 = static_cast<uint16_t>(fields[2]);
    for (int i = 0; i < 8; ++i) guid->Data4[i] = static_cast<uint8_t>(fields[3 + i]);
    return true;
}

std::string ToUtf8(const char16_t* units) {
    std::string out;
    if (!units) return out;
    for (size_t i = 0; units[i]; ++i) {
        uint32_t c = units[i];
        // Reading one unit ahead reaches the terminator at most, which is no low surrogate. D83D
        // DE00 gives 10000 + F400 + 200 = 1F600, all in hex.
        if (c >= 0xD800 && c < 0xDC00 && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            // A surrogate without its partner becomes the replacement character.
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u16string ToUtf16(const std::string& text) {
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        auto b = static_cast<unsigned char>(text[i]);
        // The high bits of the lead byte tell how many continuation bytes follow; a continuation
        // byte in lead position gives -1.
        int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        uint32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1Fu) : extra == 2 ? (b & 0x0Fu) : (b & 0x07u);
        // For a longer sequence its last byte must lie within the text; for a single byte the test
        // is true.
        bool ok = extra >= 0 && i + static_cast<size_t>(extra) < text.size() + (extra ? 0 : 1);
        for (int k = 1; ok && k <= extra; ++k) {
            auto cont = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            if ((cont & 0xC0) != 0x80) ok = false;
            c = (c << 6) | (cont & 0x3Fu);
        }
        if (!ok) {
            out += u'\xFFFD';
            // Only the lead byte is consumed, so what follows is read afresh: the bytes C3 41 give
            // the replacement character and then 'A'.
            ++i;
            continue;
        }
        i += static_cast<size_t>(extra) + 1;
        if (c >= 0x10000) {
            // The reverse of the pairing in ToUtf8: 1F600 less 10000 is F600, whose upper bits 3D
            // give D83D and whose low ten bits 200 give DE00.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

}  // namespace hvn::reg
