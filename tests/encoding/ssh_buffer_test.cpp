/*
 * Pins down the exact behaviour of the SSH buffer: how its storage grows, what each writer emits,
 * what each reader takes and leaves, and that storage is wiped before release. Most tests fill a
 * fresh buffer with literal bytes, make a call, and compare the unread content or the positions
 * with values worked out by hand. Content between the read and write positions is what counts;
 * consumed bytes stay in the storage until the buffer restarts, compacts or clears. The capacity
 * figures follow one rule: old capacity plus request plus 32768. Readers report failure by zero or
 * null, so the remaining length is checked next to the result.
 */
#include "encoding/ssh_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Space-separated lower-case pairs, so that a mismatch prints as readable bytes. No bytes give an
// empty string.
std::string Hex(const uint8_t* p, uint32_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (uint32_t i = 0; i < n; ++i) {
        if (i) s += ' ';
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// Shows the unread part only and consumes nothing.
std::string Content(const CSshBuffer& buf) { return Hex(buf.Ptr(), buf.Length()); }

// Passes the size explicitly, so zero bytes in the text are appended like the others.
void Fill(CSshBuffer& buf, const std::string& bytes) {
    ASSERT_TRUE(buf.Append(bytes.data(), static_cast<uint32_t>(bytes.size())));
}

TEST(SshBufferGrowth, NewBufferIsEmptyWithInitialCapacity) {
    CSshBuffer buf;
    EXPECT_TRUE(buf.Ok());
    EXPECT_EQ(buf.Length(), 0u);
    EXPECT_EQ(buf.Capacity(), 4096u);
}

TEST(SshBufferGrowth, AppendReservesOneByteMoreThanItKeeps) {
    struct Case {
        uint32_t n;
        uint32_t capacity;
    };
    // Append asks for n + 1 bytes, and the end of that request must stay below the capacity. 4094
    // asks for 4095 and fits in 4096; 4095 asks for 4096 and grows the buffer to 4096 + 4096 +
    // 32768 = 40960.
    for (const Case c : {Case{4094, 4096}, Case{4095, 40960}, Case{0, 4096}}) {
        SCOPED_TRACE(c.n);
        CSshBuffer buf;
        std::vector<uint8_t> bytes(c.n, 0xAB);
        ASSERT_TRUE(buf.Append(bytes.data(), c.n));
        EXPECT_EQ(buf.Capacity(), c.capacity);
        EXPECT_EQ(buf.Length(), c.n);
        EXPECT_EQ(buf.Ptr()[c.n], 0) << "zero byte behind the content";
        EXPECT_TRUE(c.n == 0 || std::memcmp(buf.Ptr(), bytes.data(), c.n) == 0);
    }
}

TEST(SshBufferGrowth, GrowthKeepsContentAndAddsRequestPlusSlack) {
    CSshBuffer buf;
    Fill(buf, "head");
    std::vector<uint8_t> big(50000);
    // A varying pattern, so that a block copied to the wrong offset does not compare equal.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
    ASSERT_TRUE(buf.Append(big.data(), static_cast<uint32_t>(big.size())));
    // The 50001 is the data plus the zero byte behind it.
    EXPECT_EQ(buf.Capacity(), 4096u + 50001u + 32768u);
    ASSERT_EQ(buf.Length(), 50004u);
    EXPECT_EQ(std::memcmp(buf.Ptr(), "head", 4), 0);
    EXPECT_EQ(std::memcmp(buf.Ptr() + 4, big.data(), big.size()), 0);
}

TEST(SshBufferGrowth, ReserveGrowsOnceByTheSameRule) {
    CSshBuffer buf;
    Fill(buf, "head");
    ASSERT_TRUE(buf.Reserve(100000));
    EXPECT_EQ(buf.Capacity(), 4096u + 100000u + 32768u);
    EXPECT_EQ(buf.Length(), 4u);
    EXPECT_GE(buf.Room(), 100000u);
    // An unchanged address shows that none of the appends moved the content. They add 100000 bytes
    // in all, just what was reserved.
    const uint8_t* storage = buf.Ptr();
    std::vector<uint8_t> piece(1000, 0x5a);
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(buf.Append(piece.data(), static_cast<uint32_t>(piece.size())));
    EXPECT_EQ(buf.Ptr(), storage) << "grew again within the reservation";
    EXPECT_EQ(std::memcmp(buf.Ptr(), "head", 4), 0);
}

TEST(SshBufferGrowth, CompactsBeforeGrowingWhenMostIsConsumed) {
    CSshBuffer buf;
    uint8_t* space = nullptr;
    ASSERT_TRUE(buf.AppendSpace(4000, &space));
    for (uint32_t i = 0; i < 4000; ++i) space[i] = static_cast<uint8_t>(i % 251);
    // 3000 of 4096 bytes are now consumed, more than half. The next 200 would end at 4200, beyond
    // the capacity, so the 1000 unread bytes move to the front and the end lands at 1200.
    buf.Consume(3000);
    ASSERT_EQ(buf.ReadPosition(), 3000u);
    // space has to be fetched again, because compaction moves the content and the earlier pointer
    // no longer matches it.
    ASSERT_TRUE(buf.AppendSpace(200, &space));
    EXPECT_EQ(buf.Capacity(), 4096u);
    EXPECT_EQ(buf.ReadPosition(), 0u);
    EXPECT_EQ(buf.WritePosition(), 1200u);
    EXPECT_EQ(space, buf.Ptr() + 1000);
    // The first unread byte was at index 3000, so it holds 3000 % 251 = 239.
    for (uint32_t i = 0; i < 1000; ++i) ASSERT_EQ(buf.Ptr()[i], (3000 + i) % 251) << i;
}

TEST(SshBufferGrowth, GrowsWhenLessThanHalfIsConsumed) {
    CSshBuffer buf;
    ASSERT_TRUE(buf.AppendSpace(4000, nullptr));
    buf.Consume(2048);  // exactly half: not more than half, so no compaction
    ASSERT_TRUE(buf.AppendSpace(200, nullptr));
    EXPECT_EQ(buf.Capacity(), 4096u + 200u + 32768u);
    // Growth alone leaves the positions as they are, consumed part included.
    EXPECT_EQ(buf.ReadPosition(), 2048u);
    EXPECT_EQ(buf.WritePosition(), 4200u);
}

TEST(SshBufferGrowth, RestartsAtZeroOnceEverythingIsConsumed) {
    CSshBuffer buf;
    Fill(buf, std::string(100, 'x'));
    buf.Consume(100);
    // Nothing is unread at this point, so the positions can go back to zero without moving any
    // data.
    Fill(buf, "abcde");
    EXPECT_EQ(buf.ReadPosition(), 0u);
    EXPECT_EQ(buf.WritePosition(), 5u);
    EXPECT_EQ(Content(buf), "61 62 63 64 65");
}

TEST(SshBufferGrowth, HugeRequestsFailWithoutWrapping) {
    const uint8_t byte = 1;
    // Each of these would wrap a 32-bit size computation; none may reserve anything.
    const uint32_t sizes[] = {UINT32_MAX, UINT32_MAX - 1, UINT32_MAX - 4096 - 32768 + 1};
    for (uint32_t n : sizes) {
        SCOPED_TRACE(n);
        CSshBuffer space;
        Fill(space, "keep");
        uint8_t* out = nullptr;
        EXPECT_FALSE(space.AppendSpace(n, &out));
        EXPECT_EQ(out, nullptr);
        EXPECT_FALSE(space.Ok());
        EXPECT_EQ(Content(space), "6b 65 65 70");
        // The failure sticks: even a single byte that would fit is refused, so a caller may do
        // several writes and check Ok once at the end.
        EXPECT_FALSE(space.Append(&byte, 1)) << "a failed buffer refuses later writes";
        EXPECT_EQ(space.Length(), 4u);
    }
    CSshBuffer append;
    // Only one byte exists behind the pointer, so the size has to be refused before anything is
    // read from it. Adding one for the zero byte would wrap this size to 0.
    EXPECT_FALSE(append.Append(&byte, UINT32_MAX));
    EXPECT_FALSE(append.Ok());
    CSshBuffer string;
    // Length word and body have to be reserved together; otherwise the four length bytes would
    // already be written when the body fails.
    EXPECT_FALSE(string.PutString(&byte, UINT32_MAX));
    EXPECT_EQ(string.Length(), 0u) << "no length word without its body";
}

TEST(SshBufferWrite, IntegersAndStrings) {
    CSshBuffer buf;
    ASSERT_TRUE(buf.PutUInt32(0x01020304));
    EXPECT_EQ(Content(buf), "01 02 03 04");
    buf.Clear();
    ASSERT_TRUE(buf.PutCString("ssh-rsa"));
    EXPECT_EQ(Content(buf), "00 00 00 07 73 73 68 2d 72 73 61");
    EXPECT_EQ(buf.Ptr()[buf.Length()], 0);
    buf.Clear();
    // An empty string is still a field of four zero bytes, whereas AppendCString writes its text
    // with no length at all.
    ASSERT_TRUE(buf.PutString("", 0));
    ASSERT_TRUE(buf.AppendCString("ab"));
    ASSERT_TRUE(buf.PutUInt32(0xFFFFFFFE));
    EXPECT_EQ(Content(buf), "00 00 00 00 61 62 ff ff ff fe");
}

TEST(SshBufferWrite, PutBignumWritesMpints) {
    struct Case {
        const char* hex;
        const char* bytes;
    };
    // Negative numbers are written in two's complement. -0x1234 is 0x10000 - 0x1234 = 0xedcc,
    // whose top bit already marks it negative. -0xdeadbeef gives 21 52 41 11 with the top bit
    // clear, so ff goes in front.
    const Case cases[] = {
        {"0", "00 00 00 00"},
        {"9a378f9b2e332a7", "00 00 00 08 09 a3 78 f9 b2 e3 32 a7"},
        {"80", "00 00 00 02 00 80"},
        {"7f", "00 00 00 01 7f"},
        {"-1234", "00 00 00 02 ed cc"},
        {"-deadbeef", "00 00 00 05 ff 21 52 41 11"},
        {"-80", "00 00 00 02 ff 80"},
        {"-100", "00 00 00 02 ff 00"},  // carry runs through a zero byte
        {"-1", "00 00 00 01 ff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        // Must be null, so that BN_hex2bn allocates a number, which bn then owns.
        BIGNUM* raw = nullptr;
        ASSERT_GT(BN_hex2bn(&raw, c.hex), 0);
        hvn::BignumPtr bn(raw);
        CSshBuffer buf;
        ASSERT_TRUE(buf.PutBignum(bn.get()));
        EXPECT_EQ(Content(buf), c.bytes);
    }
}

TEST(SshBufferRead, ShortReadsLeaveEverythingInPlace) {
    CSshBuffer buf;
    Fill(buf, "abc");
    uint8_t dst[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    // Four bytes are asked for and three are there: nothing is copied, not even the three, and
    // nothing is consumed.
    buf.GetBytes(dst, 4);
    EXPECT_EQ(dst[0], 9);
    buf.Consume(4);
    buf.ConsumeEnd(4);
    // Zero is also a valid value, so only the unchanged length tells a short read from a real
    // zero. GetByte on an empty buffer is ambiguous in the same way.
    EXPECT_EQ(buf.GetUInt32(), 0u);
    EXPECT_EQ(Content(buf), "61 62 63");

    buf.GetBytes(dst, 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(dst), 2), "ab");
    EXPECT_EQ(buf.GetByte(), 'c');
    EXPECT_EQ(buf.GetByte(), 0);
    EXPECT_EQ(buf.Length(), 0u);

    Fill(buf, "wxyz");
    // ConsumeEnd drops the z from the tail and Consume the w from the front, leaving xy.
    buf.ConsumeEnd(1);
    buf.Consume(1);
    EXPECT_EQ(Content(buf), "78 79");
    EXPECT_EQ(buf.GetUInt32(), 0u);
    EXPECT_EQ(buf.Length(), 2u);
}

TEST(SshBufferRead, GetUInt32IsBigEndian) {
    CSshBuffer buf;
    // Bytes of 0x80 and above would spoil the result if they were sign-extended while being
    // combined.
    Fill(buf, std::string("\x80\x01\x02\xff", 4));
    EXPECT_EQ(buf.GetUInt32(), 0x800102FFu);
    EXPECT_EQ(buf.Length(), 0u);
}

// Builds length words independently of PutUInt32, so the reader tests do not depend on the writer.
std::string Uint32Bytes(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

TEST(SshBufferRead, GetStringLimitsAndShortData) {
    struct Case {
        uint32_t declared;
        uint32_t present;
        bool ok;
    };
    // The limit is 262144 bytes, 256 KiB, and is inclusive. In the row with 14, the 9 body bytes
    // and the 4 of the tail make 13 after the length word, one too few.
    const Case cases[] = {
        {0, 0, true},
        {5, 5, true},
        {262144, 262144, true},
        {262145, 262145, false},  // over the limit although the data is there
        {14, 9, false},           // declared one byte beyond the data and the tail
        {0xFFFFFFFF, 16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declared);
        CSshBuffer buf;
        std::string body(c.present, '\0');
        for (uint32_t i = 0; i < c.present; ++i) body[i] = static_cast<char>('a' + i % 26);
        Fill(buf, Uint32Bytes(c.declared) + body + "tail");
        // An arbitrary starting value that shows whether GetString wrote to it.
        uint32_t length = 12345;
        SshStringPtr s(buf.GetString(&length));
        if (c.ok) {
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(length, c.declared);
            EXPECT_EQ(std::memcmp(s.get(), body.data(), c.declared), 0);
            // The returned copy ends in a zero byte that the length does not count.
            EXPECT_EQ(s.get()[c.declared], 0);
            EXPECT_EQ(buf.Length(), 4u) << "only the tail is left";
        } else {
            EXPECT_EQ(s, nullptr);
            EXPECT_EQ(length, 12345u) << "length written only on success";
            // After a refusal the read position is behind the length word, so the same string
            // cannot be tried again from there.
            EXPECT_EQ(buf.Length(), c.present + 4u) << "only the length word is consumed";
        }
    }
}

TEST(SshBufferRead, GetStringWithoutLengthWordIsNoString) {
    // A truncated length word is not an empty string: nothing is returned or consumed.
    CSshBuffer buf;
    Fill(buf, std::string("\0\0\0", 3));
    EXPECT_EQ(SshStringPtr(buf.GetString(nullptr)), nullptr);
    EXPECT_EQ(buf.Length(), 3u);
    hvn::BignumPtr bn(BN_new());
    ASSERT_TRUE(BN_set_word(bn.get(), 7));
    EXPECT_EQ(buf.GetBignum(bn.get()), 0u);
    // A failed read leaves the number as it was.
    EXPECT_TRUE(BN_is_word(bn.get(), 7));
}

TEST(SshBufferRead, GetBignumTakesTheMagnitude) {
    CSshBuffer buf;
    // Three fields: a padded number, one with its top bit set, and a length of 9 with only three
    // bytes behind it.
    Fill(buf, Uint32Bytes(3) + std::string("\x00\x81\x02", 3) + Uint32Bytes(2) + "\xff\x01" + Uint32Bytes(9) + "abc");
    hvn::BignumPtr bn(BN_new());
    // The result is the stored length, so the leading zero byte counts although the value needs
    // only two bytes.
    EXPECT_EQ(buf.GetBignum(bn.get()), 3u);
    EXPECT_TRUE(BN_is_word(bn.get(), 0x8102)) << "a leading zero byte does not change the value";
    EXPECT_EQ(buf.GetBignum(bn.get()), 2u);
    EXPECT_TRUE(BN_is_word(bn.get(), 0xff01)) << "the sign bit is not interpreted";
    EXPECT_FALSE(BN_is_negative(bn.get()));
    EXPECT_EQ(buf.GetBignum(bn.get()), 0u) << "declared length beyond the data";
    EXPECT_TRUE(BN_is_word(bn.get(), 0xff01));
    // The third length word is gone, but its three bytes remain.
    EXPECT_EQ(buf.Length(), 3u);
}

TEST(SshBufferRead, GetBignumBits16) {
    struct Case {
        std::string bytes;
        uint32_t result;
        BN_ULONG value;  // expected value when read, else the value stays 99
        uint32_t left;
    };
    // The count is in bits and rounds up to whole bytes: 9 bits take 2 bytes, and with the two
    // count bytes the result is 4. A count of zero is a valid zero and returns 2. When the data
    // falls short, a complete count is still consumed.
    const Case cases[] = {
        {std::string("\x00\x00", 2), 2, 0, 0},
        {std::string("\x00\x09\x01\xff", 4), 4, 0x1ff, 0},
        {std::string("\x00\x10\x12\x34\x56", 5), 4, 0x1234, 1},
        {std::string("\x00\x11\x12\x34", 4), 0, 99, 2},  // 17 bits need 3 bytes
        {std::string("\x00", 1), 0, 99, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Hex(reinterpret_cast<const uint8_t*>(c.bytes.data()), static_cast<uint32_t>(c.bytes.size())));
        CSshBuffer buf;
        Fill(buf, c.bytes);
        hvn::BignumPtr bn(BN_new());
        ASSERT_TRUE(BN_set_word(bn.get(), 99));
        EXPECT_EQ(buf.GetBignumBits16(bn.get()), c.result);
        EXPECT_TRUE(BN_is_word(bn.get(), c.value));
        EXPECT_EQ(buf.Length(), c.left);
    }
}

TEST(SshBufferRead, GetBignumBits32) {
    struct Case {
        std::string bytes;
        uint32_t result;
        BN_ULONG value;  // 99: unchanged
        uint32_t left;
    };
    // The result includes the four count bytes, so 16 bits give 4 + 2 = 6. Unlike in the 16-bit
    // form, a count of 0 is refused, and so is 4, while 5 is read. Adding 7 to 0x7FFFFFFF to round
    // it up would leave the signed 32-bit range, so such counts must fail cleanly.
    const Case cases[] = {
        {Uint32Bytes(0) + "\x01", 0, 99, 1},  // count consumed, bn untouched
        {Uint32Bytes(4) + "\x01", 0, 99, 1},
        {Uint32Bytes(5) + "\xff", 5, 0xff, 0},  // bits above the count are kept
        {Uint32Bytes(16) + "\x12\x34" + "z", 6, 0x1234, 1},
        {Uint32Bytes(17) + "\x12\x34", 0, 99, 2},
        {Uint32Bytes(0x80000000u) + "\x01", 0, 99, 1},
        {Uint32Bytes(0x7FFFFFFFu) + "\x01", 0, 99, 1},
        {std::string("\x00\x00\x05", 3), 0, 99, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Hex(reinterpret_cast<const uint8_t*>(c.bytes.data()), static_cast<uint32_t>(c.bytes.size())));
        CSshBuffer buf;
        Fill(buf, c.bytes);
        hvn::BignumPtr bn(BN_new());
        ASSERT_TRUE(BN_set_word(bn.get(), 99));
        EXPECT_EQ(buf.GetBignumBits32(bn.get()), c.result);
        EXPECT_TRUE(BN_is_word(bn.get(), c.value));
        EXPECT_EQ(buf.Length(), c.left);
    }
}

TEST(SshBufferRead, GetBignumBits32WithoutNumberDropsTheMagnitude) {
    CSshBuffer buf;
    Fill(buf, Uint32Bytes(12) + "\x0a\xbc" + "rest");
    // 12 bits take two bytes, so 4 + 2 = 6 bytes are skipped. A null number is a way to step over
    // a field, with the same result as reading it.
    EXPECT_EQ(buf.GetBignumBits32(nullptr), 6u);
    EXPECT_EQ(Content(buf), "72 65 73 74");
}

TEST(SshBufferRead, GetLineSplitsInPlace) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
        std::string rest;
    };
    // One carriage return directly before the newline belongs to the line end; an earlier one
    // stays in the text, so "a\r\r\n" gives "a\r". Text without a newline is not a line yet:
    // GetLine returns null and leaves it in the buffer.
    const Case cases[] = {
        {"abc\r\ndef", {"abc"}, "def"},
        {"\n", {""}, ""},
        {"a\r\r\n", {"a\r"}, ""},
        {"\r\n\nx\ny\r\n", {"", "", "x", "y"}, ""},
        {"no end", {}, "no end"},
        {"", {}, ""},
        {std::string("a\0b\n", 4), {"a"}, ""},  // a zero inside a line ends the text early
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CSshBuffer buf;
        Fill(buf, c.text);
        for (const std::string& expected : c.lines) {
            const char* line = buf.GetLine();
            ASSERT_NE(line, nullptr);
            EXPECT_EQ(std::string(line), expected);
        }
        EXPECT_EQ(buf.GetLine(), nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf.Ptr()), buf.Length()), c.rest);
    }
}

