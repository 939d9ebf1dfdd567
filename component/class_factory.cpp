#include "component/class_factory.h"

#include <atomic>

#include "component/keys.h"
#include "component/module.h"

namespace {

// The class object lives for the module's life and holds one reference on itself. Any other
// reference locks the module, as LockServer does, so a host holding the class object does not
// unload the code behind it.
class CKeysClassFactory final : public IClassFactory {
public:
    explicit CKeysClassFactory(KeysClass kind) : m_class(kind) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        ULONG refs = ++m_refs;
        if (refs == 2) ModuleLock();
        return refs;
    }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG refs = --m_refs;
        if (refs == 1) ModuleUnlock();
        return refs;
    }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        return CKeys::CreateInstance(outer, riid, ppv, m_class);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        lock ? ModuleLock() : ModuleUnlock();
        return S_OK;
    }

private:
    const KeysClass m_class;
    std::atomic<ULONG> m_refs{1};
};

}  // namespace

HRESULT GetKeysClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualCLSID(rclsid, CLSID_Keys)) {
        static CKeysClassFactory factory(KeysClass::Keys);
        return factory.QueryInterface(riid, ppv);
    }
    if (IsEqualCLSID(rclsid, CLSID_Keys2)) {
        static CKeysClassFactory factory2(KeysClass::Keys2);
        return factory2.QueryInterface(riid, ppv);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}
