// CKeys: the object behind the classes Keys and Keys2. A Keys object admits the RSA and DSA
// slots and answers IKeys; a Keys2 object admits every SSHKeyTypes value and answers IKeys2 too.
#pragma once

#include <atomic>
#include <mutex>

#include "component/conventions.h"
#include "component/errors.h"
#include "component/hvnkeys.h"
#include "encoding/openssl_owners.h"

class CSshBuffer;

enum class KeysClass { Keys, Keys2 };

class CKeys final : public IKeys2, public ISupportErrorInfo {
public:
    // The one place objects are made. With an outer object only IUnknown may be asked for
    // (CLASS_E_NOAGGREGATION otherwise); the outer object then receives the inner IUnknown.
    static HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv, KeysClass kind = KeysClass::Keys);

    KeysClass Class() const { return m_class; }
    const CLSID& ClassId() const { return m_class == KeysClass::Keys2 ? CLSID_Keys2 : CLSID_Keys; }
    // The key types this object's slots take: RSAkey and DSAkey, and on Keys2 also ED25519key
    // and ECDSAkey. Any other value is an invalid key type (30002).
    bool AdmitsType(SSHKeyTypes keyType) const {
        return keyType == RSAkey || keyType == DSAkey ||
               (m_class == KeysClass::Keys2 && (keyType == ED25519key || keyType == ECDSAkey));
    }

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

    // IKeys2 (keys2_*.cpp; answered on Keys2 objects only, which alone give out IKeys2)
    HRESULT STDMETHODCALLTYPE get_HasKey(SSHKeyTypes KeyType, VARIANT_BOOL* pVal) override;
    HRESULT STDMETHODCALLTYPE LoadKey(BSTR Filename, VARIANT Password, SSHKeyTypes* KeyType) override;
    HRESULT STDMETHODCALLTYPE get_Comment(SSHKeyTypes KeyType, BSTR* pVal) override;
    HRESULT STDMETHODCALLTYPE put_Comment(SSHKeyTypes KeyType, BSTR newVal) override;
    HRESULT STDMETHODCALLTYPE SaveAs(SSHKeyTypes KeyType, BSTR Filename, BSTR Format, VARIANT Password) override;
    HRESULT STDMETHODCALLTYPE get_PrivateKeyText(SSHKeyTypes KeyType, BSTR Format, VARIANT Password,
                                                 BSTR* pVal) override;
    HRESULT STDMETHODCALLTYPE get_Fingerprint(SSHKeyTypes KeyType, VARIANT Digest, BSTR* pVal) override;
    HRESULT STDMETHODCALLTYPE get_KeyTypeName(SSHKeyTypes KeyType, BSTR* pVal) override;
    HRESULT STDMETHODCALLTYPE Sign(SSHKeyTypes KeyType, VARIANT Data, BSTR Namespace, VARIANT HashAlg,
                                   BSTR* pVal) override;
    HRESULT STDMETHODCALLTYPE Verify(BSTR Signature, VARIANT Data, BSTR Namespace, VARIANT PublicKey,
                                     VARIANT_BOOL* pVal) override;
    HRESULT STDMETHODCALLTYPE Certify(SSHKeyTypes CAKeyType, BSTR PublicKey, BSTR Identity, BSTR Principals,
                                      BSTR ValidAfter, BSTR ValidBefore, BSTR CertType, VARIANT Serial,
                                      VARIANT Options, BSTR* pVal) override;
    HRESULT STDMETHODCALLTYPE CertificateInfo(BSTR Line, BSTR* pVal) override;
    HRESULT STDMETHODCALLTYPE CertificateCheck(BSTR Line, VARIANT CAPublicKey, VARIANT_BOOL* pVal) override;
    HRESULT STDMETHODCALLTYPE get_KdfWorkLimit(LONG* pVal) override;
    HRESULT STDMETHODCALLTYPE put_KdfWorkLimit(LONG newVal) override;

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
    // gives each caller a whole result instead of a torn slot. Errors name the object's class.
    template <class Body>
    HRESULT GuardedMember(Body&& body) noexcept {
        std::lock_guard<std::mutex> lock(m_callMutex);
        ErrorReportingClass reporting(ClassId());
        return ::GuardedMember(std::forward<Body>(body));
    }

private:
    CKeys(IUnknown* outer, KeysClass kind);
    // The type information IDispatch serves: IKeys from type library 1.0, or IKeys2 from type
    // library 2 on Keys2 objects.
    HRESULT DispatchTypeInfo(ITypeInfo** info) const;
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
    const KeysClass m_class;
    Inner m_inner;
    hvn::RsaPtr m_rsa;
    hvn::DsaPtr m_dsa;
};
