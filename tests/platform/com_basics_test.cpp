// GUID text, task memory and loading a class object from a module by path.
#include <gtest/gtest.h>

#include <string>

#include "component/hvnkeys.h"
#include "platform/linux/com.h"

namespace {

// Checks GUID text in both directions, then the task allocator on a zero-byte request, then the
// lookup of a class object in a module named by path. The formatter's own output is fed back to
// the parser inside one test. The tests share no state, and the module test goes from a path that
// cannot load to a factory that is obtained and released.
TEST(GuidText, FormatsUpperCaseWithBraces) {
    OLECHAR text[39];
    ASSERT_EQ(StringFromGUID2(IID_IErrorInfo, text, 39), 39);
    EXPECT_EQ(std::u16string(text), u"{1CF2B120-547D-101B-8E65-08002B2BD119}");
    // One unit short of the 38 characters plus terminator, so the call is refused with 0. The
    // parser below reads the same buffer, so the refused call must also leave the earlier text
    // usable.
    EXPECT_EQ(StringFromGUID2(IID_IErrorInfo, text, 38), 0);

    CLSID back{};
    ASSERT_EQ(CLSIDFromString(text, &back), S_OK);
    EXPECT_TRUE(IsEqualGUID(back, IID_IErrorInfo));
    ASSERT_EQ(CLSIDFromString(u"{1cf2b120-547d-101b-8e65-08002b2bd119}", &back), S_OK);
    EXPECT_TRUE(IsEqualGUID(back, IID_IErrorInfo));
}

TEST(GuidText, BadTextIsRefused) {
    const char16_t* bad[] = {
        u"1CF2B120-547D-101B-8E65-08002B2BD119",     // no braces
        u"{1CF2B120-547D-101B-8E65-08002B2BD11}",    // one digit short
        u"{1CF2B120-547D-101B-8E65-08002B2BD1190}",  // one digit long
        u"{1CF2B120-547D-101B-8E65-08002B2BD119}x",  // trailing text
        u"{1CF2B12G-547D-101B-8E65-08002B2BD119}",   // not a hex digit
        u"{1CF2B120+547D-101B-8E65-08002B2BD119}",   // wrong separator
        u"{ 1CF2B12-547D-101B-8E65-08002B2BD119}",
        u"",
    };
    for (const char16_t* text : bad) {
        // Starts as a known GUID, so a parser that clears or half fills its output before refusing
        // the text is caught.
        CLSID out = IID_IUnknown;
        EXPECT_EQ(CLSIDFromString(text, &out), CO_E_CLASSSTRING) << std::string(text, text + std::char_traits<char16_t>::length(text));
        EXPECT_TRUE(IsEqualGUID(out, IID_IUnknown)) << "written on failure";
    }
}

TEST(TaskMemory, ZeroBytesStillGivesABlock) {
    void* p = CoTaskMemAlloc(0);
    EXPECT_NE(p, nullptr);
    CoTaskMemFree(p);
    CoTaskMemFree(nullptr);
}

TEST(ModuleLoading, FindsTheClassObjectOrSaysWhyNot) {
    // Points at itself to be non-null, so the null check below shows that the failing call cleared
    // it.
    void* out = &out;
    EXPECT_EQ(CoGetClassObjectFromModule("/nonexistent/libnothing.so", CLSID_Keys, IID_IClassFactory, &out),
              CO_E_DLLNOTFOUND);
    EXPECT_EQ(out, nullptr);
    // A library that loads but has no DllGetClassObject.
    EXPECT_EQ(CoGetClassObjectFromModule("libc.so.6", CLSID_Keys, IID_IClassFactory, &out), CO_E_ERRORINDLL);

    IClassFactory* factory = nullptr;
    ASSERT_EQ(CoGetClassObjectFromModule(HVN_MODULE_PATH, CLSID_Keys, IID_IClassFactory,
                                         reinterpret_cast<void**>(&factory)),
              S_OK);
    ASSERT_NE(factory, nullptr);
    factory->Release();
    // An interface id serves as a class id the module does not offer. The module has just loaded,
    // so this error comes from the class lookup and not from loading.
    EXPECT_EQ(CoGetClassObjectFromModule(HVN_MODULE_PATH, IID_IUnknown, IID_IClassFactory, &out),
              CLASS_E_CLASSNOTAVAILABLE);
}

}  // namespace
