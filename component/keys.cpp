/*
 * Creates the object behind Keys and Keys2, keeps its key slots and carries its COM identity. The
 * public IUnknown methods go to the outer object while there is one, and the Inner methods do the
 * real counting and interface lookup. The slot methods take no lock themselves; members call them
 * inside GuardedMember, which holds the object's call mutex.
 */
#include "component/keys.h"

#include "component/conventions.h"
#include "component/module.h"

HRESULT CKeys::CreateInstance(IUnknown* outer, REFIID riid, void** ppv, KeysClass kind) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // An outer object needs the inner unknown first, since any other interface would send its
    // calls straight back to the outer one.
    if (outer && !IsEqualIID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    CKeys* object = new (std::nothrow) CKeys(outer, kind);
    if (!object) return E_OUTOFMEMORY;
    // Hold a reference across the query so a failed query destroys the object.
    object->InnerAddRef();
    // The count goes 0, 1, 2 and, after the release below, back to 1, which is the caller's
    // reference. With a failed query it goes 0, 1, 0.
    HRESULT hr = outer ? (object->InnerAddRef(), *ppv = object->InnerUnknown(), S_OK)
                       : object->InnerQueryInterface(riid, ppv);
    object->InnerRelease();
    return hr;
}

CKeys::CKeys(IUnknown* outer, KeysClass kind)
    : m_outer(outer),
      m_class(kind),
      m_admits(kind == KeysClass::Keys2 ? hvn::KeyTypeSet::All() : hvn::KeyTypeSet{hvn::KeyType::Rsa, hvn::KeyType::Dsa}) {
    m_inner.owner = this;
    SetupCryptoForObject();
    ModuleLock();
}

CKeys::~CKeys() {
    ModuleUnlock();
    for (hvn::SshKey& slot : m_slots) slot = {};
}

const hvn::SshKey* CKeys::Slot(SSHKeyTypes keyType) const {
    // Must come before the indexing, because the value comes from the caller and may be any
    // integer.
    if (!AdmitsType(keyType)) return nullptr;
    const hvn::SshKey& slot = m_slots[keyType];
    return slot ? &slot : nullptr;
}

bool CKeys::StoreSlot(hvn::SshKey key) {
    // An empty key is refused, so a failed generation passed straight in comes back as false.
    if (!key || !m_admits.Has(key.Type())) return false;
    m_slots[static_cast<int>(key.Type())] = std::move(key);
    return true;
}

void CKeys::ClearSlot(SSHKeyTypes keyType) {
    if (AdmitsType(keyType)) m_slots[keyType] = {};
}

const RSA* CKeys::RsaSlot() const {
    const hvn::SshKey* key = Slot(RSAkey);
    return key ? key->Rsa() : nullptr;
}

const DSA* CKeys::DsaSlot() const {
    const hvn::SshKey* key = Slot(DSAkey);
    return key ? key->Dsa() : nullptr;
}

HRESULT CKeys::InnerQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown)) {
        // The identity of an aggregated object is the outer one; ours is the inner unknown.
        *ppv = m_outer ? static_cast<IUnknown*>(&m_inner) : static_cast<IUnknown*>(static_cast<IKeys*>(this));
    } else if (IsEqualIID(riid, IID_IKeys) || IsEqualIID(riid, IID_IDispatch) ||
               (m_class == KeysClass::Keys2 && IsEqualIID(riid, IID_IKeys2))) {
        // One function table serves all three: IKeys2 begins with IKeys, which begins with IDispatch.
        *ppv = static_cast<IKeys2*>(this);
    } else if (IsEqualIID(riid, IID_ISupportErrorInfo)) {
        *ppv = static_cast<ISupportErrorInfo*>(this);
    } else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Called through the pointer handed out, so the inner unknown counts here while the other
    // interfaces of an aggregated object count on the outer one.
    static_cast<IUnknown*>(*ppv)->AddRef();
    return S_OK;
}

ULONG CKeys::InnerAddRef() { return static_cast<ULONG>(++m_refCount); }

ULONG CKeys::InnerRelease() {
    // The count is kept in a local because the object is gone after delete this.
    int32_t count = --m_refCount;
    if (count == 0) delete this;
    return static_cast<ULONG>(count);
}

HRESULT CKeys::QueryInterface(REFIID riid, void** ppv) {
    return m_outer ? m_outer->QueryInterface(riid, ppv) : InnerQueryInterface(riid, ppv);
}

ULONG CKeys::AddRef() { return m_outer ? m_outer->AddRef() : InnerAddRef(); }

ULONG CKeys::Release() { return m_outer ? m_outer->Release() : InnerRelease(); }

HRESULT CKeys::InterfaceSupportsErrorInfo(REFIID riid) {
    if (IsEqualIID(riid, IID_IKeys)) return S_OK;
    // S_FALSE is the plain no of this method; a Keys object gives it for IKeys2, which it does not
    // hand out.
    return m_class == KeysClass::Keys2 && IsEqualIID(riid, IID_IKeys2) ? S_OK : S_FALSE;
}

HRESULT CKeys::get_Version(BSTR* pVal) {
    return GuardedMember([&] { return StoreTextResult("1.3.0.16", pVal); });
}
