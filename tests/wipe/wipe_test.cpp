// Key material does not outlive its use: every CSshBuffer block is zero when it is released,
// and no block OpenSSL hands back to the allocator still holds a private number's bytes. The
// buffer is watched through its release hook; OpenSSL's allocations through its memory
// functions, installed before the library allocates anything.
#include "encoding/openssl_owners.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/rsa.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "encoding/key_fields.h"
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
// The private key blob of a new RSA key (every put checks that its numbers agree) and, in
// secret, 32 bytes from the middle of its d.
std::vector<uint8_t> KeyBlob(std::vector<uint8_t>& secret) {
    hvn::RsaPtr rsa(RSA_new());
    hvn::BignumPtr e(BN_new());
    if (!rsa || !e || !BN_set_word(e.get(), 65537) || !RSA_generate_key_ex(rsa.get(), 1024, e.get(), nullptr)) return {};
    const hvn::RsaFields f = hvn::GetRsaFields(rsa.get());
    CSshBuffer b;
    b.PutCString("ssh-rsa");
    for (const BIGNUM* v : {f.n, f.e, f.d, f.p, f.q, f.dmp1, f.dmq1, f.iqmp}) b.PutBignum(v);
    std::vector<uint8_t> d(static_cast<size_t>(BN_num_bytes(f.d)));
    BN_bn2bin(f.d, d.data());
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

// From here on every block OpenSSL releases is searched for the secret.
void ArmWatch(const std::vector<uint8_t>& secret) {
    std::lock_guard<std::mutex> guard(g_watch.lock);
    g_watch.secret = secret;
    g_watch.armed = true;
    g_watch.freed = g_watch.freedWithSecret = 0;
}

// Ends the watch: releases were seen, and none held the secret or was left unwiped.
void ExpectNoCopyReleased() {
    std::lock_guard<std::mutex> guard(g_watch.lock);
    g_watch.armed = false;
    EXPECT_GT(g_watch.freed, 0) << "the memory functions saw no release";
    EXPECT_EQ(g_watch.freedWithSecret, 0) << "a released OpenSSL block still held the private number";
    EXPECT_GT(g_releases.count, 0);
    EXPECT_EQ(g_releases.dirty, 0) << "a released buffer block was not zero";
}

TEST_F(Wipe, PrivateNumbersLeaveNoCopyBehind) {
    ASSERT_TRUE(g_memoryWatched) << "OpenSSL allocated before the memory functions could be set";
    std::vector<uint8_t> secret;
    const std::vector<uint8_t> blob = KeyBlob(secret);
    ASSERT_FALSE(blob.empty());
    ArmWatch(secret);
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
    ExpectNoCopyReleased();
}

// OpenSSH's own format and PuTTY version 3, plain and encrypted: their readers decrypt, parse and
// check the private numbers without leaving a copy behind.
TEST_F(Wipe, OpenSshAndPuttyV3ReadersLeaveNoCopyBehind) {
    ASSERT_TRUE(g_memoryWatched) << "OpenSSL allocated before the memory functions could be set";
    std::vector<uint8_t> secret;
    const std::vector<uint8_t> blob = KeyBlob(secret);
    ASSERT_FALSE(blob.empty());
    hvntest::TempDir dir;
    std::vector<std::pair<std::string, std::string>> files;  // path, password
    {
        auto writer = hvntest::NewKeys2();
        SAFEARRAY* in = ByteArray(blob);
        ASSERT_EQ(writer->put_PrivateKeyData(RSAkey, &in), S_OK);
        SafeArrayDestroy(in);
        for (const char* format : {"openssh", "ppk"})
            for (const char* password : {"", "pass word"}) {
                const std::string path = dir.File(std::string(format) + (*password ? "-enc" : ""));
                hvntest::Variant pass = *password ? hvntest::Variant::Str(password) : hvntest::Variant::Missing();
                ASSERT_EQ(writer->SaveAs(RSAkey, Bstr(path).get(), Bstr(format).get(), pass.get()), S_OK) << path;
                files.emplace_back(path, password);
            }
    }
    ArmWatch(secret);
    for (const auto& [path, password] : files) {
        auto keys = NewKeys();
        hvntest::Variant pass = password.empty() ? hvntest::Variant::Missing() : hvntest::Variant::Str(password);
        EXPECT_EQ(keys->Load(Bstr(path).get(), pass.get()), S_OK) << path;
        SHORT bits = 0;
        EXPECT_EQ(keys->get_BitCount(RSAkey, &bits), S_OK);
        EXPECT_EQ(bits, 1024) << path;
    }
    ExpectNoCopyReleased();
}

}  // namespace
