// VariantChangeType over the scalar types the component and its clients pass: integers of
// every width, R4/R8, VT_BOOL and VT_BSTR, with the rules Automation uses (decimal text with
// surrounding white space, round half to even, overflow fails, true is -1).
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/linux/variant_internal.h"

namespace {

// A source value reduced to one of a few kinds.
struct Scalar {
    enum Kind { Empty, Int, UInt, Real, Bool, Text } kind = Empty;
    int64_t i = 0;
    uint64_t u = 0;
    double d = 0;
    bool single = false;  // Real came from VT_R4: formatted with R4 precision
    bool b = false;
    BSTR text = nullptr;
};

bool IsSpace(OLECHAR c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f'; }

// The text without surrounding white space, as ASCII; false if it holds anything else.
bool TrimmedAscii(BSTR text, std::string& out) {
    UINT len = SysStringLen(text);
    UINT begin = 0;
    while (begin < len && IsSpace(text[begin])) ++begin;
    while (len > begin && IsSpace(text[len - 1])) --len;
    out.clear();
    for (UINT k = begin; k < len; ++k) {
        if (text[k] == 0 || text[k] > 0x7F) return false;
        out.push_back(static_cast<char>(text[k]));
    }
    return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Decimal number: optional sign, digits with an optional fraction, optional exponent.
HRESULT ParseNumber(const std::string& s, Scalar& out) {
    size_t k = 0;
    bool negative = false;
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) negative = s[k++] == '-';
    size_t digitsStart = k;
    while (k < s.size() && IsDigit(s[k])) ++k;
    size_t intDigits = k - digitsStart;
    size_t fracDigits = 0;
    bool integral = true;
    if (k < s.size() && s[k] == '.') {
        integral = false;
        ++k;
        size_t fracStart = k;
        while (k < s.size() && IsDigit(s[k])) ++k;
        fracDigits = k - fracStart;
    }
    if (intDigits + fracDigits == 0) return DISP_E_TYPEMISMATCH;
    if (k < s.size() && (s[k] == 'e' || s[k] == 'E')) {
        integral = false;
        ++k;
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
        size_t expStart = k;
        while (k < s.size() && IsDigit(s[k])) ++k;
        if (k == expStart) return DISP_E_TYPEMISMATCH;
    }
    if (k != s.size()) return DISP_E_TYPEMISMATCH;

    if (integral) {
        uint64_t magnitude = 0;
        bool fits = true;
        for (size_t j = digitsStart; j < digitsStart + intDigits && fits; ++j) {
            unsigned digit = static_cast<unsigned>(s[j] - '0');
            if (magnitude > (UINT64_MAX - digit) / 10) fits = false;
            else magnitude = magnitude * 10 + digit;
        }
        if (fits && negative && magnitude <= (1ull << 63)) {
            out.kind = Scalar::Int;
            out.i = magnitude == (1ull << 63) ? INT64_MIN : -static_cast<int64_t>(magnitude);
            return S_OK;
        }
        if (fits && !negative) {
            if (magnitude <= static_cast<uint64_t>(INT64_MAX)) {
                out.kind = Scalar::Int;
                out.i = static_cast<int64_t>(magnitude);
            } else {
                out.kind = Scalar::UInt;
                out.u = magnitude;
            }
            return S_OK;
        }
        // Too large for any integer: carried on as a double, which overflows integer targets.
    }
    const char* first = s.data() + (s[0] == '+' ? 1 : 0);
    double value = 0;
    auto [end, ec] = std::from_chars(first, s.data() + s.size(), value);
    if (ec == std::errc::result_out_of_range) value = std::strtod(first, nullptr);  // huge or tiny
    else if (ec != std::errc() || end != s.data() + s.size()) return DISP_E_TYPEMISMATCH;
    if (!std::isfinite(value)) return DISP_E_OVERFLOW;
    out.kind = Scalar::Real;
    out.d = value;
    return S_OK;
}

// Reads the plain (already dereferenced) value; VT_NULL, VT_ERROR and others do not convert.
HRESULT ReadScalar(const VARIANT& v, Scalar& out) {
    switch (v.vt) {
    case VT_EMPTY: out.kind = Scalar::Empty; return S_OK;
    case VT_I1: out.kind = Scalar::Int; out.i = v.cVal; return S_OK;
    case VT_I2: out.kind = Scalar::Int; out.i = v.iVal; return S_OK;
    case VT_I4: out.kind = Scalar::Int; out.i = v.lVal; return S_OK;
    case VT_INT: out.kind = Scalar::Int; out.i = v.intVal; return S_OK;
    case VT_I8: out.kind = Scalar::Int; out.i = v.llVal; return S_OK;
    case VT_UI1: out.kind = Scalar::UInt; out.u = v.bVal; return S_OK;
    case VT_UI2: out.kind = Scalar::UInt; out.u = v.uiVal; return S_OK;
    case VT_UI4: out.kind = Scalar::UInt; out.u = v.ulVal; return S_OK;
    case VT_UINT: out.kind = Scalar::UInt; out.u = v.uintVal; return S_OK;
    case VT_UI8: out.kind = Scalar::UInt; out.u = v.ullVal; return S_OK;
    case VT_R4: out.kind = Scalar::Real; out.d = v.fltVal; out.single = true; return S_OK;
    case VT_R8: out.kind = Scalar::Real; out.d = v.dblVal; return S_OK;
    case VT_BOOL: out.kind = Scalar::Bool; out.b = v.boolVal != VARIANT_FALSE; return S_OK;
    case VT_BSTR: out.kind = Scalar::Text; out.text = v.bstrVal; return S_OK;
    default: return DISP_E_TYPEMISMATCH;
    }
}

// Turns text into a number, and leaves every other kind as it is.
HRESULT Numeric(Scalar& s) {
    if (s.kind != Scalar::Text) return S_OK;
    std::string ascii;
    if (!TrimmedAscii(s.text, ascii)) return DISP_E_TYPEMISMATCH;
    return ParseNumber(ascii, s);
}

double RoundHalfEven(double d) {
    double floor = std::floor(d);
    double fraction = d - floor;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(floor, 2.0) != 0)) floor += 1;
    return floor;
}

