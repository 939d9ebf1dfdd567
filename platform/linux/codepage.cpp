// MultiByteToWideChar / WideCharToMultiByte for the ANSI page (Windows-1252 with all 256 bytes
// mapped) and UTF-8.
#include <string>

#include "platform/linux/codepage.h"

namespace {

// Bytes 0x80..0x9F of Windows-1252; the five bytes the page leaves undefined keep their value.
constexpr char16_t kHigh1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Both identifiers select the same Windows-1252 table; the callers refuse a page that is neither
// one of these nor UTF-8.
bool IsAnsi(UINT codePage) { return codePage == CP_ACP || codePage == CP_THREAD_ACP; }

char16_t AnsiToUnit(unsigned char byte) {
    // Only 0x80 to 0x9F need the table: 0x80 becomes U+20AC, while 0xE9 stays U+00E9.
    return byte >= 0x80 && byte < 0xA0 ? kHigh1252[byte - 0x80] : static_cast<char16_t>(byte);
}

// The byte for a unit, or -1 when the page has none.
int UnitToAnsi(char16_t unit) {
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return unit;
    // Searches the table backwards from value to index: U+2122 sits at index 25 and gives 0x99.
    // U+0081 is found at index 1 and round-trips, but U+0080 is not in the table and gives -1.
    for (int k = 0; k < 32; ++k)
        if (kHigh1252[k] == unit) return 0x80 + k;
    return -1;
}

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

constexpr char16_t kReplacement = 0xFFFD;

void AppendCodePoint(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // The remaining 20 bits are split into two halves of ten. U+1F600 leaves 0xF600, which
        // gives 0xD83D and 0xDE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// Stand-ins of a byte that is no part of valid UTF-8 in a file name.
constexpr char16_t kEscapedByte = 0xDC00;
// The range starts at 0xDC80 because bytes below 0x80 always decode as ASCII and are never
// escaped.
bool IsEscapedByte(char16_t u) { return u >= 0xDC80 && u <= 0xDCFF; }

// UTF-8 decoding; each ill-formed part (the longest prefix of a valid sequence, at least one
// byte) becomes one U+FFFD, or, for file names, each of its bytes becomes U+DC80 + byte.
void DecodeUtf8(const unsigned char* s, size_t n, std::u16string& out, bool escapeBytes = false) {
    size_t k = 0;
    while (k < n) {
        unsigned char b = s[k];
        if (b < 0x80) {
            out.push_back(b);
            ++k;
            continue;
        }
        size_t need = 0;
        char32_t cp = 0;
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        // 0xC0 and 0xC1 could only start overlong forms, so they fall to the last branch together
        // with stray continuation bytes and anything above 0xF4.
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            cp = b & 0x0F;
            if (b == 0xE0) lo = 0xA0;  // no overlong forms
            if (b == 0xED) hi = 0x9F;  // no encoded surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            cp = b & 0x07;
            // A second byte below 0x90 would encode a value under 0x10000, which has a shorter
            // form.
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
        } else {
            out.push_back(escapeBytes ? static_cast<char16_t>(kEscapedByte + b) : kReplacement);
            ++k;
            continue;
        }
        // j counts the bytes accepted so far, including the lead byte, so it is also the length of
        // the ill-formed prefix if the loop stops early.
        size_t j = 1;
        for (; j <= need && k + j < n; ++j) {
            unsigned char c = s[k + j];
            unsigned char low = j == 1 ? lo : 0x80;
            unsigned char high = j == 1 ? hi : 0xBF;
            if (c < low || c > high) break;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            cp = (cp << 6) | (c & 0x3F);
        }
        // True when a byte was out of range or the input ended too soon. The offending byte is not
        // skipped: E2 82 41 yields one U+FFFD for the first two bytes, and 41 is then decoded as
        // "A".
        if (j <= need) {
            if (escapeBytes) {
                for (size_t e = 0; e < j; ++e) out.push_back(static_cast<char16_t>(kEscapedByte + s[k + e]));
            } else {
                out.push_back(kReplacement);
            }
            k += j;
            continue;
        }
        AppendCodePoint(out, cp);
        k += need + 1;
    }
}

void EncodeUtf8(const char16_t* s, size_t n, std::string& out, bool escapedBytes = false) {
    for (size_t k = 0; k < n; ++k) {
        char32_t cp = s[k];
        // Pairs are tested before escaped bytes, because the low half of a real pair can also lie
        // in 0xDC80 to 0xDCFF.
        if (IsHighSurrogate(s[k]) && k + 1 < n && IsLowSurrogate(s[k + 1])) {
            // Reverses the split in AppendCodePoint: 0xD83D and 0xDE00 give 0x10000 + 0xF400 +
            // 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[k + 1] - 0xDC00);
            ++k;
        } else if (escapedBytes && IsEscapedByte(s[k])) {
            // Restores the raw byte, 0xDCFF becoming 0xFF, and skips the encoding below, which
            // would turn it into a multi-byte sequence.
            out.push_back(static_cast<char>(s[k] - kEscapedByte));
            continue;
        } else if (IsHighSurrogate(s[k]) || IsLowSurrogate(s[k])) {
            cp = kReplacement;  // a lone surrogate has no UTF-8 form
        }
        // The length follows from the value: U+00E9 takes two bytes, C3 A9, and U+20AC takes
        // three, E2 82 AC.
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
}

// 1252 encoding; a surrogate pair is one character and gets one default character.
bool EncodeAnsi(const char16_t* s, size_t n, char defaultChar, std::string& out) {
    bool usedDefault = false;
    for (size_t k = 0; k < n; ++k) {
        int byte = UnitToAnsi(s[k]);
        if (byte < 0) {
            usedDefault = true;
            out.push_back(defaultChar);
            // Steps over the low half so that it does not produce a second default character. A
            // lone high surrogate advances by one unit only.
            if (IsHighSurrogate(s[k]) && k + 1 < n && IsLowSurrogate(s[k + 1])) ++k;
        } else {
            out.push_back(static_cast<char>(byte));
        }
    }
    return usedDefault;
}

// Shared tail of both directions: size query, too-small buffer, copy.
template <class Unit>
int Deliver(const std::basic_string<Unit>& converted, Unit* out, int capacity) {
    // The length is returned as an int, so a longer result is reported as failure.
    if (converted.size() > static_cast<size_t>(INT32_MAX)) return 0;
    int needed = static_cast<int>(converted.size());
    // This must come before the size comparison, which would otherwise turn a length query into a
    // failure.
    if (capacity == 0) return needed;
    // Nothing is written when the buffer is too small; there is no partial copy.
    if (capacity < needed) return 0;
    std::memcpy(out, converted.data(), converted.size() * sizeof(Unit));
    return needed;
}

}  // namespace

extern "C" {

int MultiByteToWideChar(UINT CodePage, DWORD /*dwFlags*/, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPOLESTR lpWideCharStr, int cchWideChar) {
    // Zero is the only failure value, and -1 is the only negative length accepted. The flags are
    // ignored, so ill-formed UTF-8 is replaced rather than refused.
    if (!lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0) return 0;
    if (cchWideChar > 0 && !lpWideCharStr) return 0;
    if (!IsAnsi(CodePage) && CodePage != CP_UTF8) return 0;
    // With -1 the terminator is counted and converted like any other byte, so the output is
    // terminated. With an explicit length no terminator is added.
    size_t n = cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
    const auto* bytes = reinterpret_cast<const unsigned char*>(lpMultiByteStr);
    std::u16string converted;
    if (IsAnsi(CodePage)) {
        converted.reserve(n);
        for (size_t k = 0; k < n; ++k) converted.push_back(AnsiToUnit(bytes[k]));
    } else {
        DecodeUtf8(bytes, n, converted);
    }
    return Deliver(converted, lpWideCharStr, cchWideChar);
}

int WideCharToMultiByte(UINT CodePage, DWORD /*dwFlags*/, LPCOLESTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar, BOOL* lpUsedDefaultChar) {
    if (!lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0) return 0;
    if (cbMultiByte > 0 && !lpMultiByteStr) return 0;
    size_t n = 0;
    if (cchWideChar == -1) {
        while (lpWideCharStr[n]) ++n;
        ++n;  // the terminator is converted too
    } else {
        n = static_cast<size_t>(cchWideChar);
    }
    std::string converted;
    bool usedDefault = false;
    if (IsAnsi(CodePage)) {
        // Only the first byte of the caller's default string is used.
        usedDefault = EncodeAnsi(lpWideCharStr, n, lpDefaultChar ? lpDefaultChar[0] : '?', converted);
    } else if (CodePage == CP_UTF8) {
        // UTF-8 has no default character: every character has a form.
        if (lpDefaultChar || lpUsedDefaultChar) return 0;
        EncodeUtf8(lpWideCharStr, n, converted);
    } else {
        return 0;
    }
    int result = Deliver(converted, lpMultiByteStr, cbMultiByte);
    // The flag is written only on success, which includes a length query, since the whole text has
    // been converted by then.
    if (result && lpUsedDefaultChar) *lpUsedDefaultChar = usedDefault ? TRUE : FALSE;
    return result;
}

}  // extern "C"

extern "C" {

int PlatformFileNameToWide(LPCSTR name, int cbName, LPOLESTR out, int cchOut) {
    if (!name || cbName < -1 || cchOut < 0 || (cchOut > 0 && !out)) return 0;
    size_t n = cbName == -1 ? std::strlen(name) + 1 : static_cast<size_t>(cbName);
    std::u16string converted;
    // Escaping is switched on here, unlike in MultiByteToWideChar, because a name reduced to
    // U+FFFD could not be turned back into its original bytes.
    DecodeUtf8(reinterpret_cast<const unsigned char*>(name), n, converted, true);
    return Deliver(converted, out, cchOut);
}

int PlatformFileNameFromWide(LPCOLESTR name, int cchName, LPSTR out, int cbOut) {
    if (!name || cchName < -1 || cbOut < 0 || (cbOut > 0 && !out)) return 0;
    size_t n = 0;
    if (cchName == -1) {
        while (name[n]) ++n;
        ++n;
    } else {
        n = static_cast<size_t>(cchName);
    }
    std::string converted;
    // Undoes PlatformFileNameToWide: the bytes FF 61 became the units 0xDCFF 0x0061 and come back
    // as FF 61. Lone surrogates outside the escape range still become U+FFFD.
    EncodeUtf8(name, n, converted, true);
    return Deliver(converted, out, cbOut);
}

}  // extern "C"
