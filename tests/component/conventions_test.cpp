#include <string>
using namespace std::string_literals;
#include "component/conventions.h"

#include "tests/support/test_support.h"

using namespace hvntest;

TEST(Conventions, OptionalIntegers) {
    Variant empty, missing = Variant::Missing(), i2 = Variant::I2(-5), str = Variant::Str(" 12 "),
                   bad = Variant::Str("abc"), real = Variant::R8(1.0), yes = Variant::Bool(true);
    EXPECT_EQ(OptionalInt16(empty.get(), 1024), 1024);
    EXPECT_EQ(OptionalInt16(missing.get(), 1024), 1024);
    EXPECT_EQ(OptionalInt16(i2.get(), 1024), -5);
    EXPECT_EQ(OptionalInt16(str.get(), 1024), 12);
    EXPECT_EQ(OptionalInt16(bad.get(), 1024), 1024);
    EXPECT_EQ(OptionalInt32(real.get(), 0), 1);
    EXPECT_EQ(OptionalInt32(yes.get(), 0), -1);

    LONG target = 2048;
    VARIANT byRef;
    VariantInit(&byRef);
    byRef.vt = VT_I4 | VT_BYREF;
    byRef.plVal = &target;
    EXPECT_EQ(OptionalInt16(byRef, 1024), 2048);
}

TEST(Conventions, OptionalStringTakesOnlyStrings) {
    Variant str = Variant::Str("secret"), number = Variant::I4(1234), missing = Variant::Missing();
    EXPECT_STREQ(AnsiText::FromPassword(str.get()).c_str(), "secret");
    EXPECT_STREQ(AnsiText::FromPassword(number.get()).c_str(), "") << "a number is not a password";
    EXPECT_STREQ(AnsiText::FromPassword(missing.get()).c_str(), "");

    BSTR inner = str.get().bstrVal;
    VARIANT byRef;
    VariantInit(&byRef);
    byRef.vt = VT_BSTR | VT_BYREF;
    byRef.pbstrVal = &inner;
    EXPECT_STREQ(AnsiText::FromPassword(byRef).c_str(), "secret");

    // A script's variable arrives as a reference to its VARIANT; the rule applies to that one.
    VARIANT variable;
    VariantInit(&variable);
    variable.vt = VT_VARIANT | VT_BYREF;
    for (VARIANT* target : {&str.get(), &byRef, &number.get(), &variable}) {
        variable.pvarVal = target;
        const bool isString = target == &str.get() || target == &byRef;
        EXPECT_STREQ(AnsiText::FromPassword(variable).c_str(), isString ? "secret" : "") << target->vt;
    }
}

TEST(Conventions, StringArgumentsStopAtTheFirstZero) {
    Bstr name = Bstr::FromUnits(u"key\0file"s);
    ASSERT_EQ(name.Length(), 8u);
    AnsiText cut = AnsiText::FromArgument(name.get());
    EXPECT_STREQ(cut.c_str(), "key");
    EXPECT_EQ(cut.size(), 3u);
    AnsiText whole = AnsiText::FromWholeString(name.get());
    EXPECT_EQ(whole.size(), 8u);
    EXPECT_EQ(std::string(whole.c_str(), whole.size()), std::string("key\0file", 8));
    EXPECT_STREQ(AnsiText::FromArgument(nullptr).c_str(), "");
}

TEST(Conventions, ByteStringsCarryEveryByte) {
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
    Bstr s;
    ASSERT_EQ(StoreByteStringResult(all.data(), all.size(), s.put()), S_OK);
    ASSERT_EQ(s.Length(), 256u);
    EXPECT_EQ(s.get()[0], u'\0');
    EXPECT_EQ(s.get()[0x41], u'A');
    AnsiText back = AnsiText::FromWholeString(s.get());
    ASSERT_EQ(back.size(), 256u);
    EXPECT_EQ(std::memcmp(back.bytes(), all.data(), 256), 0);
    // So 1252 carries every byte string: the members that return one never refuse it here.
    EXPECT_TRUE(CodePageCarries(all.data(), all.size()));
}

TEST(Conventions, ByteArraysKeepTheirLowerBound) {
    const uint8_t bytes[] = {9, 8, 7};
    for (LONG lower : {0, 1}) {
        SAFEARRAY* array = MakeByteArray(bytes, sizeof bytes, lower);
        ArrayBytes read = ReadArray(array);
        EXPECT_EQ(read.lowerBound, lower);
        EXPECT_EQ(read.bytes, std::vector<uint8_t>(bytes, bytes + 3));
        SafeArrayDestroy(array);
    }
}