// An integer of `bits` bits, signed or not, as the low bits of *out.
HRESULT ToInteger(Scalar s, unsigned bits, bool isSigned, uint64_t* out) {
    HRESULT hr = Numeric(s);
    if (FAILED(hr)) return hr;
    const uint64_t mask = bits == 64 ? UINT64_MAX : (1ull << bits) - 1;
    const int64_t smax = static_cast<int64_t>(mask >> 1);
    const int64_t smin = -smax - 1;
    switch (s.kind) {
    case Scalar::Empty:
        *out = 0;
        return S_OK;
    case Scalar::Bool:
        // True is all bits set whatever the width, as Automation gives it.
        *out = s.b ? mask : 0;
        return S_OK;
    case Scalar::Int:
        if (isSigned ? (s.i < smin || s.i > smax) : (s.i < 0 || static_cast<uint64_t>(s.i) > mask))
            return DISP_E_OVERFLOW;
        *out = static_cast<uint64_t>(s.i) & mask;
        return S_OK;
    case Scalar::UInt:
        if (s.u > (isSigned ? static_cast<uint64_t>(smax) : mask)) return DISP_E_OVERFLOW;
        *out = s.u;
        return S_OK;
    case Scalar::Real: {
        if (std::isnan(s.d)) return DISP_E_OVERFLOW;
        double r = RoundHalfEven(s.d);
        double limit = std::ldexp(1.0, static_cast<int>(isSigned ? bits - 1 : bits));
        if (isSigned ? (r < -limit || r >= limit) : (r < 0 || r >= limit)) return DISP_E_OVERFLOW;
        *out = isSigned ? static_cast<uint64_t>(static_cast<int64_t>(r)) & mask : static_cast<uint64_t>(r);
        return S_OK;
    }
    case Scalar::Text:
        break;
    }
    return DISP_E_TYPEMISMATCH;
}

