// Random and truncated input to every reader of the buffer and to the decoders: nothing may be
// read or written outside the data (the sanitizer build checks that), and the results must stay
// within what the input allows.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "encoding/base64.h"
#include "encoding/ssh_buffer.h"

namespace {

// Mostly small length words, so that the readers also get past their checks.
std::string RandomWireData(std::mt19937& rng) {
    std::string data;
    // Up to six items are strung together; with none the data is empty, which the readers must
    // survive too.
    const int items = std::uniform_int_distribution<int>(0, 6)(rng);
    for (int i = 0; i < items; ++i) {
        switch (rng() % 4) {
            case 0: {
                // A complete SSH string of 0 to 23 bytes, with a length word that matches its body
                // until the final cut.
                const uint32_t n = rng() % 24;
                data += std::string{0, 0, static_cast<char>(n >> 8), static_cast<char>(n)};
                for (uint32_t k = 0; k < n; ++k) data += static_cast<char>(rng());
                break;
            }
            case 1:
                // Read as a 16-bit count of bits this asks for at most 10 bytes, since 79 bits
                // round up to 10, so the data behind it often suffices.
                data += std::string{0, static_cast<char>(rng() % 80)};
                break;
            case 2:
                data += rng() % 3 ? '\n' : '\r';
                break;
            default:
                for (uint32_t k = rng() % 9; k > 0; --k) data += static_cast<char>(rng());
                break;
        }
    }
    // The cut may fall anywhere, also inside a length word, or remove nothing.
    data.resize(std::uniform_int_distribution<size_t>(0, data.size())(rng));  // truncated
    return data;
}

// The write position stays strictly below the capacity, which leaves room for the zero byte behind
// the content.
void CheckInvariants(const CSshBuffer& buf) {
    ASSERT_LE(buf.ReadPosition(), buf.WritePosition());
    ASSERT_LT(buf.WritePosition(), buf.Capacity());
}

TEST(EncodingRobustness, BufferReadersOnRandomData) {
    // A fixed seed makes a failing run repeatable with the same standard library.
    std::mt19937 rng(20240607);
    hvn::BignumPtr bn(BN_new());
    ASSERT_NE(bn, nullptr);
    for (int iteration = 0; iteration < 3000; ++iteration) {
        const std::string data = RandomWireData(rng);
        CSshBuffer buf;
        ASSERT_TRUE(buf.Append(data.data(), static_cast<uint32_t>(data.size())));
        // The operations share one buffer, so a reader often starts in the middle of a field that
        // an earlier one left behind.
        for (int op = 0; op < 12; ++op) {
            const uint32_t before = buf.Length();
            uint32_t consumed = 0;
            switch (rng() % 11) {
                case 0: {
                    uint32_t length = 0;
                    SshStringPtr s(buf.GetString(&length));
                    // Checked on success only, as a refused string may still have used up its
                    // length word.
                    if (s) { ASSERT_EQ(before - buf.Length(), 4 + length); }
                    break;
                }
                case 1:
                    consumed = buf.GetBignum(bn.get());
                    // GetBignum returns the size of the magnitude without its length word, hence
                    // the 4. The two bit-count readers below include their count in the result.
                    if (consumed) { ASSERT_EQ(before - buf.Length(), 4 + consumed); }
                    break;
                case 2:
                    consumed = buf.GetBignumBits16(bn.get());
                    if (consumed) { ASSERT_EQ(before - buf.Length(), consumed); }
                    break;
                case 3:
                    consumed = buf.GetBignumBits32(rng() % 2 ? bn.get() : nullptr);
                    if (consumed) { ASSERT_EQ(before - buf.Length(), consumed); }
                    break;
                case 4:
                    // The newline is consumed but is not part of the line, so the text is shorter
                    // than what was there: "ab\n" gives 2 of 3.
                    if (const char* line = buf.GetLine()) { ASSERT_LT(std::strlen(line), before); }
                    break;
                case 5: {
                    // Sized exactly to the request, so that a write past it is caught by the
                    // sanitizer.
                    std::vector<uint8_t> dst(rng() % 16);
                    buf.GetBytes(dst.data(), static_cast<uint32_t>(dst.size()));
                    break;
                }
                case 6:
                    buf.GetByte();
                    break;
                case 7:
                    buf.GetUInt32();
                    break;
                case 8:
                    buf.Consume(rng() % 8);
                    break;
                case 9:
                    buf.ConsumeEnd(rng() % 8);
                    break;
                default:
                    // Refills the buffer between reads and provides line ends for GetLine.
                    ASSERT_TRUE(buf.AppendCString("x\n"));
                    break;
            }
            CheckInvariants(buf);
        }
    }
}

std::string RandomBase64Text(std::mt19937& rng) {
    // Characters from the whole range of the alphabet, padding, white space and bytes that are not
    // Base64. 0x80 is negative where char is signed, which a table lookup must cope with.
    static const char pieces[] = "ABCXYZabcxyz0189+/====  \t\r\n\v\f*-\x80";
    std::string text;
    // The terminating zero of the array is left out of the choice, so no text ends early when
    // passed as a C string.
    for (int k = static_cast<int>(rng() % 24); k > 0; --k) text += pieces[rng() % (sizeof pieces - 1)];
    return text;
}

std::string WithoutWhiteSpace(const std::string& text) {
    std::string out;
    for (char c : text) {
        // Drops the space and 0x09 to 0x0D, that is tab, line feed, vertical tab, form feed and
        // carriage return.
        if (c != ' ' && (c < 0x09 || c > 0x0D)) out += c;
    }
    return out;
}

TEST(EncodingRobustness, DecodersOnRandomText) {
    std::mt19937 rng(77);
    int accepted = 0;
    for (int iteration = 0; iteration < 5000; ++iteration) {
        const std::string text = RandomBase64Text(rng);
        const uint32_t dstSize = rng() % 20;
        std::vector<uint8_t> dst(dstSize);  // exactly the size the decoder is told
        const bool token = rng() % 2;
        const int n = token ? Base64DecodeToken(text.c_str(), dst.data(), dstSize) : Base64Decode(text.c_str(), dst.data(), dstSize);
        // -1 means refused; otherwise n is the number of bytes written, which may be 0.
        ASSERT_GE(n, -1);
        ASSERT_LE(n, static_cast<int>(dstSize));
        // The token decoder is checked for its range only; the comparison below applies to
        // Base64Decode.
        if (n < 0 || token) continue;
        // The decoder is strict: whatever it accepts is the canonical encoding of its result.
        ++accepted;
        // One more than the encoded length for the terminating zero, because the result is read as
        // a C string.
        std::vector<char> again(Base64EncodedLength(static_cast<uint32_t>(n)) + 1);
        ASSERT_GE(Base64Encode(dst.data(), static_cast<uint32_t>(n), again.data(), static_cast<uint32_t>(again.size())), 0);
        ASSERT_EQ(std::string(again.data()), WithoutWhiteSpace(text)) << text;
    }
    // Without this floor a decoder that refuses everything would pass.
    EXPECT_GT(accepted, 50) << "the generator should also produce valid texts";
}

}  // namespace
