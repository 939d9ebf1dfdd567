// VARIANT lifetime: init, clear, copy and copy through references.
#include "platform/linux/variant_internal.h"

namespace hvn::platform {

// VT_VARIANT is left out on purpose: it is valid as an array element or behind a reference, but
// not as the plain type of a value. IsValidType adds it back for those two cases.
bool IsScalarType(VARTYPE base) {
    switch (base) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_DECIMAL:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_BOOL:
    case VT_UNKNOWN:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
        return true;
    default:
        return false;
    }
}

// Splits the type word into base type and flags, then judges the combination. VT_BYREF |
// VT_VARIANT passes, while plain VT_VARIANT and VT_BYREF | VT_EMPTY do not.
bool IsValidType(VARTYPE vt) {
    VARTYPE base = vt & VT_TYPEMASK;
    VARTYPE extra = vt & ~VT_TYPEMASK;
    // Any flag besides array and by-reference makes the type invalid, whatever the base.
    if (extra & ~(VT_ARRAY | VT_BYREF)) return false;
    // Tested before VT_BYREF, so a reference to an array is judged by its element type here.
    if (vt & VT_ARRAY) return base != VT_EMPTY && base != VT_NULL && (IsScalarType(base) || base == VT_VARIANT);
    if (vt & VT_BYREF) return base != VT_EMPTY && base != VT_NULL && (IsScalarType(base) || base == VT_VARIANT);
    return IsScalarType(base);
}

namespace {

// Bytes a by-reference value of this base type points at.
size_t ReferencedSize(VARTYPE base) {
    switch (base) {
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
    case VT_CY:
    case VT_DATE:
        return 8;
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH:
        return sizeof(void*);
    default:
        // Zero means the size is not known here. BorrowReferenced handles arrays, VT_VARIANT and
        // VT_DECIMAL before it asks, and turns a zero into DISP_E_BADVARTYPE.
        return 0;
    }
}

}  // namespace

// Produces a bitwise view of the value with one level of reference removed. No string, array or
// interface is duplicated or given a new reference, so the caller must not clear *out and must
// keep the source alive while using it.
HRESULT BorrowReferenced(const VARIANT* src, VARIANT* out) {
    if (!IsValidType(src->vt)) return DISP_E_BADVARTYPE;
    if (!(src->vt & VT_BYREF)) {
        *out = *src;
        return S_OK;
    }
    if (!src->byref) return E_INVALIDARG;
    VARTYPE vt = src->vt & ~VT_BYREF;
    if (vt == VT_VARIANT) {
        const VARIANT* inner = src->pvarVal;
        // A reference to a reference is not followed further, as on the real platform.
        if ((inner->vt & VT_BYREF) || !IsValidType(inner->vt)) return E_INVALIDARG;
        *out = *inner;
        return S_OK;
    }
    // Clears the whole value first, so a narrow copy below leaves the remaining bytes zero rather
    // than indeterminate.
    VariantInit(out);
    if (vt & VT_ARRAY) {
        out->parray = *src->pparray;
    } else if (vt == VT_DECIMAL) {
        out->decVal = *src->pdecVal;  // fills the whole VARIANT; the type word is set below
    } else {
        size_t size = ReferencedSize(vt);
        if (size == 0) return DISP_E_BADVARTYPE;
        // The union members start at the same address, so copying the right number of bytes to
        // llVal fills whichever member the type selects. For VT_BYREF | VT_I2 that is two bytes,
        // read back through iVal.
        std::memcpy(&out->llVal, src->byref, size);
    }
    out->vt = vt;
    return S_OK;
}

}  // namespace hvn::platform

using namespace hvn::platform;

extern "C" {

// Releases nothing. Use it on raw storage or after ownership has moved on; a VARIANT that still
// owns something needs VariantClear.
void VariantInit(VARIANTARG* pvarg) {
    if (!pvarg) return;
    std::memset(pvarg, 0, sizeof(*pvarg));
    pvarg->vt = VT_EMPTY;
}

// Frees what the value owns and resets it to VT_EMPTY. If the type is invalid or the array cannot
// be destroyed, it returns before the reset, so the caller still holds the old type and pointer.
HRESULT VariantClear(VARIANTARG* pvarg) {
    if (!pvarg) return E_INVALIDARG;
    VARTYPE vt = pvarg->vt;
    if (!IsValidType(vt)) return DISP_E_BADVARTYPE;
    // By-reference forms own nothing.
    if (!(vt & VT_BYREF)) {
        if (vt & VT_ARRAY) {
            HRESULT hr = SafeArrayDestroy(pvarg->parray);
            if (FAILED(hr)) return hr;
        } else if (vt == VT_BSTR) {
            SysFreeString(pvarg->bstrVal);
        } else if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
            // punkVal and pdispVal share storage and IDispatch derives from IUnknown, so one
            // Release call serves both types.
            if (pvarg->punkVal) pvarg->punkVal->Release();
        }
    }
    VariantInit(pvarg);
    return S_OK;
}

// Makes an owned copy of strings, arrays and interface references. A by-reference source is copied
// as the bare pointer, so both values then refer to the same storage; VariantCopyInd is the one
// that dereferences.
HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
    if (!pvargDest || !pvargSrc) return E_INVALIDARG;
    if (pvargDest == pvargSrc) return S_OK;
    VARTYPE vt = pvargSrc->vt;
    if (!IsValidType(vt)) return DISP_E_BADVARTYPE;

    // Build the copy first, so a failure leaves the destination as it was.
    VARIANT copy = *pvargSrc;
    if (!(vt & VT_BYREF)) {
        if (vt & VT_ARRAY) {
            HRESULT hr = SafeArrayCopy(pvargSrc->parray, &copy.parray);
            if (FAILED(hr)) return hr;
        } else if (vt == VT_BSTR && pvargSrc->bstrVal) {
            // Copies by byte length, not up to a terminator, so embedded nulls and odd byte counts
            // survive. A null string skips this branch and stays null.
            copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(pvargSrc->bstrVal),
                                                 SysStringByteLen(pvargSrc->bstrVal));
            if (!copy.bstrVal) return E_OUTOFMEMORY;
        } else if ((vt == VT_UNKNOWN || vt == VT_DISPATCH) && copy.punkVal) {
            // The extra reference is taken before the destination is cleared. If the destination
            // held the last reference to this same object, clearing first would destroy it.
            copy.punkVal->AddRef();
        }
    }
    HRESULT hr = VariantClear(pvargDest);
    if (FAILED(hr)) {
        // The destination could not be cleared, so the finished copy has no owner and is released
        // here.
        VariantClear(&copy);
        return hr;
    }
    *pvargDest = copy;
    return S_OK;
}

// The borrowed view is turned into an owned copy before the destination is touched. The
// destination may therefore be the source itself or the VARIANT the source refers to.
HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc) {
    if (!pvarDest || !pvargSrc) return E_INVALIDARG;
    // Not cleared on any path, because its pointers still belong to the source.
    VARIANT borrowed;
    HRESULT hr = BorrowReferenced(pvargSrc, &borrowed);
    if (FAILED(hr)) return hr;
    VARIANT copy;
    VariantInit(&copy);
    hr = VariantCopy(&copy, &borrowed);
    if (FAILED(hr)) return hr;
    hr = VariantClear(pvarDest);
    if (FAILED(hr)) {
        VariantClear(&copy);
        return hr;
    }
    *pvarDest = copy;
    return S_OK;
}

}  // extern "C"
