// The CryptoAPI random generator: contexts, counters and the failure switch.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/linux/wincrypt.h"

namespace {

// Exercises contexts, generated bytes, the served counters and the switch that forces failure.
// Open gives the tests a fresh context and records a test failure if none is granted; the caller
// must release it. The counters and the switch are not tied to a context, so counts are compared
// with values read beforehand and the switch is turned back off in the test that sets it.
HCRYPTPROV Open() {
    HCRYPTPROV h = 0;
    EXPECT_TRUE(CryptAcquireContextA(&h, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
    return h;
}

TEST(Random, FillsTheBufferAndCountsIt) {
    HCRYPTPROV h = Open();
    ULONGLONG bytes = PlatformRandomBytesServed();
    ULONGLONG calls = PlatformRandomCallsServed();
    // Zero-filled, so a buffer that is still all zero means nothing was written; 64 random bytes
    // have no realistic chance of that.
    std::vector<BYTE> a(64, 0), b(64, 0);
    ASSERT_TRUE(CryptGenRandom(h, 64, a.data()));
    ASSERT_TRUE(CryptGenRandom(h, 64, b.data()));
    EXPECT_NE(a, b);
    EXPECT_NE(std::count(a.begin(), a.end(), 0), 64);
    EXPECT_EQ(PlatformRandomBytesServed(), bytes + 128);
    EXPECT_EQ(PlatformRandomCallsServed(), calls + 2);

    // Larger than one kernel call may serve.
    std::vector<BYTE> big((32u << 20) + 64, 0);
    // 33,554,496 bytes are requested. The last 64 lie beyond the first 32 MiB, so a generator that
    // stops after one short read leaves them zero.
    ASSERT_TRUE(CryptGenRandom(h, static_cast<DWORD>(big.size()), big.data()));
    EXPECT_NE(std::count(big.end() - 64, big.end(), 0), 64) << "the tail was not filled";
    EXPECT_TRUE(CryptReleaseContext(h, 0));
}

TEST(Random, ZeroLengthSucceedsAndWritesNothing) {
    HCRYPTPROV h = Open();
    ULONGLONG bytes = PlatformRandomBytesServed();
    BYTE sentinel[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_TRUE(CryptGenRandom(h, 0, sentinel));
    // With length zero a null buffer is accepted too, since nothing is written through it.
    EXPECT_TRUE(CryptGenRandom(h, 0, nullptr));
    for (BYTE b : sentinel) EXPECT_EQ(b, 0xAA);
    EXPECT_EQ(PlatformRandomBytesServed(), bytes);
    EXPECT_TRUE(CryptReleaseContext(h, 0));
}

TEST(Random, FailureSwitchStopsTheGenerator) {
    // Opened before the switch is set, because acquiring a context fails as well once it is on.
    HCRYPTPROV open = Open();
    PlatformTestSetRandomFailure(TRUE);
    HCRYPTPROV h = 0;
    EXPECT_FALSE(CryptAcquireContextA(&h, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
    BYTE buffer[8] = {};
    EXPECT_FALSE(CryptGenRandom(open, sizeof buffer, buffer));  // an earlier context fails too
    // Must be reached even if a check above fails, or later tests in the process would get no
    // random data; hence EXPECT and not ASSERT in between.
    PlatformTestSetRandomFailure(FALSE);
    EXPECT_TRUE(CryptGenRandom(open, sizeof buffer, buffer));
    EXPECT_TRUE(CryptReleaseContext(open, 0));
}

TEST(Random, ContextsAreChecked) {
    HCRYPTPROV h = 0;
    // Three refusals with one cause apiece: a provider type other than PROV_RSA_FULL, a named
    // container, and no place to store the handle.
    EXPECT_FALSE(CryptAcquireContextA(&h, nullptr, nullptr, 24, CRYPT_VERIFYCONTEXT));
    EXPECT_FALSE(CryptAcquireContextA(&h, "container", nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
    EXPECT_FALSE(CryptAcquireContextA(nullptr, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
    h = Open();
    EXPECT_TRUE(CryptReleaseContext(h, 0));
    BYTE buffer[8] = {};
    EXPECT_FALSE(CryptGenRandom(h, sizeof buffer, buffer)) << "a released context still served";
    EXPECT_FALSE(CryptReleaseContext(h, 0));
}

}  // namespace
