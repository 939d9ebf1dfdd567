#include "encoding/base64.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Decodes into an area of exactly dstSize bytes (so the sanitizer sees any overrun) and returns
// the decoded bytes, or nullopt on -1.
std::optional<std::string> Decode(const std::string& text, uint32_t dstSize, bool token = false) {
    std::vector<uint8_t> dst(dstSize);
    const int n = token ? Base64DecodeToken(text.c_str(), dst.data(), dstSize) : Base64Decode(text.c_str(), dst.data(), dstSize);
    if (n < 0) return std::nullopt;
    EXPECT_LE(static_cast<uint32_t>(n), dstSize);
    return std::string(reinterpret_cast<const char*>(dst.data()), static_cast<size_t>(n));
}

TEST(Base64Encode, GroupsAndPadding) {
    struct Case {
        std::string in;
        const char* out;
    };
    const Case cases[] = {
        {"", ""},
        {"a", "YQ=="},
        {"ab", "YWI="},
        {"abc", "YWJj"},
        {"abcd", "YWJjZA=="},
        {std::string("\xff\xfe\x00\x01", 4), "//4AAQ=="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        char dst[32];
        std::memset(dst, 'X', sizeof dst);
        const int n = Base64Encode(Bytes(c.in), static_cast<uint32_t>(c.in.size()), dst, sizeof dst);
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.out)));
        EXPECT_STREQ(dst, c.out);
    }
}

TEST(Base64Encode, NeedsRoomForTheTerminator) {
    struct Case {
        const char* in;
        uint32_t dstSize;
        int result;
    };
    const Case cases[] = {{"abc", 4, -1}, {"abc", 5, 4}, {"abcd", 8, -1}, {"abcd", 9, 8}, {"a", 3, -1}, {"", 0, -1}, {"", 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.in) + " into " + std::to_string(c.dstSize));
        std::vector<char> dst(c.dstSize);  // exactly the given size
        EXPECT_EQ(Base64Encode(reinterpret_cast<const uint8_t*>(c.in), static_cast<uint32_t>(std::strlen(c.in)), dst.data(), c.dstSize),
                  c.result);
    }
}

TEST(Base64Encode, AgreesWithOpenSsl) {
    std::mt19937 rng(1);
    for (uint32_t n = 0; n < 200; ++n) {
        std::vector<uint8_t> src(n);
        for (uint8_t& b : src) b = static_cast<uint8_t>(rng());
        std::vector<char> ours(Base64EncodedLength(n) + 1);
        std::vector<unsigned char> peer(Base64EncodedLength(n) + 1);
        ASSERT_EQ(Base64Encode(src.data(), n, ours.data(), static_cast<uint32_t>(ours.size())), static_cast<int>(Base64EncodedLength(n)));
        EVP_EncodeBlock(peer.data(), src.data(), static_cast<int>(n));
        ASSERT_STREQ(ours.data(), reinterpret_cast<const char*>(peer.data())) << n;
        // And back again.
        const std::optional<std::string> back = Decode(ours.data(), n + 1);
        ASSERT_TRUE(back.has_value()) << n;
        ASSERT_EQ(*back, std::string(src.begin(), src.end()));
    }
}