HRESULT ToDouble(Scalar s, double* out) {
    HRESULT hr = Numeric(s);
    if (FAILED(hr)) return hr;
    switch (s.kind) {
    case Scalar::Empty: *out = 0; return S_OK;
    case Scalar::Bool: *out = s.b ? -1.0 : 0.0; return S_OK;
    case Scalar::Int: *out = static_cast<double>(s.i); return S_OK;
    case Scalar::UInt: *out = static_cast<double>(s.u); return S_OK;
    case Scalar::Real: *out = s.d; return S_OK;
    case Scalar::Text: break;
    }
    return DISP_E_TYPEMISMATCH;
}

bool EqualsIgnoringCase(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t k = 0; k < n; ++k) {
        char c = a[k];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != b[k]) return false;
    }
    return true;
}

HRESULT ToBool(Scalar s, VARIANT_BOOL* out) {
    if (s.kind == Scalar::Text) {
        std::string ascii;
        if (!TrimmedAscii(s.text, ascii)) return DISP_E_TYPEMISMATCH;
        if (EqualsIgnoringCase(ascii, "true")) {
            *out = VARIANT_TRUE;
            return S_OK;
        }
        if (EqualsIgnoringCase(ascii, "false")) {
            *out = VARIANT_FALSE;
            return S_OK;
        }
        HRESULT hr = ParseNumber(ascii, s);
        if (FAILED(hr)) return hr;
    }
    bool value = false;
    switch (s.kind) {
    case Scalar::Empty: value = false; break;
    case Scalar::Bool: value = s.b; break;
    case Scalar::Int: value = s.i != 0; break;
    case Scalar::UInt: value = s.u != 0; break;
    case Scalar::Real: value = s.d != 0; break;
    case Scalar::Text: return DISP_E_TYPEMISMATCH;
    }
    *out = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

BSTR AsciiBstr(const std::string& text) {
    BSTR s = SysAllocStringLen(nullptr, static_cast<UINT>(text.size()));
    if (!s) return nullptr;
    for (size_t k = 0; k < text.size(); ++k) s[k] = static_cast<OLECHAR>(static_cast<unsigned char>(text[k]));
    return s;
}

HRESULT ToText(const Scalar& s, BSTR* out) {
    std::string text;
    switch (s.kind) {
    case Scalar::Empty: break;
    case Scalar::Bool: text = s.b ? "True" : "False"; break;
    case Scalar::Int: text = std::to_string(s.i); break;
    case Scalar::UInt: text = std::to_string(s.u); break;
    case Scalar::Real: {
        char buffer[64];
        double d = s.d == 0 ? 0.0 : s.d;  // no "-0"
        std::snprintf(buffer, sizeof buffer, s.single ? "%.7G" : "%.15G", d);
        text = buffer;
        break;
    }
    case Scalar::Text:
        *out = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(s.text), SysStringByteLen(s.text));
        return *out || !s.text ? S_OK : E_OUTOFMEMORY;
    }
    *out = AsciiBstr(text);
    return *out ? S_OK : E_OUTOFMEMORY;
}

struct IntegerTarget {
    VARTYPE vt;
    unsigned bits;
    bool isSigned;
};
constexpr IntegerTarget kIntegerTargets[] = {
    {VT_I1, 8, true},    {VT_UI1, 8, false},  {VT_I2, 16, true},  {VT_UI2, 16, false}, {VT_I4, 32, true},
    {VT_UI4, 32, false}, {VT_INT, 32, true},  {VT_UINT, 32, false}, {VT_I8, 64, true}, {VT_UI8, 64, false},
};

void StoreInteger(VARIANT& v, unsigned bits, uint64_t value) {
    switch (bits) {
    case 8: v.bVal = static_cast<BYTE>(value); break;
    case 16: v.uiVal = static_cast<USHORT>(value); break;
    case 32: v.ulVal = static_cast<ULONG>(value); break;
    default: v.ullVal = value; break;
    }
}

