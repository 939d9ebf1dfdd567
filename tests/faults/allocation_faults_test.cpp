// One allocation failing at a time, the n-th of a member call: the member fails in order (out of
// memory or its own error code) and leaves both slots as they were, or succeeds with the right key.
// The program replaces malloc and its kin, which every allocator of the process (OpenSSL,
// operator new, the component's buffers) ends in, so it is a program of its own.
#include "tests/support/test_support.h"

#include <cstdlib>
#include <functional>

using namespace hvntest;

#if defined(__SANITIZE_ADDRESS__)
#define HVN_OWN_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HVN_OWN_MALLOC 0
#endif
#endif
#ifndef HVN_OWN_MALLOC
#define HVN_OWN_MALLOC 1
#endif

namespace {

// Armed on the calling thread only; the n-th allocation while armed fails.
thread_local bool t_armed = false;
thread_local long t_count = 0;
thread_local long t_failAt = 0;

// Counts (failAt 0) or fails the failAt-th allocation of body; returns how many were made.
long Allocations(long failAt, const std::function<void()>& body) {
    t_count = 0;
    t_failAt = failAt;
    t_armed = true;
    body();
    t_armed = false;
    return t_count;
}

}  // namespace

#if HVN_OWN_MALLOC
namespace {

bool FailThisOne() {
    if (!t_armed) return false;
    return ++t_count == t_failAt;
}

}  // namespace

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);

void* malloc(size_t n) { return FailThisOne() ? nullptr : __libc_malloc(n); }
void* calloc(size_t count, size_t n) { return FailThisOne() ? nullptr : __libc_calloc(count, n); }
void* realloc(void* p, size_t n) { return FailThisOne() ? nullptr : __libc_realloc(p, n); }
void free(void* p) { __libc_free(p); }
}
#endif

TEST(AllocationFaults, EveryFailureIsOrderlyAndChangesNoSlot) {
#if !HVN_OWN_MALLOC
    GTEST_SKIP() << "the sanitizer runtime owns malloc in this build";
#endif
    ComPtr<IKeys> source = NewKeys();
    Variant bits = Variant::I2(1024);
    ASSERT_EQ(source->Generate(RSAkey, bits.get()), S_OK);
    Bstr xml;
    ASSERT_EQ(source->ToXmlString(RSAkey, VARIANT_TRUE, xml.put()), S_OK);
    TempDir dir;
    const std::string line = dir.File("id_rsa.pub");
    WriteFile(line, PublicKeyOpenSSH(source.get(), RSAkey) + " comment\n");
    const SlotState expectedPublic = StateOf(source.get(), RSAkey);
    const Bstr lineName(line);  // made before any allocation is counted

    struct Member {
        const char* name;
        std::function<HRESULT(IKeys*)> call;
        int32_t code;          // its own error code besides out of memory
        bool leavesPrivate;   // what a successful call leaves in the slot
    };
    const Member members[] = {
        {"PublicKeyLoad of an OpenSSH line", [&](IKeys* k) { return k->PublicKeyLoad(lineName.get()); },
         kErrImportKey, false},
        {"FromXmlString of a private RSA key", [&](IKeys* k) { return k->FromXmlString(xml.get()); }, kErrImportXml,
         true},
    };
    for (const Member& m : members) {
        SCOPED_TRACE(m.name);
        ComPtr<IKeys> keys = NewKeys();
        ASSERT_EQ(keys->Generate(DSAkey, bits.get()), S_OK);
        ASSERT_EQ(m.call(keys.get()), S_OK);  // warms up what OpenSSL sets up once per process
        ComPtr<IKeys> fresh = NewKeys();
        HRESULT hr = E_FAIL;
        const long total = Allocations(0, [&] { hr = m.call(fresh.get()); });
        ASSERT_EQ(hr, S_OK);
        ASSERT_GT(total, 0);

        for (long n = 1; n <= total; ++n) {
            ComPtr<IKeys> target = NewKeys();
            ASSERT_EQ(target->Generate(DSAkey, bits.get()), S_OK);
            const SlotState rsa = StateOf(target.get(), RSAkey), dsa = StateOf(target.get(), DSAkey);
            Allocations(n, [&] { hr = m.call(target.get()); });
            if (hr == S_OK) {
                // A failure the call could absorb: then the key must be whole.
                SlotState loaded = StateOf(target.get(), RSAkey);
                EXPECT_EQ(loaded.blob, expectedPublic.blob) << "allocation " << n;
                EXPECT_EQ(loaded.hasPrivate, m.leavesPrivate) << "allocation " << n;
                if (m.leavesPrivate) {
                    Bstr again;
                    EXPECT_EQ(target->ToXmlString(RSAkey, VARIANT_TRUE, again.put()), S_OK);
                    EXPECT_EQ(again.Text(), xml.Text()) << "allocation " << n;
                }
            } else {
                EXPECT_TRUE(hr == E_OUTOFMEMORY || hr == KeysErrorStatus(m.code))
                    << "allocation " << n << " gave 0x" << std::hex << hr;
                EXPECT_EQ(StateOf(target.get(), RSAkey), rsa) << "allocation " << n;
            }
            EXPECT_EQ(StateOf(target.get(), DSAkey), dsa) << "allocation " << n;
        }
    }
}
