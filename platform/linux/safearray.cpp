// One-dimensional SAFEARRAYs. The descriptor and the element storage are separate blocks, so
// the element storage can be zero-length without the descriptor special-casing it.
#include <atomic>
#include <cstdlib>

#include "platform/linux/oleauto.h"

namespace {

// Implements the one-dimensional array API over a zeroed descriptor that points to a separately
// allocated element block. Creation fixes the element type, size and bound, and the helpers switch
// on that stored type to release or deep-copy the elements. Copying goes through the same creation
// path and then fills the new array, so a partly filled copy can be destroyed like any other
// array. The lock count ties data access to destruction: an array whose data is still being
// accessed refuses to be destroyed. One atomic counter follows successful creations and
// destructions.
std::atomic<long> g_liveArrays{0};

// Element kinds the array must release or deep-copy.
constexpr USHORT kFeatureBstr = 0x0100;
constexpr USHORT kFeatureUnknown = 0x0200;
constexpr USHORT kFeatureDispatch = 0x0400;
constexpr USHORT kFeatureVariant = 0x0800;
// SafeArrayAccessData refuses once cLocks has reached this value, so at most 65535 accesses can be
// outstanding on one array.
constexpr ULONG kMaxLocks = 0xFFFF;

// Element size of a supported element type, 0 for types arrays of this platform do not hold.
ULONG ElementSize(VARTYPE vt) {
    switch (vt) {
    case VT_I1:
    case VT_UI1:
        return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
        return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
        return 8;
    case VT_BSTR:
        // The slot holds just the pointer; the characters live in the string's own allocation,
        // which is why release and copy treat this type apart.
        return sizeof(BSTR);
    case VT_UNKNOWN:
    case VT_DISPATCH:
        return sizeof(IUnknown*);
    case VT_VARIANT:
        return sizeof(VARIANT);
    // Zero doubles as the "unsupported" answer, which SafeArrayCreate turns into a null result.
    default:
        return 0;
    }
}

// Describes the elements to readers of the descriptor. ReleaseElements and CopyElements switch on
// psa->vt instead, so a new owning type needs a case there as well as here.
USHORT FeaturesOf(VARTYPE vt) {
    switch (vt) {
    case VT_BSTR:
        return FADF_HAVEVARTYPE | kFeatureBstr;
    case VT_UNKNOWN:
        return FADF_HAVEVARTYPE | kFeatureUnknown;
    case VT_DISPATCH:
        return FADF_HAVEVARTYPE | kFeatureDispatch;
    case VT_VARIANT:
        return FADF_HAVEVARTYPE | kFeatureVariant;
    default:
        return FADF_HAVEVARTYPE;
    }
}

// Reading the first bound is enough because SafeArrayCreate accepts exactly one dimension.
ULONG Count(const SAFEARRAY* psa) { return psa->rgsabound[0].cElements; }

// Releases what the elements own and leaves them zero.
void ReleaseElements(SAFEARRAY* psa) {
    ULONG n = Count(psa);
    switch (psa->vt) {
    case VT_BSTR: {
        auto* items = static_cast<BSTR*>(psa->pvData);
        for (ULONG i = 0; i < n; ++i) {
            SysFreeString(items[i]);
            items[i] = nullptr;
        }
        break;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH: {
        auto* items = static_cast<IUnknown**>(psa->pvData);
        for (ULONG i = 0; i < n; ++i) {
            if (items[i]) items[i]->Release();
            items[i] = nullptr;
        }
        break;
    }
    case VT_VARIANT: {
        auto* items = static_cast<VARIANT*>(psa->pvData);
        // VariantClear goes by the vt of the single element, so one array may mix strings,
        // interfaces and numbers.
        for (ULONG i = 0; i < n; ++i) VariantClear(&items[i]);
        break;
    }
    // The remaining types are plain numbers that own nothing.
    default:
        break;
    }
}

// Copies the elements of src into the zeroed storage of dst (same type and count).
HRESULT CopyElements(const SAFEARRAY* src, SAFEARRAY* dst) {
    ULONG n = Count(src);
    switch (src->vt) {
    case VT_BSTR: {
        auto* from = static_cast<BSTR*>(src->pvData);
        auto* to = static_cast<BSTR*>(dst->pvData);
        for (ULONG i = 0; i < n; ++i) {
            // A null string stays null, since the target slot is already zero from calloc.
            if (!from[i]) continue;
            // Copying by byte length keeps embedded null characters and odd-length binary strings
            // intact.
            to[i] = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(from[i]), SysStringByteLen(from[i]));
            // The slots not reached yet are still null, so SafeArrayCopy can destroy the partial
            // copy.
            if (!to[i]) return E_OUTOFMEMORY;
        }
        return S_OK;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH: {
        auto* from = static_cast<IUnknown**>(src->pvData);
        auto* to = static_cast<IUnknown**>(dst->pvData);
        for (ULONG i = 0; i < n; ++i) {
            to[i] = from[i];
            // The object itself is shared, not cloned; the copy needs its own reference because
            // each array releases its elements on destruction.
            if (to[i]) to[i]->AddRef();
        }
        return S_OK;
    }
    case VT_VARIANT: {
        auto* from = static_cast<VARIANT*>(src->pvData);
        auto* to = static_cast<VARIANT*>(dst->pvData);
        for (ULONG i = 0; i < n; ++i) {
            HRESULT hr = VariantCopy(&to[i], &from[i]);
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    }
    default:
        // Numbers are copied as raw bytes: 10 elements of VT_I4 are 10 * 4 = 40 bytes.
        if (n) std::memcpy(dst->pvData, src->pvData, static_cast<size_t>(n) * src->cbElements);
        return S_OK;
    }
}

}  // namespace

extern "C" {

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
    // The descriptor holds one bound: more dimensions are not offered.
    if (cDims != 1 || !rgsabound) return nullptr;
    ULONG size = ElementSize(vt);
    if (size == 0) return nullptr;
    // Multiplied in 64 bits because a 32-bit product can wrap: 0x20000000 elements of 8 bytes need
    // 0x100000000 bytes, which would truncate to 0 and pass the limit below.
    uint64_t bytes = static_cast<uint64_t>(rgsabound[0].cElements) * size;
    if (bytes > 0x7FFFFFFFull) return nullptr;

    auto* psa = static_cast<SAFEARRAY*>(std::calloc(1, sizeof(SAFEARRAY)));
    if (!psa) return nullptr;
    // Never a null data pointer, even for zero elements: callers may pass it to memcpy.
    psa->pvData = std::calloc(bytes ? static_cast<size_t>(bytes) : 1, 1);
    if (!psa->pvData) {
        std::free(psa);
        return nullptr;
    }
    psa->cDims = 1;
    psa->fFeatures = FeaturesOf(vt);
    psa->cbElements = size;
    psa->cLocks = 0;
    psa->vt = vt;
    // The bound is copied, so the caller's SAFEARRAYBOUND need not outlive the call.
    psa->rgsabound[0] = rgsabound[0];
    if (vt == VT_VARIANT) {
        auto* items = static_cast<VARIANT*>(psa->pvData);
        for (ULONG i = 0; i < rgsabound[0].cElements; ++i) VariantInit(&items[i]);
    }
    // Counted only after the last step that can fail, so the early returns have nothing to undo.
    g_liveArrays.fetch_add(1, std::memory_order_relaxed);
    return psa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
    SAFEARRAYBOUND bound{cElements, lLbound};
    return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
    if (!psa) return S_OK;
    // The array stays whole and alive in this case; the caller has to end its accesses and then
    // destroy it again.
    if (psa->cLocks > 0) return E_UNEXPECTED;
    // This must come before the frees, as it reads both the descriptor and the element block.
    ReleaseElements(psa);
    std::free(psa->pvData);
    std::free(psa);
    g_liveArrays.fetch_sub(1, std::memory_order_relaxed);
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa ? psa->cDims : 0; }

UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa ? psa->cbElements : 0; }

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
    if (!psa || !pvt) return E_INVALIDARG;
    *pvt = psa->vt;
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
    if (!psa || !plLbound) return E_INVALIDARG;
    // Dimensions are numbered from 1, so 0 is a bad index.
    if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
    *plLbound = psa->rgsabound[0].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
    if (!psa || !plUbound) return E_INVALIDARG;
    if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
    // Wraps as the 32-bit bound does on the real platform; zero elements give lower - 1.
    int64_t upper = static_cast<int64_t>(psa->rgsabound[0].lLbound) + psa->rgsabound[0].cElements - 1;
    *plUbound = static_cast<LONG>(upper);
    return S_OK;
}