// Scalar conversion into a fresh VARIANT; *result is written only on success.
HRESULT ConvertScalar(const VARIANT& value, VARTYPE vt, VARIANT* result) {
    Scalar s;
    HRESULT hr = ReadScalar(value, s);
    if (FAILED(hr)) return hr;
    VARIANT v;
    VariantInit(&v);
    for (const IntegerTarget& target : kIntegerTargets) {
        if (target.vt != vt) continue;
        uint64_t bits = 0;
        hr = ToInteger(s, target.bits, target.isSigned, &bits);
        if (FAILED(hr)) return hr;
        StoreInteger(v, target.bits, bits);
        v.vt = vt;
        *result = v;
        return S_OK;
    }
    switch (vt) {
    case VT_R8:
    case VT_R4: {
        double d = 0;
        hr = ToDouble(s, &d);
        if (FAILED(hr)) return hr;
        if (vt == VT_R4) {
            if (std::isfinite(d) && std::fabs(d) > FLT_MAX) return DISP_E_OVERFLOW;
            v.fltVal = static_cast<float>(d);
        } else {
            v.dblVal = d;
        }
        break;
    }
    case VT_BOOL:
        hr = ToBool(s, &v.boolVal);
        if (FAILED(hr)) return hr;
        break;
    case VT_BSTR:
        hr = ToText(s, &v.bstrVal);
        if (FAILED(hr)) return hr;
        break;
    default:
        return DISP_E_BADVARTYPE;
    }
    v.vt = vt;
    *result = v;
    return S_OK;
}

bool IsSupportedTarget(VARTYPE vt) {
    if (vt == (VT_ARRAY | VT_UI1)) return true;
    switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_ERROR:
    case VT_R4:
    case VT_R8:
    case VT_BOOL:
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH:
        return true;
    default:
        for (const IntegerTarget& target : kIntegerTargets)
            if (target.vt == vt) return true;
        return false;
    }
}

// Conversion of a plain value; the result is new and owned by the caller.
HRESULT Coerce(const VARIANT& value, VARTYPE vt, VARIANT* result) {
    VariantInit(result);
    if (value.vt == vt) return VariantCopy(result, &value);
    if (!IsSupportedTarget(vt)) return DISP_E_BADVARTYPE;
    if (vt == VT_EMPTY) return S_OK;
    if (vt == VT_NULL) {
        if (value.vt != VT_EMPTY) return DISP_E_TYPEMISMATCH;
        result->vt = VT_NULL;
        return S_OK;
    }
    if (vt == VT_UNKNOWN && value.vt == VT_DISPATCH) {
        result->punkVal = value.punkVal;
        if (result->punkVal) result->punkVal->AddRef();
        result->vt = VT_UNKNOWN;
        return S_OK;
    }
    if (vt == VT_DISPATCH && value.vt == VT_UNKNOWN) {
        void* dispatch = nullptr;
        if (value.punkVal) {
            HRESULT hr = value.punkVal->QueryInterface(IID_IDispatch, &dispatch);
            if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
        }
        result->pdispVal = static_cast<IDispatch*>(dispatch);
        result->vt = VT_DISPATCH;
        return S_OK;
    }
    if ((vt & VT_ARRAY) || (value.vt & VT_ARRAY) || vt == VT_ERROR || vt == VT_UNKNOWN || vt == VT_DISPATCH)
        return DISP_E_TYPEMISMATCH;
    return ConvertScalar(value, vt, result);
}

}  // namespace

extern "C" HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT /*wFlags*/, VARTYPE vt) {
    if (!pvargDest || !pvarSrc) return E_INVALIDARG;
    VARIANT value;
    HRESULT hr = hvn::platform::BorrowReferenced(pvarSrc, &value);
    if (FAILED(hr)) return hr;
    VARIANT result;
    hr = Coerce(value, vt, &result);
    if (FAILED(hr)) return hr;
    // The result owns its own copy, so the source may be the destination.
    hr = VariantClear(pvargDest);
    if (FAILED(hr)) {
        VariantClear(&result);
        return hr;
    }
    *pvargDest = result;
    return S_OK;
}
