// One object called from many threads at once: each call sees a whole key, never a torn slot.
#include <atomic>
#include <thread>

#include "tests/support/test_support.h"

using namespace hvntest;

namespace {

// One key in three forms: privateKey is what threads store, the two texts are what they may read
// back.
struct KnownKey {
    Bstr privateKey;
    std::string openssh;
    std::string xml;
};

// Uses EXPECT throughout, since the fatal ASSERT macros cannot be used in a function that returns
// a value.
KnownKey MakeKey() {
    ComPtr<IKeys> keys = NewKeys();
    KnownKey key;
    EXPECT_EQ(keys->Generate(RSAkey, Variant().get()), S_OK);
    EXPECT_EQ(keys->get_PrivateKey(RSAkey, key.privateKey.put()), S_OK);
    key.openssh = PublicKeyOpenSSH(keys.get(), RSAkey);
    Bstr xml;
    EXPECT_EQ(keys->ToXmlString(RSAkey, VARIANT_TRUE, xml.put()), S_OK);
    key.xml = xml.Text();
    return key;
}

}  // namespace

TEST(SharedObject, ThreadsHammeringOneObjectSeeWholeKeys) {
    const KnownKey known[2] = {MakeKey(), MakeKey()};
    ComPtr<IKeys> shared = NewKeys();
    ASSERT_EQ(shared->put_PrivateKey(RSAkey, known[0].privateKey.get()), S_OK);

    constexpr int kThreads = 32, kRounds = 60;
    std::atomic<int> torn{0}, failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                // The reference is added by hand to match the release when mine leaves scope; the
                // count at the end depends on this pair.
                ComPtr<IKeys> mine(shared.get());
                mine->AddRef();
                // Neighbouring threads store opposite keys in the same round: in round 0 thread 0
                // stores key 0 and thread 1 key 1, then they swap.
                const KnownKey& put = known[(t + round) % 2];
                if (mine->put_PrivateKey(RSAkey, put.privateKey.get()) != S_OK) ++failed;
                Bstr line, xml;
                if (mine->get_PublicKeyOpenSSH(RSAkey, line.put()) != S_OK ||
                    mine->ToXmlString(RSAkey, VARIANT_TRUE, xml.put()) != S_OK) {
                    ++failed;
                    continue;
                }
                // Another thread may store between the two reads, so the line and the XML may
                // belong to different keys. Each is therefore compared with both known keys, not
                // with the other or with the key just stored.
                const bool lineKnown = line.Text() == known[0].openssh || line.Text() == known[1].openssh;
                const bool xmlKnown = xml.Text() == known[0].xml || xml.Text() == known[1].xml;
                if (!lineKnown || !xmlKnown) ++torn;
                // Error objects are per thread: a failing call here reports only to this thread.
                SHORT bits = 0;
                if (!IsKeysError(mine->get_BitCount(static_cast<SSHKeyTypes>(2), &bits), 30002)) ++failed;
            }
        });
    }
    // All threads must have ended before the counters and the reference count are read.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(torn.load(), 0);
    // Two after one AddRef means only the shared pointer's own reference was left, so no thread
    // leaked or over-released.
    EXPECT_EQ(shared->AddRef(), 2u);
    EXPECT_EQ(shared->Release(), 1u);
}
