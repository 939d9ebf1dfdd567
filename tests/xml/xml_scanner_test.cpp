/*
 * Tests three functions on plain buffers, without a key object: ExtractXmlElement splits the first
 * element off a text, ParseXmlNumber turns an element's Base64 text into a BIGNUM, and
 * AppendXmlNumber writes a BIGNUM as an element. The cases also fix what a caller finds after a
 * failure: the text is not consumed, and the number keeps its value or stays null.
 */
#include "pubkey/xml_scanner.h"

#include <openssl/evp.h>

#include <string>

#include "xml_test_util.h"

namespace {

std::string Unread(const CSshBuffer& b) { return std::string(reinterpret_cast<const char*>(b.Ptr()), b.Length()); }

// Reads up to the first zero byte, so it relies on the buffer being terminated, while Unread goes
// by the length and shows zero bytes too.
std::string Text(const CSshBuffer& b) { return reinterpret_cast<const char*>(b.Ptr()); }

}  // namespace

TEST(ExtractXmlElement, FindsTheFirstElementAndConsumesThroughItsClosingTag) {
    // Text in front of the element is consumed along with it, as "junk" is. In the last case
    // everything between the angle brackets is the name, so the closing tag has to repeat the
    // attribute.
    const struct {
        std::string text;
        std::string name, content, rest;
    } found[] = {
        {"junk<a>x</a>tail", "a", "x", "tail"},
        {"<a><b>1</b></a><c>2</c>", "a", "<b>1</b>", "<c>2</c>"},
        {"<a>x</a><a>y</a>", "a", "x", "<a>y</a>"},
        {"<a>x<a>y</a>z</a>", "a", "x<a>y", "z</a>"},  // first closing tag wins, no nesting
        {"<a x=1>v</a x=1>", "a x=1", "v", ""},
    };
    for (const auto& c : found) {
        CSshBuffer text;
        ASSERT_TRUE(text.AppendCString(c.text.c_str()));
        std::unique_ptr<XmlElement> element = ExtractXmlElement(text);
        ASSERT_TRUE(element) << c.text;
        EXPECT_EQ(Text(element->name), c.name) << c.text;
        // The name read as a C string would hide a terminator counted into the length, so the
        // length is checked separately.
        EXPECT_EQ(element->name.Length(), c.name.size()) << c.text;
        EXPECT_EQ(Text(element->content), c.content) << c.text;
        EXPECT_EQ(Unread(text), c.rest) << c.text;
    }
}

TEST(ExtractXmlElement, NoElementLeavesTheTextUnconsumed) {
    // Names are compared case-sensitively, and an empty name or empty content is no element. The
    // explicit length 9 keeps the zero byte in the last text; the closing tag behind it does not
    // count.
    const std::string none[] = {
        "",            "no brackets",  "<a>x",      "<a>x</A>", "<>x</>",  "<a></a>",
        "<a x=1>v</a>", "<a",          "x>y</a>",   "</a>",     "<a>x</a", std::string("<a>x\0</a>", 9),
    };
    for (const std::string& t : none) {
        CSshBuffer text;
        // Appended by length, because appending as a C string would cut the text at its zero byte.
        ASSERT_TRUE(text.Append(t.data(), static_cast<uint32_t>(t.size())));
        EXPECT_FALSE(ExtractXmlElement(text)) << t;
        EXPECT_EQ(Unread(text), t);
    }
}

TEST(ParseXmlNumber, DecodesTheBase64MagnitudeOrLeavesTheNumber) {
    // AA== is a valid zero and replaces the old value, whereas text that does not decode leaves
    // it. AQA is not a whole group of four characters. In AAAAAQAB three zero bytes precede 01 00
    // 01, so it is still 65537.
    const struct {
        const char* text;
        long expected;  // -1: left as it was
    } cases[] = {
        {"AQAB", 65537}, {"<AQAB>", 65537}, {"AQAB>", 65537}, {"<AQAB", 65537}, {"AAAAAQAB", 65537},
        {"Iw==", 35},    {"", -1},          {"<", -1},        {"<>", -1},       {"AQA", -1},
        {"AQ*B", -1},    {"AA==", 0},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        hvn::BignumPtr number(BN_new());
        // No case decodes to 7, so finding it afterwards means the number was not touched.
        BN_set_word(number.get(), 7);
        BIGNUM* before = number.get();
        ParseXmlNumber(text.data(), number);
        if (c.expected < 0) {
            EXPECT_EQ(number.get(), before) << c.text;
            EXPECT_EQ(BN_get_word(number.get()), 7u) << c.text;
        } else {
            EXPECT_EQ(BN_get_word(number.get()), static_cast<BN_ULONG>(c.expected)) << c.text;
        }
    }
}

TEST(ParseXmlNumber, TheDecodingAreaHoldsNumbersUpTo8190Bytes) {
    // Both sizes are multiples of three and encode without padding: 8190 bytes give 10920
    // characters and 8193 give 10924.
    for (size_t size : {8190u, 8193u}) {
        std::vector<uint8_t> bytes(size, 0x5A);
        // Four characters for each started group of three bytes, plus one for the zero that
        // EVP_EncodeBlock writes; the resize then cuts the text to the returned length, which
        // excludes that zero.
        std::string text((size + 2) / 3 * 4 + 1, '\0');
        text.resize(static_cast<size_t>(
            EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(), static_cast<int>(size))));
        hvn::BignumPtr number;
        ParseXmlNumber(text.data(), number);
        if (size > 8192) {
            EXPECT_FALSE(number) << size;
        } else {
            ASSERT_TRUE(number) << size;
            EXPECT_EQ(BN_num_bytes(number.get()), static_cast<int>(size));
        }
    }
}

TEST(ParseXmlNumber, SetsAnAbsentNumber) {
    std::string text = "Iw==";
    hvn::BignumPtr number;
    ParseXmlNumber(text.data(), number);
    ASSERT_TRUE(number);
    EXPECT_EQ(BN_get_word(number.get()), 35u);
}

TEST(AppendXmlNumber, WritesOneElementOrNothing) {
    hvn::BignumPtr zero(BN_new()), small(BN_new()), negative(BN_new());
    BN_set_word(small.get(), 0x80);
    BN_set_word(negative.get(), 35);
    BN_set_negative(negative.get(), 1);
    CSshBuffer out;
    // Existing content must stay in front, which shows that elements are appended.
    ASSERT_TRUE(out.AppendCString("["));
    // Null and zero return true although nothing is written: false would mean a failure, not a
    // skipped number.
    EXPECT_TRUE(AppendXmlNumber(out, "A", nullptr));
    EXPECT_TRUE(AppendXmlNumber(out, "B", zero.get()));
    EXPECT_TRUE(AppendXmlNumber(out, "C", small.get()));
    EXPECT_TRUE(AppendXmlNumber(out, "D", negative.get()));  // the magnitude, no sign
    EXPECT_EQ(Text(out), "[<C>gA==</C><D>Iw==</D>");
}
