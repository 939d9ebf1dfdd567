// The ANSI page (Windows-1252 with every byte mapped) and UTF-8, with the Windows calling rules.
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "platform/linux/codepage.h"

namespace {

std::u16string ToWide(UINT cp, const std::string& bytes) {
    // The first call, with no buffer, only asks for the length. A result of 0, from empty input or
    // a failure, gives an empty string and skips the second call, which must otherwise write
    // exactly the length promised.
    int n = MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::u16string out(static_cast<size_t>(n), u'\0');
    if (n > 0) {
        EXPECT_EQ(MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), out.data(), n), n);
    }
    return out;
}

// Works in the same two steps as ToWide. defaultChar and used go to both calls, so they must stay
// null for CP_UTF8, which rejects either one.
std::string ToBytes(UINT cp, const std::u16string& units, const char* defaultChar = nullptr, BOOL* used = nullptr) {
    int n = WideCharToMultiByte(cp, 0, units.data(), static_cast<int>(units.size()), nullptr, 0, defaultChar, used);
    std::string out(static_cast<size_t>(n), '\0');
    if (n > 0) {
        EXPECT_EQ(WideCharToMultiByte(cp, 0, units.data(), static_cast<int>(units.size()), out.data(), n,
                                      defaultChar, used),
                  n);
    }
    return out;
}

TEST(AnsiCodePage, EveryByteRoundTrips) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    for (UINT cp : {CP_ACP, CP_THREAD_ACP}) {
        std::u16string wide = ToWide(cp, all);
        ASSERT_EQ(wide.size(), 256u);
        // Starts as TRUE so that the check below passes only if the call itself writes FALSE.
        BOOL used = TRUE;
        EXPECT_EQ(ToBytes(cp, wide, nullptr, &used), all);
        EXPECT_FALSE(used);
        // These five bytes have no character in Windows-1252 and map to the code point of the same
        // value, which is what lets them round trip. The ranges below 0x80 and from 0xA0 up are
        // also identity mappings.
        for (int b : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) EXPECT_EQ(wide[b], b) << "undefined byte " << b;
        for (int b = 0; b < 0x80; ++b) EXPECT_EQ(wide[b], b);
        for (int b = 0xA0; b < 0x100; ++b) EXPECT_EQ(wide[b], b);
    }
}

// The defined bytes 0x80..0x9F checked against the C library's own table of the page.
TEST(AnsiCodePage, HighBytesMatchTheSystemTable) {
    // Naming the byte order keeps iconv from writing a byte order mark and puts the low byte
    // first: 0x80 gives AC 20, joined below to 0x20AC.
    iconv_t cd = iconv_open("UTF-16LE", "CP1252");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1)) << "the C library has no CP1252 table";
    int checked = 0;
    for (int b = 0x80; b < 0xA0; ++b) {
        char in = static_cast<char>(b);
        char out[4] = {};
        // iconv advances both pointers and reduces both counts, so they are set up afresh for each
        // byte.
        char* inPtr = &in;
        char* outPtr = out;
        size_t inLeft = 1, outLeft = sizeof out;
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) continue;  // undefined
        char16_t expected = static_cast<char16_t>(static_cast<unsigned char>(out[0]) | (static_cast<unsigned char>(out[1]) << 8));
        EXPECT_EQ(ToWide(CP_ACP, std::string(1, in))[0], expected) << "byte " << b;
        ++checked;
    }
    iconv_close(cd);
    // 32 bytes less the five undefined ones leaves 27. Without this check the test would pass even
    // if iconv had refused every byte.
    EXPECT_GE(checked, 27);
}

