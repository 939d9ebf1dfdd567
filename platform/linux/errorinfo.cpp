// Error description objects and the thread's current one.
#include <atomic>
#include <new>

#include "platform/linux/errorinfo.h"

namespace {

// Owns one BSTR field of the error object; null when the field was never set.
class Field {
public:
    Field() = default;
    // A copy would hold the same BSTR and free it a second time.
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;
    ~Field() { SysFreeString(m_s); }

    // The new string is allocated before the old one is freed, so running out of memory leaves the
    // field as it was. Null text succeeds and clears the field.
    HRESULT Set(LPCOLESTR text) {
        BSTR fresh = nullptr;
        if (text) {
            fresh = SysAllocString(text);
            if (!fresh) return E_OUTOFMEMORY;
        }
        SysFreeString(m_s);
        m_s = fresh;
        return S_OK;
    }

    // Hands out a fresh copy that the caller must free with SysFreeString. A field that was never
    // set gives a null BSTR and S_OK, and on failure *out is not written.
    HRESULT Get(BSTR* out) const {
        if (!out) return E_INVALIDARG;
        BSTR copy = nullptr;
        if (m_s) {
            copy = SysAllocStringLen(m_s, SysStringLen(m_s));
            if (!copy) return E_OUTOFMEMORY;
        }
        *out = copy;
        return S_OK;
    }

private:
    BSTR m_s = nullptr;
};

class CErrorInfo final : public IErrorInfo, public ICreateErrorInfo {
public:
    CErrorInfo() = default;
    CErrorInfo(const CErrorInfo&) = delete;
    CErrorInfo& operator=(const CErrorInfo&) = delete;

    // IUnknown, reached through either interface.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        // IUnknown is always answered with the IErrorInfo base. The object has two IUnknown bases
        // at different addresses, and COM compares IUnknown pointers to tell whether two
        // interfaces belong to one object.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IErrorInfo)) {
            *ppv = static_cast<IErrorInfo*>(this);
        } else if (IsEqualIID(riid, IID_ICreateErrorInfo)) {
            *ppv = static_cast<ICreateErrorInfo*>(this);
        } else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    // Relaxed order is enough here, because whoever adds a reference already holds one that keeps
    // the object alive.
    ULONG STDMETHODCALLTYPE AddRef() override { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG STDMETHODCALLTYPE Release() override {
        // Acquire-release order makes writes done by other threads before their Release visible to
        // the thread that runs the destructor.
        ULONG left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;  // COM lifetime: the last reference frees the object
        return left;
    }

    // IErrorInfo
    HRESULT STDMETHODCALLTYPE GetGUID(GUID* pGUID) override {
        if (!pGUID) return E_INVALIDARG;
        *pGUID = m_guid;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetSource(BSTR* out) override { return m_source.Get(out); }
    HRESULT STDMETHODCALLTYPE GetDescription(BSTR* out) override { return m_description.Get(out); }
    HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* out) override { return m_helpFile.Get(out); }
    HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* out) override {
        if (!out) return E_INVALIDARG;
        *out = m_helpContext;
        return S_OK;
    }

    // ICreateErrorInfo
    HRESULT STDMETHODCALLTYPE SetGUID(REFGUID rguid) override {
        m_guid = rguid;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSource(LPOLESTR text) override { return m_source.Set(text); }
    HRESULT STDMETHODCALLTYPE SetDescription(LPOLESTR text) override { return m_description.Set(text); }
    HRESULT STDMETHODCALLTYPE SetHelpFile(LPOLESTR text) override { return m_helpFile.Set(text); }
    HRESULT STDMETHODCALLTYPE SetHelpContext(DWORD context) override {
        m_helpContext = context;
        return S_OK;
    }

private:
    // Private, so the object cannot live on the stack or be deleted from outside; Release is the
    // way to end it.
    ~CErrorInfo() = default;

    // Starts at one: that reference belongs to whoever called CreateErrorInfo.
    std::atomic<ULONG> m_refs{1};
    GUID m_guid = GUID_NULL;
    Field m_source;
    Field m_description;
    Field m_helpFile;
    DWORD m_helpContext = 0;
};

// The thread's current error object; the reference it holds is released when the thread ends.
class CurrentError {
public:
    CurrentError() = default;
    CurrentError(const CurrentError&) = delete;
    CurrentError& operator=(const CurrentError&) = delete;
    ~CurrentError() { Replace(nullptr); }

    // AddRef comes before Release so that setting the object already held cannot drop its count to
    // zero in between. The member is updated before the old object is released, so code run by
    // that Release sees the new state.
    void Replace(IErrorInfo* fresh) {
        if (fresh) fresh->AddRef();
        IErrorInfo* old = m_p;
        m_p = fresh;
        if (old) old->Release();
    }
    // Moves the stored reference to the caller without touching the count. Clearing the member
    // keeps the destructor from releasing it again.
    IErrorInfo* Take() {
        IErrorInfo* p = m_p;
        m_p = nullptr;
        return p;
    }

private:
    IErrorInfo* m_p = nullptr;
};

thread_local CurrentError t_current;

}  // namespace

extern "C" {

HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo) {
    if (!pperrinfo) return E_INVALIDARG;
    auto* object = new (std::nothrow) CErrorInfo();
    if (!object) return E_OUTOFMEMORY;
    *pperrinfo = object;
    return S_OK;
}

HRESULT SetErrorInfo(ULONG dwReserved, IErrorInfo* perrinfo) {
    if (dwReserved != 0) return E_INVALIDARG;
    // The slot takes its own reference, so the caller keeps the one it passed in and must still
    // release it.
    t_current.Replace(perrinfo);
    return S_OK;
}

HRESULT GetErrorInfo(ULONG dwReserved, IErrorInfo** pperrinfo) {
    if (!pperrinfo) return E_INVALIDARG;
    if (dwReserved != 0) return E_INVALIDARG;
    *pperrinfo = t_current.Take();
    // With S_OK the caller owns the reference. A second call in a row gives S_FALSE and null,
    // since the first one emptied the slot.
    return *pperrinfo ? S_OK : S_FALSE;
}

}  // extern "C"
