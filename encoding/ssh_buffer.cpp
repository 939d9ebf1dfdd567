/*
 * Holds unread content between a read and a write position in one malloc'ed block, and encodes and
 * decodes SSH wire fields there. The writing members get their room through AppendSpace, which may
 * slide the content to the front or move it to a larger block, so a pointer into the storage must
 * not be used after a later write. The reading members check Length() before they advance the read
 * position. A failure recorded by Fail() stays for the life of the buffer: Clear() resets the
 * positions, not the flag.
 */
#include "encoding/ssh_buffer.h"

#include <openssl/crypto.h>

#include <atomic>
#include <cstring>

namespace {

// Shared by every buffer in the process; atomic, so a release on another thread sees either the
// old hook or the new one.
std::atomic<CSshBuffer::ReleaseHook> g_releaseHook{nullptr};

// The temporary magnitude of PutBignum may be a private number: wiped on every path.
struct WipedBytes {
    // bytes is null when the allocation fails, so users test it first; the destructor copes, as
    // OPENSSL_clear_free accepts null.
    explicit WipedBytes(size_t size) : size(size), bytes(static_cast<uint8_t*>(OPENSSL_malloc(size))) {}
    ~WipedBytes() { OPENSSL_clear_free(bytes, size); }
    WipedBytes(const WipedBytes&) = delete;
    WipedBytes& operator=(const WipedBytes&) = delete;
    size_t size;
    uint8_t* bytes;
};

}  // namespace

CSshBuffer::CSshBuffer()
    : m_capacity(0), m_storage(static_cast<uint8_t*>(std::malloc(kInitialCapacity))), m_read(0), m_write(0) {
    if (m_storage) m_capacity = kInitialCapacity;
}

CSshBuffer::~CSshBuffer() {
    if (m_storage) ReleaseStorage(m_storage, m_capacity);
}

void CSshBuffer::ReleaseStorage(uint8_t* storage, uint32_t capacity) {
    // Covers the capacity and not just the content, because Consume, Clear and compaction leave
    // old bytes outside the two positions.
    OPENSSL_cleanse(storage, capacity);
    if (ReleaseHook hook = g_releaseHook.load()) hook(storage, capacity);
    std::free(storage);
}

CSshBuffer::ReleaseHook CSshBuffer::SetReleaseHookForTest(ReleaseHook hook) {
    return g_releaseHook.exchange(hook);
}

bool CSshBuffer::Fail() {
    m_failed = true;
    return false;
}

// Claims n unfilled bytes behind the content. The test with >= keeps one byte spare. With capacity
// 4096, write 4000 and n 200, a read position of 3000 slides the 1000 unread bytes to the front; a
// read position of 1000 grows the block to 4096 + 200 + 32768 = 37064.
bool CSshBuffer::AppendSpace(uint32_t n, uint8_t** out) {
    if (!Ok()) return false;
    if (m_read == m_write) m_read = m_write = 0;
    // 64-bit arithmetic: a request near 2^32 must fail, not wrap into a small reservation.
    while (uint64_t{m_write} + n >= m_capacity) {
        if (m_read > m_capacity / 2) {
            std::memmove(m_storage, m_storage + m_read, m_write - m_read);
            m_write -= m_read;
            m_read = 0;
            continue;
        }
        const uint64_t grown = uint64_t{m_capacity} + n + kGrowthSlack;
        if (grown > UINT32_MAX) return Fail();
        // A fresh block instead of realloc, so the old one can be wiped: it may hold key bytes.
        auto* storage = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(grown)));
        // The old block is still in place here, so content written earlier stays readable after
        // the failure.
        if (!storage) return Fail();
        // Copied from the start of the block, consumed bytes included, so both positions stay
        // right without adjustment.
        std::memcpy(storage, m_storage, m_write);
        ReleaseStorage(m_storage, m_capacity);
        m_storage = storage;
        m_capacity = static_cast<uint32_t>(grown);
    }
    if (out) *out = m_storage + m_write;
    m_write += n;
    return true;
}

