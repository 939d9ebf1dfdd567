// The class object from DllGetClassObject, the unload answer and aggregation.
#include "tests/registration/registration_support.h"

namespace {

using hvntest::ComPtr;
using regtest::Module;

ComPtr<IClassFactory> Factory() {
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(Module().getClassObject(CLSID_Keys, IID_IClassFactory, reinterpret_cast<void**>(factory.put())), S_OK);
    return factory;
}

TEST(ClassObject, OnlyTheKeysClassIsServed) {
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(Module().getClassObject(IID_IKeys, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(Module().getClassObject(CLSID_Keys, IID_IClassFactory, nullptr), E_POINTER);
    EXPECT_EQ(Module().getClassObject(CLSID_Keys, IID_IKeys, &p), E_NOINTERFACE);
    // The class object is made once and kept.
    EXPECT_EQ(Factory().get(), Factory().get());
}

TEST(ClassObject, ModuleStaysLoadedWhileAnObjectOrALockLives) {
    ASSERT_EQ(Module().canUnloadNow(), S_OK);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(Module().getClassObject(CLSID_Keys, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    EXPECT_EQ(Module().canUnloadNow(), S_FALSE);  // a reference on the class object keeps the code
    IClassFactory* second = nullptr;
    ASSERT_EQ(factory->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&second)), S_OK);
    second->Release();
    EXPECT_EQ(Module().canUnloadNow(), S_FALSE);

    ComPtr<IKeys> keys;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IKeys, reinterpret_cast<void**>(keys.put())), S_OK);
    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    factory->Release();
    EXPECT_EQ(Module().canUnloadNow(), S_FALSE);  // the object and the lock
    keys = ComPtr<IKeys>();
    EXPECT_EQ(Module().canUnloadNow(), S_FALSE);  // the lock alone

    ASSERT_EQ(Module().getClassObject(CLSID_Keys, IID_IUnknown, reinterpret_cast<void**>(&factory)), S_OK);
    ASSERT_EQ(factory->LockServer(FALSE), S_OK);
    // A refused interface destroys the new object at once.
    void* p = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(Module().canUnloadNow(), S_FALSE);  // the reference alone
    factory->Release();
    EXPECT_EQ(Module().canUnloadNow(), S_OK);
}

// An outer object that exposes the inner object's interfaces as its own.
class Outer final : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        ++queries;
        if (IsEqualIID(riid, IID_IUnknown)) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return inner ? inner->QueryInterface(riid, ppv) : E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    ULONG refs = 1;
    int queries = 0;
    IUnknown* inner = nullptr;
};

TEST(ClassObject, AggregatedObjectDelegatesToTheOuterObject) {
    ComPtr<IClassFactory> factory = Factory();
    Outer outer;
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IKeys, &p), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);

    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)), S_OK);
    ASSERT_NE(outer.inner, nullptr);
    EXPECT_EQ(outer.refs, 1u);  // the inner object does not hold its outer one
    EXPECT_EQ(Module().canUnloadNow(), S_FALSE);

    IKeys* keys = nullptr;
    ASSERT_EQ(outer.QueryInterface(IID_IKeys, reinterpret_cast<void**>(&keys)), S_OK);
    EXPECT_EQ(outer.refs, 2u);  // the reference handed out counts on the outer object

    // The aggregated interface answers with the outer object's identity and rules.
    int before = outer.queries;
    IUnknown* identity = nullptr;
    ASSERT_EQ(keys->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
    EXPECT_EQ(outer.queries, before + 1);
    identity->Release();
    ISupportErrorInfo* support = nullptr;
    ASSERT_EQ(keys->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)), S_OK);
    EXPECT_EQ(outer.queries, before + 2);
    support->Release();

    hvntest::Bstr version;
    EXPECT_EQ(keys->get_Version(version.put()), S_OK);
    EXPECT_EQ(version.Text(), "1.3.0.16");
    keys->Release();
    EXPECT_EQ(outer.refs, 1u);

    outer.inner->Release();
    outer.inner = nullptr;
    factory = ComPtr<IClassFactory>();
    EXPECT_EQ(Module().canUnloadNow(), S_OK);
}

}  // namespace
