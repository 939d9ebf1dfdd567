// The CSshBuffer readers under a byte-driven sequence of calls, against a shadow copy of the
// unread bytes: every read must give what the shadow says, and none may reach past the end.
#include "encoding/openssl_owners.h"

#include <openssl/bn.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "encoding/openssl_owners.h"
#include "encoding/ssh_buffer.h"
#include "fuzz/support/fuzz_support.h"

using namespace hvnfuzz;

namespace {

// Replays the input as up to 63 operations on a CSshBuffer and on a vector that models its unread
// bytes. Input supplies each operation code and its operands; a reading case calls the buffer,
// works out the expected result from the shadow, then cuts the same bytes off the shadow.
// CheckShadow compares the two after each operation, so a wrong amount consumed shows up at once,
// even when the returned value was right. The BIGNUM is kept across operations, so that PutBignum
// can write back a number read earlier.
struct Input {
    const uint8_t* p;
    size_t n;
    bool Empty() const { return n == 0; }
    uint8_t Byte() {
        if (!n) return 0;
        --n;
        return *p++;
    }
    uint32_t Word() { return uint32_t{Byte()} << 8 | Byte(); }
};

// Big-endian. The caller makes sure that four bytes are there from at on, as nothing is checked
// here.
uint32_t Be32(const std::vector<uint8_t>& s, size_t at) {
    return uint32_t{s[at]} << 24 | uint32_t{s[at + 1]} << 16 | uint32_t{s[at + 2]} << 8 | s[at + 3];
}

void Consumed(std::vector<uint8_t>& shadow, size_t n) { shadow.erase(shadow.begin(), shadow.begin() + n); }

void CheckShadow(const CSshBuffer& b, const std::vector<uint8_t>& shadow) {
    Check(b.Length() == shadow.size(), "buffer length differs from the shadow");
    Check(b.ReadPosition() <= b.WritePosition() && b.WritePosition() <= b.Capacity(), "positions out of order");
    Check(shadow.empty() || std::memcmp(b.Ptr(), shadow.data(), shadow.size()) == 0, "buffer bytes differ");
}

// An SSH string at the front of the shadow: its body length, or -1 when there is none.
long ShadowString(const std::vector<uint8_t>& s) {
    if (s.size() < 4) return -1;
    const uint32_t n = Be32(s, 0);
    // The size test above keeps s.size() - 4 from wrapping. A length of 5 with 2 bytes behind it
    // gives -1.
    if (n > CSshBuffer::kMaxStringLength || n > s.size() - 4) return -1;
    return n;
}

void CheckNumber(const BIGNUM* bn, const uint8_t* bytes, size_t n) {
    // BN_bin2bn reads unsigned big-endian, so leading zeros make no difference and n = 0 gives
    // zero.
    hvn::BignumPtr expected(BN_bin2bn(bytes, static_cast<int>(n), nullptr));
    Check(expected && BN_cmp(bn, expected.get()) == 0, "number differs from its bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    CSshBuffer b;
    std::vector<uint8_t> shadow;
    hvn::BignumPtr bn(BN_new());
    Check(bn != nullptr, "BN_new");
    int steps = 0;
    while (!in.Empty() && ++steps < 64) {
        const uint8_t op = in.Byte();
        switch (op % 12) {
            case 0: {  // Append a run of the input
                const uint32_t n = std::min<uint32_t>(in.Word() % 1024, static_cast<uint32_t>(in.n));
                Check(b.Append(in.p, n), "Append");
                shadow.insert(shadow.end(), in.p, in.p + n);
                in.p += n;
                in.n -= n;
                break;
            }
            case 1: {
                const long n = ShadowString(shadow);
                // A starting value that a failed GetString must leave alone.
                uint32_t length = 0xFFFFFFFF;
                SshStringPtr s(b.GetString(&length));
                Check((s != nullptr) == (n >= 0), "GetString found what the shadow does not");
                if (s) {
                    Check(length == static_cast<uint32_t>(n) && s.get()[n] == 0 &&
                              std::memcmp(s.get(), shadow.data() + 4, n) == 0,
                          "GetString bytes");
                    Consumed(shadow, 4 + n);
                } else {
                    Check(length == 0xFFFFFFFF, "GetString wrote its length on failure");
                    // A refused string still costs its length field: 00 00 00 09 41 leaves 41.
                    // With fewer than 4 bytes nothing is taken.
                    if (shadow.size() >= 4) Consumed(shadow, 4);
                }
                break;
            }
            case 2: {
                const long n = ShadowString(shadow);
                // An empty string and a failure both give 0, so n from the shadow, not got, tells
                // them apart.
                const uint32_t got = b.GetBignum(bn.get());
                if (n >= 0) {
                    Check(got == static_cast<uint32_t>(n), "GetBignum length");
                    CheckNumber(bn.get(), shadow.data() + 4, n);
                    Consumed(shadow, 4 + n);
                } else {
                    Check(got == 0, "GetBignum succeeded without a string");
                    if (shadow.size() >= 4) Consumed(shadow, 4);
                }
                break;
            }
            case 3: {
                const uint32_t got = b.GetBignumBits16(bn.get());
                if (shadow.size() < 2) {
                    Check(got == 0, "GetBignumBits16 without its bit count");
                    break;
                }
                // The count is in bits and rounds up to bytes: 17 bits take 3 bytes, and the call
                // returns 5, the count field included.
                const uint32_t k = ((uint32_t{shadow[0]} << 8 | shadow[1]) + 7) / 8;
                if (k <= shadow.size() - 2) {
                    Check(got == k + 2, "GetBignumBits16 length");
                    CheckNumber(bn.get(), shadow.data() + 2, k);
                    Consumed(shadow, 2 + k);
                } else {
                    Check(got == 0, "GetBignumBits16 past the end");
                    // The bit count is gone even though the number was refused; with under 2
                    // bytes, the case above, nothing is taken.
                    Consumed(shadow, 2);
                }
                break;
            }
            case 4: {
                const uint32_t got = b.GetBignumBits32(bn.get());
                if (shadow.size() < 4) {
                    Check(got == 0, "GetBignumBits32 without its bit count");
                    break;
                }
                const uint32_t bits = Be32(shadow, 0);
                // 64 bits wide because a count such as 0xFFFFFFFF plus 7 would wrap to 6 in 32
                // bits.
                const uint64_t k = (uint64_t{bits} + 7) / 8;
                // Counts up to 4 and from 0x80000000 on are refused however many bytes follow: 4
                // bits fail, while 5 bits take 1 byte and return 5.
                if (bits > 4 && bits < 0x80000000u && k <= shadow.size() - 4) {
                    Check(got == k + 4, "GetBignumBits32 length");
                    CheckNumber(bn.get(), shadow.data() + 4, k);
                    Consumed(shadow, 4 + k);
                } else {
                    Check(got == 0, "GetBignumBits32 accepted a bad count");
                    Consumed(shadow, 4);
                }
                break;
            }
            case 5: {
                const auto lf = std::find(shadow.begin(), shadow.end(), '\n');
                char* line = b.GetLine();
                Check((line != nullptr) == (lf != shadow.end()), "GetLine found what the shadow does not");
                if (!line) break;
                size_t n = lf - shadow.begin();
                // Only one CR before the LF is dropped: a, b, CR, LF gives n = 3 and kept = 2, and
                // 4 bytes are consumed.
                const size_t kept = n > 0 && shadow[n - 1] == '\r' ? n - 1 : n;
                Check(std::memcmp(line, shadow.data(), kept) == 0 && line[kept] == 0, "GetLine text");
                Consumed(shadow, n + 1);
                break;
            }
            case 6: {
                const uint32_t got = b.GetUInt32();
                if (shadow.size() >= 4) {
                    Check(got == Be32(shadow, 0), "GetUInt32 value");
                    Consumed(shadow, 4);
                } else {
                    // 0 is also a possible value; CheckShadow then shows that the short bytes
                    // stayed unread.
                    Check(got == 0, "GetUInt32 past the end");
                }
                break;
            }
            case 7: {
                const uint32_t n = in.Word();
                b.Consume(n);
                // All or nothing: a count beyond the length leaves the buffer as it was, not
                // emptied.
                if (n <= shadow.size()) Consumed(shadow, n);
                break;
            }
            case 8: {
                const uint32_t n = in.Word();
                b.ConsumeEnd(n);
                // The same rule holds at the back end.
                if (n <= shadow.size()) shadow.resize(shadow.size() - n);
                break;
            }
            case 9: {
                const uint8_t got = b.GetByte();
                Check(got == (shadow.empty() ? 0 : shadow[0]), "GetByte value");
                if (!shadow.empty()) Consumed(shadow, 1);
                break;
            }
            case 10: {  // Write back the last number, as the writers do
                const size_t before = shadow.size();
                Check(b.PutBignum(bn.get()), "PutBignum");
                // The encoding is not modelled: the new bytes are copied from the buffer into the
                // shadow, then checked to form exactly one SSH string. Ptr is read after the
                // write, so storage that moved does no harm.
                const auto* at = b.Ptr() + before;
                shadow.insert(shadow.end(), at, at + (b.Length() - before));
                const long n = ShadowString(std::vector<uint8_t>(at, at + (b.Length() - before)));
                Check(n >= 0 && n + 4 == static_cast<long>(b.Length() - before), "PutBignum string");
                break;
            }
            default:
                b.Clear();
                shadow.clear();
                break;
        }
        // A break in a case leaves only the switch, so the early ones come through here as well.
        CheckShadow(b, shadow);
    }
    return 0;
}
