/*
 * Checks where OpenSSL gets its random bytes once a key object exists. Making the first object
 * puts the component's random method in force, call and byte counters show that key generation
 * uses it, and a platform switch makes it fail. The method and the switch hold for the whole
 * process, so the check of the untouched state runs in a fresh process and the switch is held by a
 * scope guard.
 */
#include "encoding/openssl_owners.h"

#include <openssl/rand.h>

#include <cstdlib>

#include "component/module.h"
#include "platform/linux/wincrypt.h"
#include "tests/support/test_support.h"

using namespace hvntest;

namespace {

// Restores the generator whatever the test does.
struct RandomFailure {
    RandomFailure() { PlatformTestSetRandomFailure(TRUE); }
    ~RandomFailure() { PlatformTestSetRandomFailure(FALSE); }
};

}  // namespace

// Runs only in a process of its own (the parent test below starts it), where no object has
// been made yet.
TEST(RandomSourceFreshProcess, MethodUntouchedUntilTheFirstObject) {
    REQUIRE_FRESH_PROCESS();
    ASSERT_EQ(RAND_get_rand_method(), RAND_OpenSSL());
    ASSERT_FALSE(ComponentRandomMethodInForce());
    ComPtr<IKeys> keys = NewKeys();
    ASSERT_TRUE(ComponentRandomMethodInForce());
}

TEST(RandomSource, FreshProcess) { RunInFreshProcess("RandomSourceFreshProcess"); }

TEST(RandomSource, KeyGenerationDrawsFromTheSystemGenerator) {
    ComPtr<IKeys> keys = NewKeys();
    ASSERT_TRUE(ComponentRandomMethodInForce());
    ULONGLONG bytesBefore = PlatformRandomBytesServed();
    ULONGLONG callsBefore = PlatformRandomCallsServed();
    ASSERT_EQ(keys->Generate(RSAkey, Variant().get()), S_OK);
    EXPECT_GT(PlatformRandomCallsServed(), callsBefore);
    // A 1024-bit modulus is the product of two 512-bit primes, 64 bytes each, hence 128.
    EXPECT_GE(PlatformRandomBytesServed() - bytesBefore, 128u) << "a 1024-bit key needs at least its primes' bytes";
}

TEST(RandomSource, NoFallbackWhenTheGeneratorFails) {
    ComPtr<IKeys> keys = NewKeys();
    // Fills both slots first, so that finding them empty later shows that a failed Generate clears
    // its slot.
    ASSERT_EQ(keys->Generate(RSAkey, Variant().get()), S_OK);
    ASSERT_EQ(keys->Generate(DSAkey, Variant().get()), S_OK);
    {
        RandomFailure failing;
        unsigned char probe[16] = {};
        // Confirms that the switch reaches OpenSSL itself before the component's errors are
        // judged.
        EXPECT_EQ(RAND_bytes(probe, sizeof probe), 0);
        EXPECT_KEYS_ERROR(keys->Generate(RSAkey, Variant().get()), 30004);
        EXPECT_KEYS_ERROR(keys->Generate(DSAkey, Variant().get()), 30004);
    }
    EXPECT_FALSE(SlotFilled(keys.get(), RSAkey));
    EXPECT_FALSE(SlotFilled(keys.get(), DSAkey));
    // The guard has gone out of scope, so generation must recover on the same object.
    EXPECT_EQ(keys->Generate(RSAkey, Variant().get()), S_OK);
}

TEST(RandomSource, ZeroBytesSucceedAndASecondObjectChangesNothing) {
    ComPtr<IKeys> first = NewKeys();
    const RAND_METHOD* method = RAND_get_rand_method();
    // A copy of the table's contents: an equal pointer alone would not reveal entries rewritten in
    // place.
    RAND_METHOD copy = *method;
    ComPtr<IKeys> second = NewKeys();
    EXPECT_EQ(RAND_get_rand_method(), method);
    EXPECT_EQ(std::memcmp(&copy, RAND_get_rand_method(), sizeof copy), 0);

    unsigned char untouched[4] = {1, 2, 3, 4};
    // Calls the method's own entry directly, so its handling of zero and negative counts is tested
    // without RAND_bytes in between.
    EXPECT_EQ(method->bytes(untouched, 0), 1);
    EXPECT_EQ(untouched[0], 1);
    EXPECT_EQ(method->bytes(untouched, -1), 0);
}
