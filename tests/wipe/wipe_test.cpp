// Key material does not outlive its use: every CSshBuffer block is zero when it is released,
// and no block OpenSSL hands back to the allocator still holds a private number's bytes. The
// buffer is watched through its release hook; OpenSSL's allocations through its memory
// functions, installed before the library allocates anything.
#include "encoding/openssl_owners.h"

#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "encoding/ssh_buffer.h"
#include "platform/linux/oleauto.h"
#include "tests/support/test_support.h"

namespace {

using hvntest::Bstr;
using hvntest::NewKeys;

// What the OpenSSL memory functions see. Each block carries its size in a header, so a freed
// block can be searched whole.
struct Watch {
    std::mutex lock;
    bool armed = false;
    std::vector<uint8_t> secret;
    int freedWithSecret = 0;
    int freed = 0;
};
Watch g_watch;
constexpr size_t kHeader = 16;

void* WatchedMalloc(size_t n, const char*, int) {
    auto* block = static_cast<uint8_t*>(std::malloc(n + kHeader));
    if (!block) return nullptr;
    std::memcpy(block, &n, sizeof n);
    return block + kHeader;
}

void Inspect(uint8_t* p) {
    size_t n = 0;
    std::memcpy(&n, p - kHeader, sizeof n);
    std::lock_guard<std::mutex> guard(g_watch.lock);
    if (!g_watch.armed || g_watch.secret.empty()) return;
    ++g_watch.freed;
    if (n >= g_watch.secret.size() && memmem(p, n, g_watch.secret.data(), g_watch.secret.size())) {
        ++g_watch.freedWithSecret;
    }
}

void WatchedFree(void* p, const char*, int) {
    if (!p) return;
    Inspect(static_cast<uint8_t*>(p));
    std::free(static_cast<uint8_t*>(p) - kHeader);
}

void* WatchedRealloc(void* p, size_t n, const char* file, int line) {
    if (!p) return WatchedMalloc(n, file, line);
    // A moving realloc drops the old block unwiped: inspect it as a release.
    Inspect(static_cast<uint8_t*>(p));
    size_t old = 0;
    std::memcpy(&old, static_cast<uint8_t*>(p) - kHeader, sizeof old);
    void* fresh = WatchedMalloc(n, file, line);
    if (!fresh) return nullptr;
    std::memcpy(fresh, p, old < n ? old : n);
    std::free(static_cast<uint8_t*>(p) - kHeader);
    return fresh;
}

// Before main and before any OpenSSL call: the library refuses new functions once it allocated.
const bool g_memoryWatched = CRYPTO_set_mem_functions(WatchedMalloc, WatchedRealloc, WatchedFree) == 1;

// What the buffer's release hook sees.
struct Releases {
    int count = 0;
    int dirty = 0;
};
Releases g_releases;

void CountRelease(const uint8_t* storage, uint32_t capacity) {
    ++g_releases.count;
    for (uint32_t i = 0; i < capacity; ++i) {
        if (storage[i]) {
            ++g_releases.dirty;
            break;
        }
    }
}

class Wipe : public ::testing::Test {
protected:
    void SetUp() override {
        g_releases = {};
        m_previous = CSshBuffer::SetReleaseHookForTest(CountRelease);
    }
    void TearDown() override { CSshBuffer::SetReleaseHookForTest(m_previous); }

private:
    CSshBuffer::ReleaseHook m_previous = nullptr;
};

TEST_F(Wipe, BufferBlocksAreZeroWhenReleased) {
    const std::vector<uint8_t> secret(CSshBuffer::kInitialCapacity * 3, 0xA5);
    {
        CSshBuffer buffer;
        ASSERT_TRUE(buffer.Append(secret.data(), 100));
        // Growth moves the content into a new block and releases the old one.
        ASSERT_TRUE(buffer.Append(secret.data(), static_cast<uint32_t>(secret.size())));
        buffer.Consume(buffer.Length() - 10);
        // Compaction, then growth again.
        ASSERT_TRUE(buffer.Append(secret.data(), static_cast<uint32_t>(secret.size())));
        ASSERT_TRUE(buffer.Append(secret.data(), static_cast<uint32_t>(secret.size())));
        buffer.Clear();
    }
    EXPECT_GE(g_releases.count, 2);
    EXPECT_EQ(g_releases.dirty, 0);
}

// A 1024-bit RSA blob whose d is a run of one recognisable pattern.
std::vector<uint8_t> PatternKeyBlob(std::vector<uint8_t>& secret) {
    CSshBuffer b;
    auto number = [&](uint8_t fill, uint8_t step, size_t n) {
        std::vector<uint8_t> bytes(n);
        for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(fill + i * step);
        bytes[0] |= 0x40;
        bytes[0] &= 0x7F;
        return bytes;
    };
    const std::vector<uint8_t> n = number(0x11, 3, 128), e = {0x01, 0x00, 0x01}, d = number(0x5C, 7, 127);
    const std::vector<uint8_t> p = number(0x21, 5, 64), q = number(0x31, 11, 64);
    b.PutCString("ssh-rsa");
    for (const auto* v : {&n, &e, &d, &p, &q, &p, &q, &p}) b.PutString(v->data(), static_cast<uint32_t>(v->size()));
    secret.assign(d.begin() + 40, d.begin() + 72);
    return std::vector<uint8_t>(b.Ptr(), b.Ptr() + b.Length());
}

SAFEARRAY* ByteArray(const std::vector<uint8_t>& bytes) {
    SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 1, static_cast<ULONG>(bytes.size()));
    void* data = nullptr;
    SafeArrayAccessData(a, &data);
    std::memcpy(data, bytes.data(), bytes.size());
    SafeArrayUnaccessData(a);
    return a;
}

