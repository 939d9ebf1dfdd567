// BSTR lengths, terminators and the live count.
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/oleauto.h"

namespace {

TEST(Bstr, LengthsCountEmbeddedZeros) {
    const char16_t units[] = {u'a', 0, u'b', 0};
    BSTR s = SysAllocStringLen(units, 4);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 4u);
    // The terminator sits after the four counted units and is not part of either length.
    EXPECT_EQ(SysStringByteLen(s), 8u);
    EXPECT_EQ(std::memcmp(s, units, sizeof units), 0);
    EXPECT_EQ(s[4], 0);
    // SysAllocString stops at the first zero.
    BSTR first = SysAllocString(units);
    EXPECT_EQ(SysStringLen(first), 1u);
    SysFreeString(first);
    SysFreeString(s);
}

TEST(Bstr, SpaceWithoutSourceIsTerminated) {
    BSTR s = SysAllocStringLen(nullptr, 5);
    ASSERT_NE(s, nullptr);
    // With no source only the length and the terminator are checked, as the five units have no
    // stated content.
    EXPECT_EQ(SysStringLen(s), 5u);
    EXPECT_EQ(s[5], 0);
    SysFreeString(s);

    BSTR empty = SysAllocStringLen(nullptr, 0);
    ASSERT_NE(empty, nullptr);  // an empty string is not a null string
    EXPECT_EQ(empty[0], 0);
    SysFreeString(empty);
}

TEST(Bstr, ByteLengthStrings) {
    BSTR odd = SysAllocStringByteLen("abc", 3);
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(SysStringByteLen(odd), 3u);
    // Three bytes hold one whole 16-bit unit, so the unit length rounds down while the byte length
    // stays exact. The terminator is still two bytes wide, at offsets 3 and 4.
    EXPECT_EQ(SysStringLen(odd), 1u);
    const char* bytes = reinterpret_cast<const char*>(odd);
    EXPECT_EQ(std::string(bytes, 3), "abc");
    EXPECT_EQ(bytes[3], 0);
    EXPECT_EQ(bytes[4], 0);
    SysFreeString(odd);
}

TEST(Bstr, NullStringsAndFailures) {
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    SysFreeString(nullptr);
    long strings = PlatformLiveStringCount();
    // 0x80000000 units of two bytes make 2^32 bytes, one more than a 32-bit length can hold. The
    // failed call must leave the live count unchanged.
    EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);  // byte count beyond 32 bits
    EXPECT_EQ(PlatformLiveStringCount(), strings);
    EXPECT_FALSE(SysReAllocStringLen(nullptr, u"x", 1));
}

TEST(Bstr, ReallocationMayReadTheOldString) {
    long strings = PlatformLiveStringCount();
    BSTR s = SysAllocString(u"hello world");
    // The source points into the string being replaced, so the old string may be released only
    // after "world" has been copied out of it.
    ASSERT_TRUE(SysReAllocStringLen(&s, s + 6, 5));
    EXPECT_EQ(std::u16string(s, SysStringLen(s)), u"world");
    // The new string takes the place of the old, so the count is one above the start, not two.
    EXPECT_EQ(PlatformLiveStringCount(), strings + 1);
    SysFreeString(s);
    EXPECT_EQ(PlatformLiveStringCount(), strings);
}

}  // namespace
