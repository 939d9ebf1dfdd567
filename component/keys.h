// CKeys: the object behind the classes Keys and Keys2, holding one key slot per key type it
// admits. A Keys object admits RSA and DSA and answers IKeys; a Keys2 object admits all four
// types and answers IKeys2 too.
#pragma once

#include <atomic>
#include <mutex>

#include "component/conventions.h"
#include "component/errors.h"
#include "component/hvnkeys.h"
#include "encoding/openssl_owners.h"
#include "keyfile/kdf_budget.h"
#include "keymodel/ssh_key.h"

class CSshBuffer;
struct LoadLimits;

enum class KeysClass { Keys, Keys2 };

class CKeys final : public IKeys2, public ISupportErrorInfo {
public:
    // The one place objects are made. With an outer object only IUnknown may be asked for
    // (CLASS_E_NOAGGREGATION otherwise); the outer object then receives the inner IUnknown.
    static HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv, KeysClass kind = KeysClass::Keys);

    KeysClass Class() const { return m_class; }
    const CLSID& ClassId() const { return m_class == KeysClass::Keys2 ? CLSID_Keys2 : CLSID_Keys; }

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

    // The slots, a small table keyed by type; each owns its key, and storing a key frees the
    // one it replaces. Only the admitted types have a slot (class Keys: RSA and DSA).
    bool AdmitsType(SSHKeyTypes keyType) const { return m_admits.HasSlot(keyType); }
    hvn::KeyTypeSet AdmittedTypes() const { return m_admits; }
    // Null when the slot is empty or the type has none.
    const hvn::SshKey* Slot(SSHKeyTypes keyType) const;
    // Into the slot of the key's type; false (and nothing changed) for an empty key or a type
    // without a slot.
    bool StoreSlot(hvn::SshKey key);
    void ClearSlot(SSHKeyTypes keyType);
    bool SlotFilled(SSHKeyTypes keyType) const { return Slot(keyType) != nullptr; }
    // The key derivation work one Load may spend, in rounds (keyfile/kdf_budget.h; KdfWorkLimit).
    uint32_t KdfLimitRounds() const { return m_kdfLimitRounds; }
    // The legacy objects of the RSA and DSA slots, for the members that read their numbers.
    const RSA* RsaSlot() const;
    const DSA* DsaSlot() const;

    // The private key text SaveAs writes and PrivateKeyText returns; reports its own errors.
    HRESULT BuildPrivateText(SSHKeyTypes keyType, BSTR format, const VARIANT& password, CSshBuffer& out);
    // What one Load of this object may spend (privkey/load.h; keys2_kdf_limit.cpp).
    LoadLimits ObjectLoadLimits() const;

    // Internal routines shared by members of different files; each reports its own error.
    HRESULT WritePublicBlob(SSHKeyTypes keyType, CSshBuffer& out);
    HRESULT WritePrivateKeyBlob(SSHKeyTypes keyType, CSshBuffer& out);
    HRESULT ReadPrivateKeyBlob(SSHKeyTypes keyType, CSshBuffer& in);
    HRESULT ReadOtherPrivateKeyBlob(SSHKeyTypes keyType, CSshBuffer& in);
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
    const hvn::KeyTypeSet m_admits;
    hvn::SshKey m_slots[hvn::kKeyTypeCount];
    uint32_t m_kdfLimitRounds = hvn::kDefaultKdfLimitRounds;
};
