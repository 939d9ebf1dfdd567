// Error description objects and the per-thread current error object.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/linux/errorinfo.h"

namespace {

// Checks error description objects through their writing and reading interfaces, and the slot in
// which a thread keeps its current error. MakeError fills an object through ICreateErrorInfo and
// returns it as IErrorInfo, and Take turns a returned string into a value while freeing it.
// Release results and the live string count show who still owns what, so the order of the releases
// is part of the checks.
constexpr GUID kSomeGuid = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};

// Takes over the string: the characters are copied by stored length before the string is freed, so
// the argument is dead afterwards. Null gives an empty result.
std::u16string Take(BSTR s) {
    std::u16string out(s ? s : u"", SysStringLen(s));
    SysFreeString(s);
    return out;
}

// A filled error object, as IErrorInfo with one reference.
IErrorInfo* MakeError(const char16_t* description) {
    ICreateErrorInfo* create = nullptr;
    EXPECT_EQ(CreateErrorInfo(&create), S_OK);
    create->SetGUID(kSomeGuid);
    create->SetDescription(const_cast<LPOLESTR>(description));
    IErrorInfo* info = nullptr;
    EXPECT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
    // QueryInterface added a reference for info, so dropping this one leaves exactly the reference
    // the caller gets.
    create->Release();
    return info;
}

TEST(ErrorObject, CarriesWhatWasSetAndNullForTheRest) {
    IErrorInfo* info = MakeError(u"Invalid key type.");
    GUID guid{};
    ASSERT_EQ(info->GetGUID(&guid), S_OK);
    EXPECT_TRUE(IsEqualGUID(guid, kSomeGuid));
    BSTR text = nullptr;
    ASSERT_EQ(info->GetDescription(&text), S_OK);
    EXPECT_EQ(Take(text), u"Invalid key type.");
    // A non-null filler that is not dereferenced; the getter has to overwrite it with null for a
    // field that was not set.
    BSTR source = reinterpret_cast<BSTR>(&guid);
    ASSERT_EQ(info->GetSource(&source), S_OK);
    EXPECT_EQ(source, nullptr);
    BSTR help = reinterpret_cast<BSTR>(&guid);
    ASSERT_EQ(info->GetHelpFile(&help), S_OK);
    EXPECT_EQ(help, nullptr);
    DWORD context = 5;
    ASSERT_EQ(info->GetHelpContext(&context), S_OK);
    EXPECT_EQ(context, 0u);
    EXPECT_EQ(info->Release(), 0u);
}

TEST(ErrorObject, InterfacesShareOneObject) {
    long strings = PlatformLiveStringCount();
    IErrorInfo* info = MakeError(u"x");
    ICreateErrorInfo* create = nullptr;
    ASSERT_EQ(info->QueryInterface(IID_ICreateErrorInfo, reinterpret_cast<void**>(&create)), S_OK);
    create->SetSource(const_cast<LPOLESTR>(u"Halvenor.Keys.1"));
    BSTR source = nullptr;
    ASSERT_EQ(info->GetSource(&source), S_OK);  // set through one face, read through the other
    EXPECT_EQ(Take(source), u"Halvenor.Keys.1");

    IUnknown* a = nullptr;
    IUnknown* b = nullptr;
    ASSERT_EQ(info->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a)), S_OK);
    ASSERT_EQ(create->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b)), S_OK);
    // COM identity: asking for IUnknown through either interface must give the same pointer, which
    // is how callers tell that two interfaces belong to one object.
    EXPECT_EQ(a, b);
    void* other = &a;
    EXPECT_EQ(info->QueryInterface(IID_IDispatch, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    // Four references are open here: info, create, a and b. Three go first, so the last Release
    // can report 0.
    a->Release();
    b->Release();
    create->Release();
    EXPECT_EQ(info->Release(), 0u);
    EXPECT_EQ(PlatformLiveStringCount(), strings);
}

TEST(CurrentErrorObject, GetHandsOverAndClears) {
    IErrorInfo* info = MakeError(u"first");
    ASSERT_EQ(SetErrorInfo(0, info), S_OK);
    info->Release();  // the thread keeps its own reference

    IErrorInfo* taken = nullptr;
    // The slot's reference moves to the caller and is not duplicated. That leaves the slot empty,
    // and the second call returns S_FALSE and clears its output.
    ASSERT_EQ(GetErrorInfo(0, &taken), S_OK);
    EXPECT_EQ(taken, info);
    IErrorInfo* again = info;
    EXPECT_EQ(GetErrorInfo(0, &again), S_FALSE);
    EXPECT_EQ(again, nullptr);

    // A new error object replaces the old one; null clears.
    ASSERT_EQ(SetErrorInfo(0, taken), S_OK);
    IErrorInfo* second = MakeError(u"second");
    ASSERT_EQ(SetErrorInfo(0, second), S_OK);
    // Two references existed, ours and the slot's. Replacing the current object dropped the
    // slot's, so ours is the last.
    EXPECT_EQ(taken->Release(), 0u) << "the replaced object was not released";
    ASSERT_EQ(SetErrorInfo(0, nullptr), S_OK);
    EXPECT_EQ(second->Release(), 0u) << "clearing did not release the object";
    EXPECT_EQ(GetErrorInfo(0, &again), S_FALSE);
}

TEST(CurrentErrorObject, BelongsToTheThread) {
    long strings = PlatformLiveStringCount();
    IErrorInfo* mine = MakeError(u"main");
    ASSERT_EQ(SetErrorInfo(0, mine), S_OK);
    mine->Release();

    // Written by the worker and read after join, so the two threads do not touch it at the same
    // time.
    bool sawNone = false;
    std::thread([&] {
        IErrorInfo* seen = nullptr;
        sawNone = GetErrorInfo(0, &seen) == S_FALSE && seen == nullptr;
        IErrorInfo* theirs = MakeError(u"other thread");
        SetErrorInfo(0, theirs);
        theirs->Release();
        // Left current on purpose: the thread's end releases it.
    }).join();
    EXPECT_TRUE(sawNone);

    IErrorInfo* taken = nullptr;
    ASSERT_EQ(GetErrorInfo(0, &taken), S_OK);
    BSTR text = nullptr;
    taken->GetDescription(&text);
    EXPECT_EQ(Take(text), u"main");
    taken->Release();
    // The baseline predates both objects. One was released just above and the other had to go when
    // its thread ended, before join returned.
    EXPECT_EQ(PlatformLiveStringCount(), strings) << "an error object outlived its thread";
}

}  // namespace