// Claims the space and gives it back: the capacity gained stays, the content does not change.
bool CSshBuffer::Reserve(uint32_t n) {
    if (!AppendSpace(n, nullptr)) return false;
    m_write -= n;
    return true;
}

// Writes a zero behind the data and steps back over it, so the content ends in a terminator that
// Length() does not count. The source must lie outside this buffer, since growth frees the old
// block before the copy.
bool CSshBuffer::Append(const void* bytes, uint32_t n) {
    // n + 1 would wrap to 0 here.
    if (n == UINT32_MAX) return Fail();
    uint8_t* at = nullptr;
    if (!AppendSpace(n + 1, &at)) return false;
    if (n) std::memcpy(at, bytes, n);
    at[n] = 0;
    --m_write;
    return true;
}

bool CSshBuffer::AppendCString(const char* s) {
    const size_t n = std::strlen(s);
    if (n >= UINT32_MAX) return Fail();
    return Append(s, static_cast<uint32_t>(n));
}

// Most significant byte first: 258 becomes 00 00 01 02.
bool CSshBuffer::PutUInt32(uint32_t v) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                              static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    return Append(bytes, 4);
}

bool CSshBuffer::PutString(const void* bytes, uint32_t n) {
    if (n == UINT32_MAX) return Fail();
    if (!PutUInt32(n)) return false;
    if (Append(bytes, n)) return true;
    // Growth failed after the length went in: take the length back out (compaction may have
    // moved the content, but the length is still its last four bytes).
    m_write -= 4;
    return false;
}

bool CSshBuffer::PutCString(const char* s) {
    const size_t n = std::strlen(s);
    if (n >= UINT32_MAX) return Fail();
    return PutString(s, static_cast<uint32_t>(n));
}

// Writes an SSH mpint. The magnitude goes behind a spare zero byte, which is sent only when the
// top bit is set: 127 gives length 1 and 7f, 128 gives length 2 and 00 80. A null number returns
// false without marking the buffer failed.
bool CSshBuffer::PutBignum(const BIGNUM* bn) {
    if (!bn) return false;
    const uint32_t m = (static_cast<uint32_t>(BN_num_bits(bn)) + 7) / 8;
    if (m == 0) return PutString(nullptr, 0);
    WipedBytes area(size_t{m} + 1);
    if (!area.bytes) return Fail();
    uint8_t* bytes = area.bytes;
    bytes[0] = 0;
    if (BN_bn2bin(bn, bytes + 1) != static_cast<int>(m)) return false;
    // The pad decision is taken on the magnitude, before any negation.
    const bool pad = (bytes[1] & 0x80) != 0;
    if (BN_is_negative(bn)) {
        // Two's complement from the last byte up; the carry goes on while a byte wraps to zero.
        // For -256 the area 00 01 00 becomes ff ff 00, and ff 00 is sent.
        bool carry = true;
        for (size_t i = m + 1; i-- > 0;) {
            bytes[i] = static_cast<uint8_t>(~bytes[i]);
            if (carry) {
                bytes[i] = static_cast<uint8_t>(bytes[i] + 1);
                carry = bytes[i] == 0;
            }
        }
    }
    return pad ? PutString(bytes, m + 1) : PutString(bytes + 1, m);
}

void CSshBuffer::Clear() { m_read = m_write = 0; }

void CSshBuffer::Consume(uint32_t n) {
    // Too large a request is ignored whole; moving past the write position would make Length()
    // wrap.
    if (n <= Length()) m_read += n;
}

void CSshBuffer::ConsumeEnd(uint32_t n) {
    if (n <= Length()) m_write -= n;
}

// With too little content dst stays unwritten and no status tells, so check Length() first.
void CSshBuffer::GetBytes(void* dst, uint32_t n) {
    if (n > Length()) return;
    if (n) std::memcpy(dst, m_storage + m_read, n);
    m_read += n;
}

uint8_t CSshBuffer::GetByte() {
    if (Length() < 1) return 0;
    return m_storage[m_read++];
}