TEST(AnsiCodePage, CharactersOutsideThePageBecomeTheDefault) {
    struct Case {
        std::u16string units;
        const char* defaultChar;
        std::string expected;
        bool used;
    };
    // The euro sign and U+0178 are in the page, as 0x80 and 0x9F, so that row needs no default.
    // U+0080 has no byte of its own because 0x80 is already taken by the euro sign.
    const Case cases[] = {
        {u"A\u0100B", nullptr, "A?B", true},
        {u"A\u0100B", "*", "A*B", true},
        {u"\u20AC\u0178", nullptr, "\x80\x9F", false},
        {u"x\U0001F600y", nullptr, "x?y", true},  // a surrogate pair is one character
        {u"\xD800z", nullptr, "?z", true},        // a lone surrogate
        {u"\u0080", nullptr, "?", true},          // a C1 control the page does not hold
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected value, so a call that never writes the flag fails
        // the row.
        BOOL used = !c.used;
        EXPECT_EQ(ToBytes(CP_ACP, c.units, c.defaultChar, &used), c.expected);
        EXPECT_EQ(used != FALSE, c.used);
    }
}

TEST(CodePageCalls, LengthAndBufferRules) {
    // -1 converts through the terminator, and counts it.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);
    char16_t wide[8];
    // The filler shows where writing stops: the four units with the terminator are replaced, and
    // wide[4] must still be '#'.
    std::fill(std::begin(wide), std::end(wide), u'#');
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, wide, 8), 4);
    EXPECT_EQ(std::u16string(wide, 4), std::u16string(u"abc\0", 4));
    EXPECT_EQ(wide[4], u'#');
    // An explicit length converts zero bytes like any other.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "a\0b", 3, wide, 8), 3);
    EXPECT_EQ(wide[1], 0);
    // Too small a buffer fails.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, wide, 3), 0);

    // The other direction follows the same rules: -1 counts the terminator, so "abc" needs 4 bytes
    // and a buffer of 3 fails.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"abc", -1, nullptr, 0, nullptr, nullptr), 4);
    char narrow[8] = {};
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"abc", -1, narrow, 3, nullptr, nullptr), 0);
    ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, u"abc", -1, narrow, 8, nullptr, nullptr), 4);
    EXPECT_STREQ(narrow, "abc");

    // Nothing to convert, bad arguments and unknown pages fail.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 0, wide, 8), 0);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, nullptr, -1, wide, 8), 0);
    // Only -1 means terminated input; other negative lengths are refused.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -2, wide, 8), 0);
    // A null buffer is accepted only with a size of 0, as a length query.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 3, nullptr, 8), 0);
    EXPECT_EQ(MultiByteToWideChar(437, 0, "abc", 3, wide, 8), 0);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"abc", 0, narrow, 8, nullptr, nullptr), 0);
    EXPECT_EQ(WideCharToMultiByte(437, 0, u"abc", 3, narrow, 8, nullptr, nullptr), 0);
}

TEST(Utf8CodePage, ConvertsBothWaysWithSurrogatePairs) {
    // The ten bytes, in sequences of 1, 2, 3 and 4, become five units, since U+1F600 needs the
    // surrogate pair D83D DE00.
    const std::string utf8 = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a, e acute, euro, emoji
    const std::u16string units = u"a\u00E9\u20AC\U0001F600";
    EXPECT_EQ(ToWide(CP_UTF8, utf8), units);
    EXPECT_EQ(ToBytes(CP_UTF8, units), utf8);
    // U+FFFF is a noncharacter but still valid UTF-8, so it converts as it is. U+10FFFF is the
    // highest code point and the last that a surrogate pair can express.
    EXPECT_EQ(ToWide(CP_UTF8, "\xEF\xBF\xBF"), u"\uFFFF");
    EXPECT_EQ(ToWide(CP_UTF8, "\xF4\x8F\xBF\xBF"), u"\U0010FFFF");
}

