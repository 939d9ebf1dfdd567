// One-dimensional SAFEARRAYs: bounds, locking, copies and what destruction releases.
#include <gtest/gtest.h>

#include "platform/linux/oleauto.h"

namespace {

// Checks one-dimensional arrays from creation to destruction: bounds, refused queries, nested
// locks and deep copies, including arrays that own strings. The tests work on the array through
// its API and, for contents, directly through pvData. Live array and string counts are read before
// creation and compared after destruction, so a leak or a double free shows as a difference.
TEST(SafeArray, BoundsFollowTheLowerBound) {
    struct Case {
        LONG lower;
        ULONG count;
        LONG upper;
    };
    // The upper bound is lower + count - 1, so {-5, 2} gives -4. An empty array ends one below its
    // start: {1, 0} gives 0 and {0, 0} gives -1.
    const Case cases[] = {{1, 3, 3}, {0, 3, 2}, {-5, 2, -4}, {1, 0, 0}, {0, 0, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "lower " << c.lower << " count " << c.count);
        SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, c.lower, c.count);
        ASSERT_NE(psa, nullptr);
        // 99 is not a bound in the table, so an output that was left unwritten cannot pass.
        LONG lower = 99, upper = 99;
        EXPECT_EQ(SafeArrayGetLBound(psa, 1, &lower), S_OK);
        EXPECT_EQ(SafeArrayGetUBound(psa, 1, &upper), S_OK);
        EXPECT_EQ(lower, c.lower);
        EXPECT_EQ(upper, c.upper);
        EXPECT_EQ(SafeArrayGetDim(psa), 1u);
        EXPECT_EQ(SafeArrayGetElemsize(psa), 1u);
        VARTYPE vt = VT_EMPTY;
        EXPECT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
        EXPECT_EQ(vt, VT_UI1);
        void* data = nullptr;
        EXPECT_EQ(SafeArrayAccessData(psa, &data), S_OK);
        EXPECT_NE(data, nullptr);  // even with no elements
        // Access took a lock, and a locked array refuses destruction, so this has to come before
        // the destroy.
        EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK);
        EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
    }
}

TEST(SafeArray, BadQueriesAreRefused) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 1, 4);
    ASSERT_NE(psa, nullptr);
    LONG bound = 77;
    // Dimensions are numbered from 1, so for a single dimension both 0 and 2 are out of range. The
    // value 77 must survive both refusals.
    EXPECT_EQ(SafeArrayGetLBound(psa, 0, &bound), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetUBound(psa, 2, &bound), DISP_E_BADINDEX);
    EXPECT_EQ(bound, 77);
    EXPECT_EQ(SafeArrayGetLBound(nullptr, 1, &bound), E_INVALIDARG);
    EXPECT_EQ(SafeArrayGetUBound(psa, 1, nullptr), E_INVALIDARG);
    EXPECT_EQ(SafeArrayGetVartype(nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(SafeArrayGetDim(nullptr), 0u);
    EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);

    // A bound is the element count followed by the lower bound, so both entries are valid and the
    // dimension count is what gets refused.
    SAFEARRAYBOUND two[2] = {{2, 0}, {2, 0}};
    EXPECT_EQ(SafeArrayCreate(VT_UI1, 2, two), nullptr);     // one dimension only
    EXPECT_EQ(SafeArrayCreate(VT_UI1, 0, two), nullptr);
    EXPECT_EQ(SafeArrayCreateVector(VT_NULL, 0, 1), nullptr);  // no such element type
}

TEST(SafeArray, LockedArrayIsNotDestroyed) {
    long arrays = PlatformLiveArrayCount();
    SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, 2);
    ASSERT_NE(psa, nullptr);
    EXPECT_EQ(PlatformLiveArrayCount(), arrays + 1);
    void* first = nullptr;
    void* second = nullptr;
    // Locks are counted: two accesses need two releases. Destruction is refused at two and at one,
    // a third release finds no lock to drop, and then destruction succeeds.
    ASSERT_EQ(SafeArrayAccessData(psa, &first), S_OK);
    ASSERT_EQ(SafeArrayAccessData(psa, &second), S_OK);
    EXPECT_EQ(first, second);
    EXPECT_EQ(SafeArrayDestroy(psa), E_UNEXPECTED);
    EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK);
    EXPECT_EQ(SafeArrayDestroy(psa), E_UNEXPECTED);  // still locked once
    EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK);
    EXPECT_EQ(SafeArrayUnaccessData(psa), E_UNEXPECTED);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
    EXPECT_EQ(PlatformLiveArrayCount(), arrays);
}

TEST(SafeArray, CopyIsIndependent) {
    long arrays = PlatformLiveArrayCount();
    SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 1, 3);
    ASSERT_NE(psa, nullptr);
    // Includes a zero byte and a byte with the high bit set, so a copy that treats the data as
    // text would not match.
    std::memcpy(psa->pvData, "\x00\xFF\x7F", 3);
    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(psa, &copy), S_OK);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->pvData, psa->pvData);
    EXPECT_EQ(std::memcmp(copy->pvData, "\x00\xFF\x7F", 3), 0);
    LONG lower = 0, upper = 0;
    EXPECT_EQ(SafeArrayGetLBound(copy, 1, &lower), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(copy, 1, &upper), S_OK);
    EXPECT_EQ(lower, 1);
    EXPECT_EQ(upper, 3);
    // Changes the original after copying; the copy must keep its own first byte, 0.
    static_cast<BYTE*>(psa->pvData)[0] = 9;
    EXPECT_EQ(static_cast<BYTE*>(copy->pvData)[0], 0);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
    EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
    EXPECT_EQ(PlatformLiveArrayCount(), arrays);

    // Starts non-null to show that copying a null array succeeds and stores null.
    SAFEARRAY* none = psa;
    EXPECT_EQ(SafeArrayCopy(nullptr, &none), S_OK);
    EXPECT_EQ(none, nullptr);
}

TEST(SafeArray, StringElementsAreCopiedAndFreed) {
    long strings = PlatformLiveStringCount();
    SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, 3);
    ASSERT_NE(psa, nullptr);
    auto* items = static_cast<BSTR*>(psa->pvData);
    EXPECT_EQ(items[2], nullptr);  // fresh elements are null strings
    // Storing a string hands it to the array, which frees it on destruction, so the test does not
    // free the elements itself.
    items[0] = SysAllocString(u"one");
    items[1] = SysAllocString(u"two");
    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(psa, &copy), S_OK);
    auto* copied = static_cast<BSTR*>(copy->pvData);
    EXPECT_NE(copied[0], items[0]);
    EXPECT_EQ(std::u16string(copied[1], SysStringLen(copied[1])), u"two");
    EXPECT_EQ(copied[2], nullptr);
    // Two strings in the original and two in the copy; the null third element adds none on either
    // side.
    EXPECT_EQ(PlatformLiveStringCount(), strings + 4);
    EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
    EXPECT_EQ(PlatformLiveStringCount(), strings);
}

}  // namespace