// Each successful call needs a matching SafeArrayUnaccessData, or SafeArrayDestroy keeps failing
// with E_UNEXPECTED.
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
    if (!psa || !ppvData) return E_INVALIDARG;
    if (psa->cLocks >= kMaxLocks) return E_UNEXPECTED;
    ++psa->cLocks;
    *ppvData = psa->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) {
    if (!psa) return E_INVALIDARG;
    // An unmatched call is refused, since counting below zero would spoil the check in
    // SafeArrayDestroy.
    if (psa->cLocks == 0) return E_UNEXPECTED;
    --psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
    if (!ppsaOut) return E_INVALIDARG;
    // Copying a null array succeeds and gives null, so callers must not take S_OK as proof of an
    // array.
    if (!psa) {
        *ppsaOut = nullptr;
        return S_OK;
    }
    // The copy keeps the lower bound but starts with no locks, even when the source is locked.
    SAFEARRAY* copy = SafeArrayCreate(psa->vt, psa->cDims, psa->rgsabound);
    if (!copy) return E_OUTOFMEMORY;
    HRESULT hr = CopyElements(psa, copy);
    if (FAILED(hr)) {
        SafeArrayDestroy(copy);
        return hr;
    }
    *ppsaOut = copy;
    return S_OK;
}

// The number of arrays created and not yet destroyed. The relaxed order makes it a plain count; it
// does not synchronise other data between threads.
long PlatformLiveArrayCount() { return g_liveArrays.load(std::memory_order_relaxed); }

}  // extern "C"
