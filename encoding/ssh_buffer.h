// The component's one byte container: a growable buffer with a read position at the front and a
// write position at the back, SSH wire encoding on top, and a line reader.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "encoding/openssl_owners.h"

class CSshBuffer {
public:
    static constexpr uint32_t kInitialCapacity = 4096;
    static constexpr uint32_t kGrowthSlack = 32768;
    static constexpr uint32_t kMaxStringLength = 262144;

    CSshBuffer();
    ~CSshBuffer();  // wipes every capacity byte before release
    CSshBuffer(const CSshBuffer&) = delete;
    CSshBuffer& operator=(const CSshBuffer&) = delete;

    // False once an allocation has failed: the buffer then refuses every further write, so a
    // caller may check once after a run of writes.
    bool Ok() const { return m_storage != nullptr && !m_failed; }

    // Writing. Each returns false when memory could not be had (nothing is then written).
    bool AppendSpace(uint32_t n, uint8_t** out);
    // Makes room for n more bytes behind the content, growing at most once, so that a caller
    // who knows the final size does not pay for a growth step per append.
    bool Reserve(uint32_t n);
    // Bytes that can be appended without growth (one spare byte always stays behind the content).
    uint32_t Room() const { return m_storage ? m_capacity - m_write - 1 : 0; }
    bool Append(const void* bytes, uint32_t n);
    bool AppendCString(const char* s);
    bool PutUInt32(uint32_t v);
    bool PutString(const void* bytes, uint32_t n);
    bool PutCString(const char* s);
    bool PutBignum(const BIGNUM* bn);
    void Clear();

    // Reading; nothing is ever read at or past the write position.
    uint32_t Length() const { return m_write - m_read; }
    const uint8_t* Ptr() const { return m_storage ? m_storage + m_read : nullptr; }
    uint8_t* MutablePtr() { return m_storage ? m_storage + m_read : nullptr; }
    uint32_t Capacity() const { return m_capacity; }
    void Consume(uint32_t n);
    void ConsumeEnd(uint32_t n);
    void GetBytes(void* dst, uint32_t n);
    uint8_t GetByte();
    uint32_t GetUInt32();
    // A malloc'ed copy of an SSH string plus a terminating zero, or null. Free with std::free.
    char* GetString(uint32_t* outLen);
    uint32_t GetBignum(BIGNUM* bn);
    uint32_t GetBignumBits16(BIGNUM* bn);
    uint32_t GetBignumBits32(BIGNUM* bn);
    // The next LF-terminated line, zero-terminated in place, or null.
    char* GetLine();

    // Test access to the positions.
    uint32_t ReadPosition() const { return m_read; }
    uint32_t WritePosition() const { return m_write; }

    // Test access to the release: the hook sees the storage after the wipe, just before free.
    // Returns the previous hook.
    using ReleaseHook = void (*)(const uint8_t* storage, uint32_t capacity);
    static ReleaseHook SetReleaseHookForTest(ReleaseHook hook);

private:
    bool Fail();  // marks the buffer failed; returns false
    // Wipes every byte of a storage block, then frees it.
    static void ReleaseStorage(uint8_t* storage, uint32_t capacity);
    // Consumes an SSH string and returns its body inside the storage, or null.
    const uint8_t* TakeStringBody(uint32_t* outLen);

    uint32_t m_capacity;
    uint8_t* m_storage;
    uint32_t m_read;
    uint32_t m_write;
    bool m_failed = false;
};

// Owner for the blocks GetString hands out.
struct FreeDeleter {
    void operator()(void* p) const noexcept { std::free(p); }
};
using SshStringPtr = std::unique_ptr<char, FreeDeleter>;
