/*
 * Checks the COM behaviour of the key object rather than its cryptography: which interfaces each
 * class answers, object identity, reference counts, the module lock and aggregation. Most objects
 * come from the helper functions; tests that need a given class, an outer object or a failing
 * creation call CKeys::CreateInstance directly. References taken through raw pointers are released
 * by hand, and the order matters under aggregation, where the inner object goes last.
 */
#include "component/keys.h"

#include "component/module.h"
#include "tests/support/test_support.h"

using namespace hvntest;

// The text has eight characters, so the length check also shows that no terminator is counted.
TEST(KeysObject, VersionIsFixed) {
    ComPtr<IKeys> keys = NewKeys();
    Bstr version;
    ASSERT_EQ(keys->get_Version(version.put()), S_OK);
    EXPECT_EQ(version.Text(), "1.3.0.16");
    EXPECT_EQ(version.Length(), 8u);
}

// One implementation, two classes: only Keys2 objects answer IKeys2.
TEST(KeysObject, QueryInterfaceOfEachClass) {
    struct Case {
        const IID* iid;
        HRESULT keys, keys2;
    };
    // The two result columns differ only in the IKeys2 row.
    const Case cases[] = {{&IID_IUnknown, S_OK, S_OK},
                          {&IID_IKeys, S_OK, S_OK},
                          {&IID_IDispatch, S_OK, S_OK},
                          {&IID_ISupportErrorInfo, S_OK, S_OK},
                          {&IID_IKeys2, E_NOINTERFACE, S_OK},
                          {&IID_IClassFactory, E_NOINTERFACE, E_NOINTERFACE},
                          {&IID_IErrorInfo, E_NOINTERFACE, E_NOINTERFACE}};
    for (KeysClass kind : {KeysClass::Keys, KeysClass::Keys2}) {
        const bool isKeys2 = kind == KeysClass::Keys2;
        ComPtr<IUnknown> keys;
        ASSERT_EQ(CKeys::CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(keys.put()), kind), S_OK);
        for (const Case& c : cases) {
            // Starts as a non-null junk value, so that null after a refusal proves QueryInterface
            // cleared it.
            void* p = reinterpret_cast<void*>(1);
            HRESULT hr = keys->QueryInterface(*c.iid, &p);
            EXPECT_EQ(hr, isKeys2 ? c.keys2 : c.keys) << isKeys2;
            // Whatever interface was asked for, its table begins with the IUnknown methods, so
            // this cast can give back the reference.
            if (SUCCEEDED(hr)) static_cast<IUnknown*>(p)->Release();
            else EXPECT_EQ(p, nullptr);
        }
        // One identity: IUnknown from any interface is the same pointer.
        IUnknown* a = nullptr;
        IUnknown* b = nullptr;
        ISupportErrorInfo* support = nullptr;
        ASSERT_EQ(keys->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)), S_OK);
        keys->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
        support->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
        EXPECT_EQ(a, b);
        EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IKeys), S_OK);
        EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IKeys2), isKeys2 ? S_OK : S_FALSE);
        // Stricter than QueryInterface: IDispatch is answered there, yet it is not reported as a
        // source of error information.
        EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
        EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IUnknown), S_FALSE);
        a->Release();
        b->Release();
        support->Release();
    }
}

// The IKeys members reached through an IKeys2 pointer are the IKeys ones, at the same places.
TEST(KeysObject, Keys2IsAWorkingIKeys) {
    ComPtr<IKeys2> keys2 = NewKeys2();
    ComPtr<IKeys> keys;
    ASSERT_EQ(keys2->QueryInterface(IID_IKeys, reinterpret_cast<void**>(keys.put())), S_OK);
    Bstr version;
    ASSERT_EQ(keys->get_Version(version.put()), S_OK);
    EXPECT_EQ(version.Text(), "1.3.0.16");
    SHORT bits = 0;
    // Nothing was loaded, so the call must fail; the error is checked as a Keys2 one although it
    // came through an IKeys pointer.
    EXPECT_TRUE(IsKeys2Error(keys->get_BitCount(RSAkey, &bits), 30002));
}

// Counts are compared with the value at the start, not with zero, so objects alive elsewhere do
// not matter. The inner scope drops the last reference before the final check.
TEST(KeysObject, LifetimeHoldsTheModuleLock) {
    LONG before = ModuleLockCount();
    {
        ComPtr<IKeys> keys = NewKeys();
        EXPECT_EQ(ModuleLockCount(), before + 1);
        keys->AddRef();
        EXPECT_EQ(keys->Release(), 1u);
    }
    EXPECT_EQ(ModuleLockCount(), before);
}

// The object exists before its first query fails, so creation has to release it again; a leak
// would leave the lock count one higher.
TEST(KeysObject, FailedQueryDestroysTheNewObject) {
    LONG before = ModuleLockCount();
    void* p = nullptr;
    EXPECT_EQ(CKeys::CreateInstance(nullptr, IID_IClassFactory, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(ModuleLockCount(), before);
    EXPECT_EQ(CKeys::CreateInstance(nullptr, IID_IKeys, nullptr), E_POINTER);
}

TEST(KeysObject, AggregationOnlyThroughIUnknown) {
    // A minimal outer object: it forwards everything but its own identity to the inner object.
    struct Outer final : IUnknown {
        // The inner object's own IUnknown, filled in by CreateInstance below. It must be set
        // before any query is forwarded.
        IUnknown* inner = nullptr;
        ULONG refs = 1;
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
            if (IsEqualIID(riid, IID_IUnknown)) {
                *ppv = this;
                AddRef();
                return S_OK;
            }
            return inner->QueryInterface(riid, ppv);
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
        // The outer object lives on the stack, so reaching zero deletes nothing; refs is only a
        // counter to look at.
        ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    } outer;

    void* p = nullptr;
    // With an outer object, only IUnknown may be requested at creation, because the outer object
    // needs the inner one's own, non-forwarding IUnknown.
    EXPECT_EQ(CKeys::CreateInstance(&outer, IID_IKeys, &p), CLASS_E_NOAGGREGATION);
    ASSERT_EQ(CKeys::CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)), S_OK);
    IKeys* keys = nullptr;
    ASSERT_EQ(outer.inner->QueryInterface(IID_IKeys, reinterpret_cast<void**>(&keys)), S_OK);
    ULONG outerRefs = outer.refs;
    keys->AddRef();  // goes to the outer object
    EXPECT_EQ(outer.refs, outerRefs + 1);
    IUnknown* identity = nullptr;
    keys->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    EXPECT_EQ(identity, &outer);
    identity->Release();
    // Two releases, one for the QueryInterface and one for the explicit AddRef; both go to the
    // outer object.
    keys->Release();
    keys->Release();
    // The inner object's own count is separate from the outer one, and this was its last
    // reference.
    EXPECT_EQ(outer.inner->Release(), 0u);
}