TEST_F(Wipe, PrivateNumbersLeaveNoCopyBehind) {
    ASSERT_TRUE(g_memoryWatched) << "OpenSSL allocated before the memory functions could be set";
    std::vector<uint8_t> secret;
    const std::vector<uint8_t> blob = PatternKeyBlob(secret);
    {
        std::lock_guard<std::mutex> guard(g_watch.lock);
        g_watch.secret = secret;
        g_watch.armed = true;
        g_watch.freed = g_watch.freedWithSecret = 0;
    }
    // The watch itself: an unwiped copy released through OpenSSL is seen.
    void* copy = OPENSSL_malloc(secret.size() + 8);
    std::memcpy(static_cast<uint8_t*>(copy) + 4, secret.data(), secret.size());
    OPENSSL_free(copy);
    {
        std::lock_guard<std::mutex> guard(g_watch.lock);
        ASSERT_EQ(g_watch.freedWithSecret, 1) << "the memory functions do not see OpenSSL's releases";
        g_watch.freed = g_watch.freedWithSecret = 0;
    }
    // Every path a private number takes through the component: the blob in and out, the
    // byte string, the XML form both ways.
    {
        auto keys = NewKeys();
        SAFEARRAY* in = ByteArray(blob);
        ASSERT_EQ(keys->put_PrivateKeyData(RSAkey, &in), S_OK);
        SafeArrayDestroy(in);
        SAFEARRAY* out = nullptr;
        ASSERT_EQ(keys->get_PrivateKeyData(RSAkey, &out), S_OK);
        SafeArrayDestroy(out);
        Bstr text;
        ASSERT_EQ(keys->get_PrivateKey(RSAkey, text.put()), S_OK);
        ASSERT_EQ(keys->put_PrivateKey(RSAkey, text.get()), S_OK);
        Bstr xml;
        ASSERT_EQ(keys->ToXmlString(RSAkey, VARIANT_TRUE, xml.put()), S_OK);
        ASSERT_EQ(keys->FromXmlString(xml.get()), S_OK);
        Bstr fingerprint;
        VARIANT md5;
        VariantInit(&md5);
        ASSERT_EQ(keys->get_FingerPrint(RSAkey, md5, fingerprint.put()), S_OK);
    }
    std::lock_guard<std::mutex> guard(g_watch.lock);
    g_watch.armed = false;
    EXPECT_GT(g_watch.freed, 0) << "the memory functions saw no release";
    EXPECT_EQ(g_watch.freedWithSecret, 0) << "a released OpenSSL block still held the private number";
    EXPECT_GT(g_releases.count, 0);
    EXPECT_EQ(g_releases.dirty, 0) << "a released buffer block was not zero";
}

}  // namespace
