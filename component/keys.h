// CKeys: the object behind the class Keys, holding one RSA slot and one DSA slot.
#pragma once

#include <atomic>
#include <mutex>

#include "component/conventions.h"
#include "component/hvnkeys.h"
#include "encoding/openssl_owners.h"

class CSshBuffer;

class CKeys final : public IKeys, public ISupportErrorInfo {
public:
    // The one place objects are made. With an outer object only IUnknown may be asked for
    // (CLASS_E_NOAGGREGATION otherwise); the outer object then receives the inner IUnknown.
    static HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv);

    // IUnknown (delegating to the outer object while aggregated)
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // ISupportErrorInfo
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override;

    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                            DISPID* rgDispId) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                                     VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

    // IKeys
    HRESULT STDMETHODCALLTYPE get_FingerPrint(SSHKeyTypes KeyType, VARIANT DigestType, BSTR* pVal) override;
    HRESULT STDMETHODCALLTYPE get_BitCount(SSHKeyTypes KeyType, SHORT* pVal) override;
    HRESULT STDMETHODCALLTYPE get_FingerPrintData(SSHKeyTypes KeyType, VARIANT DigestType, VARIANT* pVal) override;
    HRESULT STDMETHODCALLTYPE Generate(SSHKeyTypes KeyType, VARIANT BitCount) override;
    HRESULT STDMETHODCALLTYPE Load(BSTR Filename, VARIANT Password) override;
    HRESULT STDMETHODCALLTYPE Save(SSHKeyTypes KeyType, BSTR Filename, VARIANT Password) override;
    HRESULT STDMETHODCALLTYPE get_PrivateKey(SSHKeyTypes KeyType, BSTR* pVal) override;
    HRESULT STDMETHODCALLTYPE put_PrivateKey(SSHKeyTypes KeyType, BSTR newVal) override;
    HRESULT STDMETHODCALLTYPE get_PublicKey(SSHKeyTypes KeyType, BSTR* pVal) override;
    HRESULT STDMETHODCALLTYPE get_PublicKeyOpenSSH(SSHKeyTypes KeyType, BSTR* pVal) override;
    HRESULT STDMETHODCALLTYPE get_PublicKeySSH(SSHKeyTypes KeyType, BSTR* pVal) override;
    HRESULT STDMETHODCALLTYPE get_PublicKeyRSA1(BSTR* pVal) override;
    HRESULT STDMETHODCALLTYPE get_PrivateKeyData(SSHKeyTypes KeyType, SAFEARRAY** ret) override;
    HRESULT STDMETHODCALLTYPE put_PrivateKeyData(SSHKeyTypes KeyType, SAFEARRAY** newVal) override;
    HRESULT STDMETHODCALLTYPE get_PublicKeyData(SSHKeyTypes KeyType, SAFEARRAY** ret) override;
    HRESULT STDMETHODCALLTYPE get_Version(BSTR* pVal) override;
    HRESULT STDMETHODCALLTYPE get_BubbleBabble(SSHKeyTypes KeyType, BSTR* pVal) override;
    HRESULT STDMETHODCALLTYPE PublicKeyLoad(BSTR Filename) override;
    HRESULT STDMETHODCALLTYPE PublicKeySave(SSHKeyTypes KeyType, BSTR Filename) override;
    HRESULT STDMETHODCALLTYPE ToXmlString(SSHKeyTypes KeyType, VARIANT_BOOL IncludePrivate, BSTR* ret) override;
    HRESULT STDMETHODCALLTYPE FromXmlString(BSTR XmlKey) override;

    // The slots. Each owns its key; storing a new key frees the one it replaces.
    RSA* RsaSlot() const { return m_rsa.get(); }
    DSA* DsaSlot() const { return m_dsa.get(); }
    void StoreRsa(hvn::RsaPtr key) { m_rsa = std::move(key); }
    void StoreDsa(hvn::DsaPtr key) { m_dsa = std::move(key); }
    bool SlotFilled(SSHKeyTypes keyType) const {
        return (keyType == RSAkey && m_rsa) || (keyType == DSAkey && m_dsa);
    }

    // Internal routines shared by members of different files; each reports its own error.
    HRESULT WritePublicBlob(SSHKeyTypes keyType, CSshBuffer& out);
    HRESULT WritePrivateKeyBlob(SSHKeyTypes keyType, CSshBuffer& out);
    HRESULT ReadPrivateKeyBlob(SSHKeyTypes keyType, CSshBuffer& in);
    HRESULT ComputeFingerprint(SSHKeyTypes keyType, VARIANT digestType, uint8_t digest[20], LONG* selector);

    // The inner, non-delegating IUnknown that an outer object holds.
    IUnknown* InnerUnknown() { return &m_inner; }

private:
    // Every IKeys member body runs through this (unqualified calls in members find it before the
    // free GuardedMember): one call at a time per object, so an object shared between threads
    // gives each caller a whole result instead of a torn slot.
    template <class Body>
    HRESULT GuardedMember(Body&& body) noexcept {
        std::lock_guard<std::mutex> lock(m_callMutex);
        return ::GuardedMember(std::forward<Body>(body));
    }

private:
    explicit CKeys(IUnknown* outer);
    virtual ~CKeys();

    HRESULT InnerQueryInterface(REFIID riid, void** ppv);
    ULONG InnerAddRef();
    ULONG InnerRelease();

    struct Inner final : IUnknown {
        CKeys* owner = nullptr;
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
            return owner->InnerQueryInterface(riid, ppv);
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return owner->InnerAddRef(); }
        ULONG STDMETHODCALLTYPE Release() override { return owner->InnerRelease(); }
    };

    std::atomic<int32_t> m_refCount{0};
    std::mutex m_callMutex;
    IUnknown* m_outer;  // not owned: the outer object owns us
    Inner m_inner;
    hvn::RsaPtr m_rsa;
    hvn::DsaPtr m_dsa;
};