// Sums up all releases seen: allZero starts true and stays false once any block held a non-zero
// byte.
struct ReleaseRecord {
    uint32_t calls = 0;
    uint32_t capacity = 0;
    bool allZero = true;
};
// Global because the hook receives only the storage and its capacity, with no place for a pointer
// to the test's own data.
ReleaseRecord g_release;

void RecordRelease(const uint8_t* storage, uint32_t capacity) {
    ++g_release.calls;
    g_release.capacity = capacity;
    // Scans the whole capacity and not just the content, so consumed and unused bytes are covered
    // as well.
    for (uint32_t i = 0; i < capacity; ++i) g_release.allZero = g_release.allZero && storage[i] == 0;
}

TEST(SshBufferLifetime, GrowthAndDestructionWipeEveryBlockTheyGiveUp) {
    g_release = {};
    // The previous hook is kept and put back at the end, so that other tests do not report into
    // this record.
    const CSshBuffer::ReleaseHook previous = CSshBuffer::SetReleaseHookForTest(RecordRelease);
    {
        CSshBuffer buf;
        // 5000 bytes plus the zero byte exceed the initial 4096, which forces exactly one growth.
        std::vector<uint8_t> secret(5000, 0x5A);
        ASSERT_TRUE(buf.Append(secret.data(), static_cast<uint32_t>(secret.size())));
        EXPECT_EQ(g_release.calls, 1u) << "the 4096-byte block given up by growth";
        buf.Consume(4000);  // consumed bytes are wiped too
        buf.Clear();
    }
    // Comes after the inner block has closed, since the buffer's destructor must still reach the
    // recording hook.
    CSshBuffer::SetReleaseHookForTest(previous);
    // One release from growth and one from destruction; Clear gives up no storage.
    EXPECT_EQ(g_release.calls, 2u);
    // The last block released is the grown one, 41865 bytes.
    EXPECT_EQ(g_release.capacity, 4096u + 5001u + 32768u);
    EXPECT_TRUE(g_release.allZero);
}

}  // namespace
