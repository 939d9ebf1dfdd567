// GUID and string forms the registry code uses.
#include <cstdio>

#include "platform/linux/codepage.h"
#include "platform/linux/registry_store.h"

namespace hvn::reg {

std::string GuidText(const GUID& g) {
    // The 38 characters and the terminator fit in 40 bytes.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

// Takes hex digits in either case, though GuidText writes upper case. *guid is written only after
// every character has passed, so a failed parse leaves it untouched.
bool ParseGuidText(const std::string& text, GUID* guid) {
    if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
    uint64_t fields[11] = {};
    // Positions of each hex group and its width in characters.
    static const int start[11] = {1, 10, 15, 20, 22, 25, 27, 29, 31, 33, 35};
    // Field 0 covers characters 1 to 8, with a dash at 9. Fields 3 to 10 are the bytes of Data4,
    // with the dash at 24 between the second and the third.
    static const int width[11] = {8, 4, 4, 2, 2, 2, 2, 2, 2, 2, 2};
    if (text[9] != '-' || text[14] != '-' || text[19] != '-' || text[24] != '-') return false;
    for (int f = 0; f < 11; ++f) {
        for (int i = 0; i < width[f]; ++i) {
            char c = text[static_cast<size_t>(start[f] + i)];
            int d = (c >= '0' && c <= '9') ? c - '0'
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                             : -1;
            if (d < 0) return false;
            // "1F" gives 1, then 1 * 16 + 15 = 31.
            fields[f] = fields[f] * 16 + static_cast<uint64_t>(d);
        }
    }
    guid->Data1 = static_cast<uint32_t>(fields[0]);
    guid->Data2 = static_cast<uint16_t>(fields[1]);
    guid->Data3 = static_cast<uint16_t>(fields[2]);
    for (int i = 0; i < 8; ++i) guid->Data4[i] = static_cast<uint8_t>(fields[3 + i]);
    return true;
}

// File names are among the texts, so both directions keep every byte (see codepage.h).
std::string ToUtf8(const char16_t* units) {
    if (!units) return {};
    size_t n = 0;
    while (units[n]) ++n;
    if (n == 0) return {};
    // The first call has no buffer and returns the size needed; the second fills the string. The
    // terminator is not part of n.
    std::string out(static_cast<size_t>(PlatformFileNameFromWide(units, static_cast<int>(n), nullptr, 0)), '\0');
    PlatformFileNameFromWide(units, static_cast<int>(n), out.data(), static_cast<int>(out.size()));
    return out;
}

std::u16string ToUtf16(const std::string& text) {
    if (text.empty()) return {};
    // Counts bytes, not characters; the same pair of calls follows, one to size the result and one
    // to fill it.
    const int n = static_cast<int>(text.size());
    std::u16string out(static_cast<size_t>(PlatformFileNameToWide(text.data(), n, nullptr, 0)), u'\0');
    PlatformFileNameToWide(text.data(), n, out.data(), static_cast<int>(out.size()));
    return out;
}

}  // namespace hvn::reg