TEST(Utf8CodePage, IllFormedInputBecomesReplacementCharacters) {
    struct Case {
        std::string bytes;
        std::u16string expected;
    };
    // A sequence cut short after a valid start gives one replacement for all its bytes, so E2 82
    // gives one. Bytes that cannot begin or continue a sequence count singly: A0 may not follow
    // ED, so ED A0 80 gives three. The z after a cut sequence is kept, not swallowed.
    const Case cases[] = {
        {"\x80z", u"\uFFFDz"},                      // lone continuation byte
        {"\xC3z", u"\uFFFDz"},                      // truncated sequence
        {"\xE2\x82", u"\uFFFD"},                    // truncated at the end
        {"\xC0\xAF", u"\uFFFD\uFFFD"},              // overlong form
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},    // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
    };
    for (const Case& c : cases) EXPECT_EQ(ToWide(CP_UTF8, c.bytes), c.expected) << testing::PrintToString(c.bytes);
    // A lone surrogate has no UTF-8 form either way.
    EXPECT_EQ(ToBytes(CP_UTF8, std::u16string(1, u'\xDC00')), "\xEF\xBF\xBD");
    // UTF-8 takes no default character.
    BOOL used = FALSE;
    // Either argument alone makes the call fail, even when it only asks for the length.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", 1, nullptr, 0, "?", nullptr), 0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", 1, nullptr, 0, nullptr, &used), 0);
}

}  // namespace

TEST(FileNames, EveryByteStringComesBackAndUtf8ReadsAsText) {
    struct Case {
        std::string bytes;
        std::u16string units;
    };
    // A byte that is not part of valid UTF-8 becomes the unit 0xDC00 plus its value, so ff travels
    // as dcff. Valid text never yields a lone low surrogate, so the way back is unambiguous. ED B2
    // 80 would decode to dc80, the unit that stands for the stray byte 80, so it must travel as
    // three separate units to come back unchanged.
    const Case cases[] = {
        {"/tmp/plain", u"/tmp/plain"},
        {"/tmp/\xc3\xa9t\xc3\xa9", u"/tmp/\u00e9t\u00e9"},                // valid UTF-8 is text
        {"/tmp/\xff\xfe", u"/tmp/\xdcff\xdcfe"},                           // stray bytes travel as units
        {"a\xe2\x82", u"a\xdce2\xdc82"},                                    // a cut sequence, byte by byte
        {"\xed\xb2\x80", u"\xdced\xdcb2\xdc80"},                            // an encoded surrogate is not text
        {"\xf0\x9f\x94\x91 key", u"\U0001F511 key"},
    };
    for (const Case& c : cases) {
        const int n = static_cast<int>(c.bytes.size());
        // Sizes the string with a query call first; the second call must then report the expected
        // number of units.
        std::u16string units(static_cast<size_t>(PlatformFileNameToWide(c.bytes.data(), n, nullptr, 0)), u'\0');
        ASSERT_EQ(PlatformFileNameToWide(c.bytes.data(), n, units.data(), static_cast<int>(units.size())),
                  static_cast<int>(c.units.size()));
        EXPECT_EQ(units, c.units) << c.bytes;
        std::string back(static_cast<size_t>(PlatformFileNameFromWide(units.data(), static_cast<int>(units.size()), nullptr, 0)), '\0');
        PlatformFileNameFromWide(units.data(), static_cast<int>(units.size()), back.data(), static_cast<int>(back.size()));
        // Compares bytes, not text, because a name that changed on the way would refer to a
        // different file.
        EXPECT_EQ(back, c.bytes);
    }
    // Every single byte as a name of its own.
    for (int b = 1; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        // One unit is enough for one byte: below 0x80 it is the ASCII character, and from 0x80 up,
        // being incomplete UTF-8 alone, it becomes a single stray-byte unit.
        OLECHAR unit = 0;
        ASSERT_EQ(PlatformFileNameToWide(&byte, 1, &unit, 1), 1);
        char back = 0;
        ASSERT_EQ(PlatformFileNameFromWide(&unit, 1, &back, 1), 1);
        EXPECT_EQ(back, byte) << b;
    }
}
