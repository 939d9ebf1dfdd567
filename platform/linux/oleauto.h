// Automation data types: BSTR, VARIANT and SAFEARRAY with their functions.
#pragma once

#include "platform/linux/unknown.h"

using VARTYPE = uint16_t;
using VARIANT_BOOL = int16_t;

// All sixteen bits are set, so ~VARIANT_TRUE is VARIANT_FALSE. Storing 1 instead would fail a
// comparison with VARIANT_TRUE.
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_VOID = 24,
    VT_HRESULT = 25,
    VT_PTR = 26,
    VT_SAFEARRAY = 27,
    VT_USERDEFINED = 29,
    // VT_ARRAY and VT_BYREF are flags combined with an element type: an array of strings is 0x2000
    // | 8 = 0x2008, and masking that with VT_TYPEMASK gives back 8, VT_BSTR.
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

// Only pointers to it are needed here, and dispatch.h includes this header, so a forward
// declaration avoids a circular include.
struct IDispatch;

// Currency: a 64-bit integer of ten-thousandths.
union CY {
    // Lo comes first to match a little-endian int64. An amount of 1.5 is int64 15000, so Lo is
    // 15000 and Hi 0; -1 is -10000, so Hi is -1 and Lo 4294957296.
    struct {
        ULONG Lo;
        LONG Hi;
    };
    LONGLONG int64;
};

// A 96-bit integer (Hi32, Lo64) divided by 10^scale (0 to 28); sign DECIMAL_NEG or 0. It fills a
// whole VARIANT, its first word lying under the type word.
struct DECIMAL {
    // Shares its bytes with VARIANT::vt, so assigning a whole DECIMAL to decVal overwrites the
    // type; set vt to VT_DECIMAL after the assignment.
    USHORT wReserved;
    BYTE scale;
    BYTE sign;
    ULONG Hi32;
    // With scale 1, sign DECIMAL_NEG, Hi32 0 and Lo64 125 the value is -12.5.
    ULONGLONG Lo64;
};
constexpr BYTE DECIMAL_NEG = 0x80;

// The last valid index is lLbound + cElements - 1: three elements from 1 run 1 to 3, and an empty
// dimension ends one below its lower bound.
struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};

constexpr USHORT FADF_HAVEVARTYPE = 0x0080;

struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    void* pvData;
    VARTYPE vt;  // element type (real platforms keep it in front of the descriptor)
    // Declared with one entry, so sizeof(SAFEARRAY) has room for one dimension; a descriptor with
    // more needs extra storage behind the struct.
    SAFEARRAYBOUND rgsabound[1];
};

struct VARIANT {
    union {
        struct {
            VARTYPE vt;
            WORD wReserved1;
            WORD wReserved2;
            WORD wReserved3;
            // The members overlap, and vt tells which one is valid. The pointer forms such as
            // plVal go with VT_BYREF and refer to storage the VARIANT does not own.
            union {
                LONGLONG llVal;
                LONG lVal;
                BYTE bVal;
                SHORT iVal;
                FLOAT fltVal;
                DOUBLE dblVal;
                VARIANT_BOOL boolVal;
                SCODE scode;
                DATE date;
                BSTR bstrVal;
                IUnknown* punkVal;
                IDispatch* pdispVal;
                SAFEARRAY* parray;
                BYTE* pbVal;
                SHORT* piVal;
                LONG* plVal;
                FLOAT* pfltVal;
                DOUBLE* pdblVal;
                VARIANT_BOOL* pboolVal;
                SCODE* pscode;
                BSTR* pbstrVal;
                IUnknown** ppunkVal;
                IDispatch** ppdispVal;
                SAFEARRAY** pparray;
                VARIANT* pvarVal;
                void* byref;
                signed char cVal;
                USHORT uiVal;
                ULONG ulVal;
                ULONGLONG ullVal;
                INT intVal;
                UINT uintVal;
                CY cyVal;
                CY* pcyVal;
                DATE* pdate;
                // A DECIMAL is too big for this eight-byte union, so by reference it is a pointer
                // here, while by value it is decVal, over the whole VARIANT.
                DECIMAL* pdecVal;
            };
        };
        DECIMAL decVal;
    };
};
// Holds the layout that decVal relies on; a new field that grew either type would stop the build
// here.
static_assert(sizeof(DECIMAL) == 16 && sizeof(VARIANT) == 16);
using VARIANTARG = VARIANT;

// VariantChangeType flags
constexpr USHORT VARIANT_NOVALUEPROP = 0x01;
constexpr USHORT VARIANT_ALPHABOOL = 0x02;

extern "C" {
HVN_PLATFORM_API BSTR SysAllocString(const OLECHAR* psz);
// Takes a count of UTF-16 units, so the text may contain zeros, whereas SysAllocString stops at
// the first one.
HVN_PLATFORM_API BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui);
HVN_PLATFORM_API BSTR SysAllocStringByteLen(LPCSTR psz, UINT len);
HVN_PLATFORM_API INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len);
HVN_PLATFORM_API void SysFreeString(BSTR bstrString);
HVN_PLATFORM_API UINT SysStringLen(BSTR pbstr);
// Counts bytes, where SysStringLen counts two-byte units: "abc" is 6 here and 3 there.
HVN_PLATFORM_API UINT SysStringByteLen(BSTR bstr);

HVN_PLATFORM_API void VariantInit(VARIANTARG* pvarg);
HVN_PLATFORM_API HRESULT VariantClear(VARIANTARG* pvarg);
HVN_PLATFORM_API HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc);
// Follows a VT_BYREF source and copies the value it refers to, where VariantCopy keeps the
// reference.
HVN_PLATFORM_API HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc);
HVN_PLATFORM_API HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags,
                                           VARTYPE vt);

HVN_PLATFORM_API SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound);
HVN_PLATFORM_API SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
HVN_PLATFORM_API HRESULT SafeArrayDestroy(SAFEARRAY* psa);
HVN_PLATFORM_API UINT SafeArrayGetDim(SAFEARRAY* psa);
HVN_PLATFORM_API UINT SafeArrayGetElemsize(SAFEARRAY* psa);
HVN_PLATFORM_API HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt);
// Dimensions are numbered from 1, not 0.
HVN_PLATFORM_API HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
HVN_PLATFORM_API HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);
// Locks the array; each successful call needs a matching SafeArrayUnaccessData.
HVN_PLATFORM_API HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
HVN_PLATFORM_API HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);
HVN_PLATFORM_API HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut);

// Test-build hooks: live BSTR and SAFEARRAY counts, so leak tests need no allocator tricks.
HVN_PLATFORM_API long PlatformLiveStringCount();
HVN_PLATFORM_API long PlatformLiveArrayCount();
}