TEST(Base64EncodeLines, SeventyCharactersPerLineEachEndedByCrLf) {
    struct Case {
        uint32_t n;
        std::vector<size_t> lines;
    };
    const Case cases[] = {{105, {70, 70}}, {149, {70, 70, 60}}, {1, {4}}, {0, {}}, {51, {68}}, {54, {70, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        std::string src(c.n, '\0');
        for (uint32_t i = 0; i < c.n; ++i) src[i] = static_cast<char>(i * 37 + 11);
        std::vector<char> oneLine(Base64EncodedLength(c.n) + 1);
        ASSERT_GE(Base64Encode(Bytes(src), c.n, oneLine.data(), static_cast<uint32_t>(oneLine.size())), 0);

        const uint32_t size = Base64LinesLength(c.n);
        std::vector<char> dst(size + 8, '#');  // the tail shows anything written past the text
        Base64EncodeLines(dst.data(), Bytes(src), c.n);

        std::string expected;
        size_t at = 0;
        for (size_t length : c.lines) {
            expected += std::string(oneLine.data() + at, length) + "\r\n";
            at += length;
        }
        EXPECT_EQ(at, Base64EncodedLength(c.n));
        EXPECT_EQ(size, expected.size());
        EXPECT_EQ(std::string(dst.data(), size), expected);
        EXPECT_EQ(std::string(dst.data() + size, 8), "########");
    }
}

TEST(Base64Decode, AcceptedTexts) {
    struct Case {
        std::string text;
        std::string bytes;
    };
    const Case cases[] = {
        {"YWJj", "abc"},
        {"YW Jj", "abc"},
        {"YW\r\nJj", "abc"},
        {"\t\v\fYWJj\r\n ", "abc"},
        {"YWI=", "ab"},
        {"YWI= \r\n", "ab"},
        {"YQ==", "a"},
        {"YQ= =", "a"},
        {"YQ=\r\n=\n", "a"},
        {"", ""},
        {" \n", ""},
        {"YWJjZA==", "abcd"},
        {"//4AAQ==", std::string("\xff\xfe\x00\x01", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Decode(c.text, 16), c.bytes);
    }
}

TEST(Base64Decode, RefusedTexts) {
    const char* const cases[] = {
        "YWJ",      // unfinished group
        "Y",        //
        "Y===",     // pad in the second position
        "=",        // pad in the first position
        "YWJj=",    //
        "YR==",     // spare bits not zero
        "YWJ=",     // spare bits not zero after one pad
        "YQ==x",    // text after the padding
        "YQ== x",   //
        "YWI==",    // a second pad after a group of three
        "YWI=YWJj", //
        "YQ=x",     // second pad missing
        "YQ=",      //
        "YQ*=",     // outside the alphabet
        "YW-j",     //
        "YW\x80j",  // high bytes are neither letters nor white space
        "YW\xa0j",  //
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Decode(text, 16), std::nullopt);
    }
}

TEST(Base64Decode, OutputSpace) {
    struct Case {
        const char* text;
        uint32_t dstSize;
        int result;
    };
    const Case cases[] = {
        {"YWJj", 3, 3}, {"YWJj", 2, -1},
        {"YQ==", 2, 1}, {"YQ==", 1, -1},  // the spare bits need the byte after the data
        {"YWI=", 3, 2}, {"YWI=", 2, -1},
        {"YWJjZA==", 5, 4}, {"YWJjZA==", 4, -1},
        {"", 0, 0}, {"Y", 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " into " + std::to_string(c.dstSize));
        const std::optional<std::string> got = Decode(c.text, c.dstSize);
        EXPECT_EQ(got ? static_cast<int>(got->size()) : -1, c.result);
    }
}

// Longer texts, where whole groups are decoded four characters at a time: a break, a bad
// character or the end of the output space at any position must give what one character at a
// time gives.
TEST(Base64Decode, EveryPositionOfLongerTexts) {
    std::mt19937 random(17);
    for (uint32_t n = 1; n <= 14; ++n) {
        std::string bytes(n, '\0');
        for (char& b : bytes) b = static_cast<char>(random());
        std::string text(Base64EncodedLength(n) + 1, '\0');
        text.resize(static_cast<size_t>(Base64Encode(Bytes(bytes), n, text.data(), static_cast<uint32_t>(text.size()))));
        const uint32_t needed = n % 3 ? n + 1 : n;  // a padded end stores its spare bits too
        for (uint32_t size = 0; size <= needed + 1; ++size) {
            SCOPED_TRACE(text + " into " + std::to_string(size));
            EXPECT_EQ(Decode(text, size), size >= needed ? std::optional(bytes) : std::nullopt);
        }
        for (size_t at = 0; at <= text.size(); ++at) {
            SCOPED_TRACE(text + " cut at " + std::to_string(at));
            EXPECT_EQ(Decode(text.substr(0, at) + "\r\n" + text.substr(at), needed), bytes);
            EXPECT_EQ(Decode(text.substr(0, at) + "*" + text.substr(at), needed), std::nullopt);
        }
    }
}

TEST(Base64DecodeToken, OnlyTheFirstTokenCounts) {
    struct Case {
        std::string text;
        std::optional<std::string> bytes;
    };
    const Case cases[] = {
        {"  YWJj comment", "abc"},
        {"YWJj\tmore text", "abc"},
        {"\t YWJj", "abc"},
        {"YW\r\nJj rest", "abc"},  // CR and LF stay inside the token
        {"YQ== trailing", "a"},
        {"YW Jj", std::nullopt},   // the space cuts the token to YW
        {"YQ= =", std::nullopt},
        {"", ""},
        {"   ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Decode(c.text, 16, true), c.bytes);
    }
}

}  // namespace