// A return of 0 means either a zero value or fewer than four bytes left, in which case nothing is
// consumed.
uint32_t CSshBuffer::GetUInt32() {
    if (Length() < 4) return 0;
    const uint8_t* p = m_storage + m_read;
    m_read += 4;
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

const uint8_t* CSshBuffer::TakeStringBody(uint32_t* outLen) {
    // A missing length word is a missing string, not an empty one.
    if (Length() < 4) return nullptr;
    const uint32_t n = GetUInt32();
    // The length word stays consumed on this failure: a length of 5 with 3 bytes behind it returns
    // null and leaves those 3 unread.
    if (n > kMaxStringLength || n > Length()) return nullptr;
    const uint8_t* body = m_storage + m_read;
    m_read += n;
    *outLen = n;
    return body;
}

// outLen is written on success only.
char* CSshBuffer::GetString(uint32_t* outLen) {
    const uint32_t savedRead = m_read;
    uint32_t n = 0;
    const uint8_t* body = TakeStringBody(&n);
    if (!body) return nullptr;
    auto* copy = static_cast<char*>(std::malloc(size_t{n} + 1));
    if (!copy) {
        // The body stays unread; only the length word counts as consumed, as for a short string.
        m_read = savedRead + 4;
        return nullptr;
    }
    if (n) std::memcpy(copy, body, n);
    copy[n] = 0;
    if (outLen) *outLen = n;
    return copy;
}

// Returns the body length, so 0 stands for a missing number as well as an empty one. The body is
// taken as an unsigned magnitude, and a null bn skips over it.
uint32_t CSshBuffer::GetBignum(BIGNUM* bn) {
    const uint32_t savedRead = m_read;
    uint32_t n = 0;
    const uint8_t* body = TakeStringBody(&n);
    if (!body) return 0;
    // Read straight from the storage: no copy of a private number is left behind.
    if (bn && !BN_bin2bn(body, static_cast<int>(n), bn)) {
        m_read = savedRead + 4;
        return 0;
    }
    return n;
}

// The prefix counts bits, not bytes: 1023 means a body of 128 bytes and a return of 130. A body
// that is too short leaves the prefix consumed.
uint32_t CSshBuffer::GetBignumBits16(BIGNUM* bn) {
    if (Length() < 2) return 0;
    const uint32_t bits = uint32_t{m_storage[m_read]} << 8 | m_storage[m_read + 1];
    m_read += 2;
    const uint32_t k = (bits + 7) / 8;
    if (k > Length()) return 0;
    if (bn && !BN_bin2bn(m_storage + m_read, static_cast<int>(k), bn)) return 0;
    m_read += k;
    return k + 2;
}

uint32_t CSshBuffer::GetBignumBits32(BIGNUM* bn) {
    if (Length() < 4) return 0;
    const uint32_t bits = GetUInt32();
    // The upper bound keeps bits + 7 from wrapping and the byte count within int.
    if (bits <= 4 || bits >= 0x80000000u) return 0;
    const uint32_t k = (bits + 7) / 8;
    if (k > Length()) return 0;
    if (bn && !BN_bin2bn(m_storage + m_read, static_cast<int>(k), bn)) return 0;
    m_read += k;
    return k + 4;
}

// Returns a pointer into the storage, good until the next write. Without an LF nothing is
// consumed, so a partial line can be completed by appending more.
char* CSshBuffer::GetLine() {
    if (Length() == 0) return nullptr;
    auto* start = reinterpret_cast<char*>(m_storage + m_read);
    auto* lf = static_cast<char*>(std::memchr(start, '\n', Length()));
    if (!lf) return nullptr;
    const uint32_t lineLength = static_cast<uint32_t>(lf - start);
    m_read += lineLength + 1;
    char* end = lf;
    // The length test keeps an empty line from looking at the byte before its start.
    if (lineLength > 0 && end[-1] == '\r') --end;
    *end = 0;
    return start;
}
