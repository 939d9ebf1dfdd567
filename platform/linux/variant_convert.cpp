// VariantChangeType over the scalar types the component and its clients pass: integers of
// every width, R4/R8, VT_BOOL and VT_BSTR, and VT_CY, VT_DATE and VT_DECIMAL as sources, with
// the rules Automation uses (numeric text as the invariant locale writes it, round half to even,
// overflow fails, true is -1).
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/linux/variant_internal.h"

namespace {

using uint128 = unsigned __int128;

// A source value reduced to one of a few kinds.
struct Scalar {
    // Says which fields below hold the value: i for Int, u for UInt, d with its two flags for
    // Real, b for Bool, text for Text, and magnitude, scale and negative for Scaled. The others
    // are not to be read.
    enum Kind { Empty, Int, UInt, Real, Scaled, Bool, Text } kind = Empty;
    int64_t i = 0;
    uint64_t u = 0;
    double d = 0;
    bool single = false;  // Real came from VT_R4: formatted with R4 precision
    bool date = false;    // Real came from VT_DATE: formatted as a date
    // Scaled (VT_CY, VT_DECIMAL): magnitude / 10^scale, negative when `negative`.
    uint128 magnitude = 0;
    // Counts decimal digits after the point: 12.5 from a VT_CY is magnitude 125000 with scale 4.
    unsigned scale = 0;
    bool negative = false;
    bool b = false;
    // Borrowed from the source VARIANT. It is not freed here, and the source must outlive the
    // Scalar.
    BSTR text = nullptr;
};

// The largest scale ReadScalar accepts. 10^28 is far below 2^128, so Pow10 of it is exact and
// doubling a remainder in ToInteger cannot overflow.
constexpr unsigned kMaxDecimalScale = 28;

uint128 Pow10(unsigned n) {
    uint128 p = 1;
    while (n--) p *= 10;
    // Pow10(0) is 1, so a scale of zero divides by one and needs no special case.
    return p;
}

// ASCII white space only. A no-break space is not trimmed, and TrimmedAscii then refuses the text
// for it.
bool IsSpace(OLECHAR c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f'; }

// The invariant locale's currency sign; "$" is taken as one too.
constexpr OLECHAR kCurrencySign = 0x00A4;

// The text without surrounding white space, as ASCII (the currency sign as "$"); false if it
// holds anything else.
bool TrimmedAscii(BSTR text, std::string& out) {
    // Uses the stored length rather than a terminator, so an embedded null is seen, and refused
    // below. A null BSTR has length zero and counts as empty text.
    UINT len = SysStringLen(text);
    UINT begin = 0;
    while (begin < len && IsSpace(text[begin])) ++begin;
    while (len > begin && IsSpace(text[len - 1])) --len;
    out.clear();
    for (UINT k = begin; k < len; ++k) {
        if (text[k] == kCurrencySign) out.push_back('$');
        else if (text[k] == 0 || text[k] > 0x7F) return false;
        else out.push_back(static_cast<char>(text[k]));
    }
    return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Plain decimal number: optional sign, digits with an optional fraction, optional exponent.
HRESULT ParsePlainNumber(const std::string& s, Scalar& out) {
    // Expects text already cleaned by ParseNumber. First checks the whole shape, then takes the
    // exact integer route if there is no point or exponent, and a double otherwise.
    size_t k = 0;
    bool negative = false;
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) negative = s[k++] == '-';
    size_t digitsStart = k;
    while (k < s.size() && IsDigit(s[k])) ++k;
    size_t intDigits = k - digitsStart;
    size_t fracDigits = 0;
    bool integral = true;
    if (k < s.size() && s[k] == '.') {
        // A point makes the value a Real even without fraction digits, so "5." does not take the
        // integer route.
        integral = false;
        ++k;
        size_t fracStart = k;
        while (k < s.size() && IsDigit(s[k])) ++k;
        fracDigits = k - fracStart;
    }
    // Digits on either side of the point are enough: "5." and ".5" pass, "." does not.
    if (intDigits + fracDigits == 0) return DISP_E_TYPEMISMATCH;
    if (k < s.size() && (s[k] == 'e' || s[k] == 'E')) {
        integral = false;
        ++k;
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
        size_t expStart = k;
        while (k < s.size() && IsDigit(s[k])) ++k;
        // An exponent mark needs at least one digit, so "1e" and "1e+" are refused.
        if (k == expStart) return DISP_E_TYPEMISMATCH;
    }
    if (k != s.size()) return DISP_E_TYPEMISMATCH;

    if (integral) {
        uint64_t magnitude = 0;
        bool fits = true;
        for (size_t j = digitsStart; j < digitsStart + intDigits && fits; ++j) {
            unsigned digit = static_cast<unsigned>(s[j] - '0');
            // Tests for overflow before multiplying. With 1844674407370955161 so far, a next digit
            // of 5 gives exactly UINT64_MAX and fits, while a 6 lowers the bound to
            // 1844674407370955160 and fails.
            if (magnitude > (UINT64_MAX - digit) / 10) fits = false;
            else magnitude = magnitude * 10 + digit;
        }
        if (fits && negative && magnitude <= (1ull << 63)) {
            out.kind = Scalar::Int;
            // 2^63 has no positive int64_t form, so it maps straight to INT64_MIN instead of being
            // negated.
            out.i = magnitude == (1ull << 63) ? INT64_MIN : -static_cast<int64_t>(magnitude);
            return S_OK;
        }
        if (fits && !negative) {
            // Int is preferred, and UInt is used just for values above INT64_MAX.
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
    // from_chars does not accept a leading plus, so it is stepped over.
    const char* first = s.data() + (s[0] == '+' ? 1 : 0);
    double value = 0;
    auto [end, ec] = std::from_chars(first, s.data() + s.size(), value);
    // from_chars leaves value unchanged when out of range, so strtod decides which way it went:
    // "1e400" becomes infinity and fails below, "1e-400" becomes zero and is accepted.
    if (ec == std::errc::result_out_of_range) value = std::strtod(first, nullptr);  // huge or tiny
    else if (ec != std::errc() || end != s.data() + s.size()) return DISP_E_TYPEMISMATCH;
    if (!std::isfinite(value)) return DISP_E_OVERFLOW;
    out.kind = Scalar::Real;
    out.d = value;
    return S_OK;
}

bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "&H" hex and "&O" octal. As in Basic, up to 16 bits is a 16-bit pattern and up to 32 bits a
// 32-bit one, so "&HFFFF" is -1.
HRESULT ParseHexOctal(const std::string& s, Scalar& out) {
    // Reads s[1] unchecked; ParseNumber calls this with at least two characters.
    const bool hex = s[1] == 'H' || s[1] == 'h';
    if (!hex && s[1] != 'O' && s[1] != 'o') return DISP_E_TYPEMISMATCH;
    const unsigned shift = hex ? 4 : 3;
    uint64_t value = 0;
    for (size_t k = 2; k < s.size(); ++k) {
        char c = s[k];
        if (hex ? !IsHexDigit(c) : (c < '0' || c > '7')) return DISP_E_TYPEMISMATCH;
        // Setting bit 0x20 lowers a letter's case: 'F' becomes 'f', and 'f' - 'a' + 10 is 15.
        unsigned digit = IsDigit(c) ? unsigned(c - '0') : unsigned((c | 0x20) - 'a' + 10);
        // Fails if the bits about to be shifted out are not all zero. Leading zeros therefore do
        // not count towards the limit, but a 17th significant hex digit overflows.
        if (value >> (64 - shift)) return DISP_E_OVERFLOW;
        value = (value << shift) | digit;
    }
    // The prefix alone, without a digit after it, is not a number.
    if (s.size() == 2) return DISP_E_TYPEMISMATCH;
    out.kind = Scalar::Int;
    // The width follows from the value, not from how many digits were typed: "&H0000FFFF" is also
    // -1, "&H8000" is -32768, and "&H10000" is 65536.
    if (value <= 0xFFFF) out.i = static_cast<int16_t>(value);
    else if (value <= 0xFFFFFFFF) out.i = static_cast<int32_t>(value);
    else if (value <= static_cast<uint64_t>(INT64_MAX)) out.i = static_cast<int64_t>(value);
    else out.kind = Scalar::UInt, out.u = value;
    return S_OK;
}

// Numeric text as Automation reads it with the invariant locale: "&H"/"&O" prefixes, a sign
// before or after the number, parentheses for a negative one, a currency sign before or after,
// "," between digits of the whole part, "." before the fraction, an exponent.
HRESULT ParseNumber(const std::string& text, Scalar& out) {
    // Handled before signs and parentheses, so the prefix cannot be combined with either; "-&H1"
    // stops at the "&" below and fails.
    if (text.size() >= 2 && text[0] == '&') return ParseHexOctal(text, out);
    std::string s = text;
    bool parens = false;
    if (!s.empty() && s.front() == '(') {
        if (s.size() < 2 || s.back() != ')') return DISP_E_TYPEMISMATCH;
        // White space was trimmed outside the parentheses only, so "( 5 )" still has spaces here
        // and is refused.
        s = s.substr(1, s.size() - 2);
        parens = true;
    }
    size_t k = 0;
    bool sign = false, negative = false, currency = false;
    // Consumes one sign or currency mark at k and reports whether it did. The flags are shared by
    // the calls before and after the digits, so a mark used in front cannot be used again behind:
    // "-$5" and "$5-" pass, "-5-" does not.
    auto takeMark = [&] {
        if (k >= s.size()) return false;
        if (!currency && s[k] == '$') return currency = true, ++k, true;
        if (!sign && (s[k] == '+' || s[k] == '-')) return sign = true, negative = s[k++] == '-', true;
        return false;
    };
    while (takeMark()) {
    }
    // Collects the digits, point and exponent without separators, so ParsePlainNumber sees one
    // simple form.
    std::string plain;
    bool digitBefore = false, point = false;
    for (; k < s.size(); ++k) {
        const char c = s[k];
        if (IsDigit(c)) {
            plain += c;
            digitBefore = true;
        } else if (c == ',' && !point && digitBefore && k + 1 < s.size() && IsDigit(s[k + 1])) {
            // The comma is dropped. Group sizes are not checked, so "1,2,3" reads as 123, but each
            // comma needs a digit right after it, so "1,,2" fails.
            continue;
        } else if (c == '.' && !point) {
            plain += c;
            point = true;
        } else if (c == 'e' || c == 'E') {
            // The exponent is taken whole and ends the loop, so just trailing marks may follow it.
            // Missing exponent digits are left for ParsePlainNumber to refuse.
            plain += c;
            ++k;
            if (k < s.size() && (s[k] == '+' || s[k] == '-')) plain += s[k++];
            while (k < s.size() && IsDigit(s[k])) plain += s[k++];
            break;
        } else {
            break;
        }
    }
    while (takeMark()) {
    }
    // Leftover characters mean the text was not entirely a number. Parentheses already mean
    // negative, so "(-5)" is refused.
    if (k != s.size() || (parens && sign)) return DISP_E_TYPEMISMATCH;
    // "(1,234.5)" arrives here as plain "1234.5" and is parsed as "-1234.5". Text without any
    // digits is refused inside.
    return ParsePlainNumber(((negative || parens) ? "-" : "") + plain, out);
}

// Reads the plain (already dereferenced) value; VT_NULL, VT_ERROR and others do not convert.
HRESULT ReadScalar(const VARIANT& v, Scalar& out) {
    // Expects out freshly constructed, since each case sets the fields of its own kind and relies
    // on the defaults for the rest, such as single and date.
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
    // Any nonzero pattern counts as true, not just VARIANT_TRUE.
    case VT_BOOL: out.kind = Scalar::Bool; out.b = v.boolVal != VARIANT_FALSE; return S_OK;
    case VT_BSTR: out.kind = Scalar::Text; out.text = v.bstrVal; return S_OK;
    case VT_DATE: out.kind = Scalar::Real; out.d = v.date; out.date = true; return S_OK;
    case VT_CY:
        out.kind = Scalar::Scaled;
        out.negative = v.cyVal.int64 < 0;
        // Negating the smallest int64 directly would overflow, so one is added before negating and
        // again after widening. For -5: -(-5 + 1) = 4, then 4 + 1 = 5.
        out.magnitude = out.negative ? uint128(-(v.cyVal.int64 + 1)) + 1 : uint128(v.cyVal.int64);
        out.scale = 4;
        return S_OK;
    case VT_DECIMAL:
        // The scale limit keeps Pow10 in range, and sign bits other than the negative flag mark a
        // malformed value.
        if (v.decVal.scale > kMaxDecimalScale || (v.decVal.sign & ~DECIMAL_NEG)) return E_INVALIDARG;
        out.kind = Scalar::Scaled;
        out.negative = v.decVal.sign == DECIMAL_NEG;
        // The magnitude is 96 bits wide: Hi32 lies above the 64 bits of Lo64.
        out.magnitude = (uint128(v.decVal.Hi32) << 64) | v.decVal.Lo64;
        out.scale = v.decVal.scale;
        return S_OK;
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
    // floor also rounds negatives down, so the fraction is never negative. 2.5 has the even floor
    // 2 and stays there; -2.5 has floor -3, which is odd, and moves up to -2.
    double floor = std::floor(d);
    double fraction = d - floor;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(floor, 2.0) != 0)) floor += 1;
    return floor;
}

// An integer of `bits` bits, signed or not, as the low bits of *out.
HRESULT ToInteger(Scalar s, unsigned bits, bool isSigned, uint64_t* out) {
    // s is a by-value copy, so turning its text into a number leaves the caller's Scalar as it
    // was.
    HRESULT hr = Numeric(s);
    if (FAILED(hr)) return hr;
    // 64 bits is a separate case because shifting a 64-bit one by 64 is undefined. For 16 bits the
    // mask is 0xFFFF, smax is 32767 and smin is -32768.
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
        // An unsigned target refuses any negative number: the integer -1 overflows VT_UI1,
        // although the Boolean true gives 255 there.
        if (isSigned ? (s.i < smin || s.i > smax) : (s.i < 0 || static_cast<uint64_t>(s.i) > mask))
            return DISP_E_OVERFLOW;
        *out = static_cast<uint64_t>(s.i) & mask;
        return S_OK;
    case Scalar::UInt:
        if (s.u > (isSigned ? static_cast<uint64_t>(smax) : mask)) return DISP_E_OVERFLOW;
        *out = s.u;
        return S_OK;
    case Scalar::Real: {
        // Comparisons with NaN are false, so it would slip through the range test below and reach
        // an undefined cast.
        if (std::isnan(s.d)) return DISP_E_OVERFLOW;
        double r = RoundHalfEven(s.d);
        // The limit is a power of two, which a double holds exactly; INT64_MAX and UINT64_MAX
        // would round up. That is why the upper test is r >= limit.
        double limit = std::ldexp(1.0, static_cast<int>(isSigned ? bits - 1 : bits));
        // The range is tested after rounding. For VT_I2, 32767.5 becomes 32768 and fails, while
        // -32768.5 becomes -32768 and fits. For unsigned targets -0.5 rounds to zero and passes.
        if (isSigned ? (r < -limit || r >= limit) : (r < 0 || r >= limit)) return DISP_E_OVERFLOW;
        *out = isSigned ? static_cast<uint64_t>(static_cast<int64_t>(r)) & mask : static_cast<uint64_t>(r);
        return S_OK;
    }
    case Scalar::Scaled: {
        const uint128 unit = Pow10(s.scale);
        uint128 whole = s.magnitude / unit;
        const uint128 rest = s.magnitude % unit;
        // Half to even in exact integer arithmetic. VT_CY 2.5 is 25000 / 10000: whole 2, rest
        // 5000, an exact half on an even number, so it stays 2; 3.5 becomes 4.
        if (2 * rest > unit || (2 * rest == unit && (whole & 1))) ++whole;
        Scalar rounded;
        // A negative value that rounds to zero becomes Int 0 here, so -0.4 converts to unsigned
        // types.
        if (s.negative && whole <= (uint128(1) << 63)) {
            rounded.kind = Scalar::Int;
            rounded.i = whole == (uint128(1) << 63) ? INT64_MIN : -static_cast<int64_t>(whole);
        } else if (!s.negative && whole <= UINT64_MAX) {
            rounded.kind = Scalar::UInt;
            rounded.u = static_cast<uint64_t>(whole);
        } else {
            return DISP_E_OVERFLOW;
        }
        // Recurses once at most, since rounded is Int or UInt; those cases apply the target's
        // range.
        return ToInteger(rounded, bits, isSigned, out);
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
    case Scalar::Scaled: {
        // The magnitude has no sign, so the quotient is formed first and negated afterwards if
        // needed.
        const long double value = static_cast<long double>(s.magnitude) / static_cast<long double>(Pow10(s.scale));
        *out = static_cast<double>(s.negative ? -value : value);
        return S_OK;
    }
    case Scalar::Text: break;
    }
    return DISP_E_TYPEMISMATCH;
}

// Only a is folded to lower case, so b must be given in lower case.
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
    // The words are tried before the number parser, which would refuse them, so Numeric cannot be
    // used here.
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
    // Compared without rounding, so 0.1 is true although it would convert to integer 0.
    case Scalar::Real: value = s.d != 0; break;
    case Scalar::Scaled: value = s.magnitude != 0; break;
    case Scalar::Text: return DISP_E_TYPEMISMATCH;
    }
    *out = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

BSTR AsciiBstr(const std::string& text) {
    // A null source only reserves the space, which the loop fills. Zero-length text still yields a
    // real, non-null BSTR, so a null result means the allocation failed.
    BSTR s = SysAllocStringLen(nullptr, static_cast<UINT>(text.size()));
    if (!s) return nullptr;
    for (size_t k = 0; k < text.size(); ++k) s[k] = static_cast<OLECHAR>(static_cast<unsigned char>(text[k]));
    return s;
}

// "-12.5": the digits with the point at the scale, without trailing zeros of the fraction.
std::string ScaledText(const Scalar& s) {
    std::string digits;
    for (uint128 m = s.magnitude; m; m /= 10) digits.insert(digits.begin(), static_cast<char>('0' + int(m % 10)));
    // Pads with zeros until one digit stands before the point. Magnitude 5 with scale 2 becomes
    // "005", which splits into "0" and "05" and prints as "0.05". A zero magnitude starts with no
    // digits and is filled here too.
    if (digits.size() <= s.scale) digits.insert(0, s.scale + 1 - digits.size(), '0');
    std::string text = digits.substr(0, digits.size() - s.scale);
    std::string fraction = digits.substr(digits.size() - s.scale);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) text += "." + fraction;
    // The sign needs a nonzero magnitude, so a negative zero prints as "0".
    return (s.negative && s.magnitude ? "-" : "") + text;
}

// A date as the invariant locale writes it, "MM/dd/yyyy HH:mm:ss": no time at midnight, no date
// on day zero (12/30/1899). The fraction is the time of day on either side of day zero.
HRESULT DateText(double date, std::string& text) {
    constexpr double kFirstDay = -657434, kLastDay = 2958465;  // 01/01/0100 and 12/31/9999
    // Written as a negated range so that NaN fails as well. The extra day at each end admits times
    // of day on the first and last dates.
    if (!(date > kFirstDay - 1 && date < kLastDay + 1)) return E_INVALIDARG;
    // trunc keeps the day and the time apart on both sides of zero: -1.25 is day -1 with fraction
    // 0.25, which prints as 12/29/1899 06:00:00.
    double day = std::trunc(date);
    long long seconds = std::llround(std::fabs(date - day) * 86400);
    // Rounding to whole seconds can reach a full day, which would otherwise print as 24:00:00.
    if (seconds == 86400) {
        seconds = 0;
        day += date < 0 ? -1 : 1;
    }
    // Civil date from days since 1970-01-01 (H. Hinnant's algorithm).
    long long z = static_cast<long long>(day) - 25569 + 719468;
    // z counts days from 0000-03-01, after moving day zero from 1899-12-30 to 1970-01-01. An era
    // is 400 years, or 146097 days, after which the calendar repeats.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    // Years start on March 1 here, so a leap day falls at the end. The divisions take out the leap
    // days before dividing by 365.
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long d = doy - (153 * mp + 2) / 5 + 1;
    // Month 0 is March, so 10 and 11 are January and February, which belong to the next calendar
    // year. Day 25569 gives z 719468, era 4, yoe 369, doy 306 and mp 10, which is 01/01/1970.
    const long long m = mp < 10 ? mp + 3 : mp - 9;
    const long long y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    char buffer[96];
    text.clear();
    // Exactly zero meets both conditions and prints "12/30/1899 00:00:00". By contrast 0.5 prints
    // just "12:00:00", and 1.0 just "12/31/1899".
    if (day != 0 || seconds == 0) {
        std::snprintf(buffer, sizeof buffer, "%02d/%02d/%04d", int(m), int(d), int(y));
        text = buffer;
    }
    if (seconds != 0 || day == 0) {
        std::snprintf(buffer, sizeof buffer, "%s%02d:%02d:%02d", text.empty() ? "" : " ", int(seconds / 3600),
                      int(seconds / 60 % 60), int(seconds % 60));
        text += buffer;
    }
    return S_OK;
}

HRESULT ToText(const Scalar& s, BSTR* out) {
    std::string text;
    switch (s.kind) {
    case Scalar::Empty: break;
    case Scalar::Bool: text = s.b ? "True" : "False"; break;
    case Scalar::Int: text = std::to_string(s.i); break;
    case Scalar::UInt: text = std::to_string(s.u); break;
    case Scalar::Scaled: text = ScaledText(s); break;
    case Scalar::Real: {
        if (s.date) {
            HRESULT hr = DateText(s.d, text);
            if (FAILED(hr)) return hr;
            break;
        }
        char buffer[64];
        double d = s.d == 0 ? 0.0 : s.d;  // no "-0"
        // A VT_R4 has about seven reliable digits. 0.1 widened to double would show as
        // 0.100000001490116 with 15 digits, but as 0.1 with seven.
        std::snprintf(buffer, sizeof buffer, s.single ? "%.7G" : "%.15G", d);
        text = buffer;
        break;
    }
    case Scalar::Text:
        *out = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(s.text), SysStringByteLen(s.text));
        // A null result is an allocation failure only if there was text to copy.
        return *out || !s.text ? S_OK : E_OUTOFMEMORY;
    }
    *out = AsciiBstr(text);
    return *out ? S_OK : E_OUTOFMEMORY;
}

struct IntegerTarget {
    // One integer type ToInteger can produce. bits must be a width StoreInteger handles, since its
    // default case writes 64 bits.
    VARTYPE vt;
    unsigned bits;
    bool isSigned;
};
// Drives both ConvertScalar and IsSupportedTarget, so an entry added here is accepted and
// converted without further changes. VT_BOOL is absent because it tests for nonzero rather than
// range.
constexpr IntegerTarget kIntegerTargets[] = {
    {VT_I1, 8, true},    {VT_UI1, 8, false},  {VT_I2, 16, true},  {VT_UI2, 16, false}, {VT_I4, 32, true},
    {VT_UI4, 32, false}, {VT_INT, 32, true},  {VT_UINT, 32, false}, {VT_I8, 64, true}, {VT_UI8, 64, false},
};

// Signed types go through the unsigned member of the same width, as they share storage. -1 for
// VT_I2 arrives as 0xFFFF, is stored in uiVal and reads back as -1 through iVal.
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
        // v owns nothing yet, so returning early leaks nothing. The same holds for the failures
        // below.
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
            // Finite values too large for a float fail, while infinities and NaN pass through
            // unchanged.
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
    // The type is set last, so v stays VT_EMPTY until its value is complete.
    v.vt = vt;
    *result = v;
    return S_OK;
}

bool IsSupportedTarget(VARTYPE vt) {
    // Listed types are recognised, not necessarily reachable from another type. An integer to a
    // byte array or VT_ERROR yields DISP_E_TYPEMISMATCH, while an unlisted target such as VT_DATE
    // yields DISP_E_BADVARTYPE.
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
    // Comes before the target check, so VT_DATE, VT_CY and VT_DECIMAL can still be copied to their
    // own type although they are not conversion targets.
    if (value.vt == vt) return VariantCopy(result, &value);
    if (!IsSupportedTarget(vt)) return DISP_E_BADVARTYPE;
    if (vt == VT_EMPTY) return S_OK;
    if (vt == VT_NULL) {
        // Of the other types, an empty value alone becomes VT_NULL.
        if (value.vt != VT_EMPTY) return DISP_E_TYPEMISMATCH;
        result->vt = VT_NULL;
        return S_OK;
    }
    if (vt == VT_UNKNOWN && value.vt == VT_DISPATCH) {
        result->punkVal = value.punkVal;
        // The borrowed value keeps its own reference, so the result needs one of its own to
        // release later.
        if (result->punkVal) result->punkVal->AddRef();
        result->vt = VT_UNKNOWN;
        return S_OK;
    }
    if (vt == VT_DISPATCH && value.vt == VT_UNKNOWN) {
        void* dispatch = nullptr;
        if (value.punkVal) {
            // QueryInterface already adds a reference for the pointer it returns, so no AddRef
            // follows. A null pointer skips the call and gives a null VT_DISPATCH.
            HRESULT hr = value.punkVal->QueryInterface(IID_IDispatch, &dispatch);
            if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
        }
        result->pdispVal = static_cast<IDispatch*>(dispatch);
        result->vt = VT_DISPATCH;
        return S_OK;
    }
    // Same-type copies and the interface conversions were handled above, so what is left of these
    // types has no scalar form.
    if ((vt & VT_ARRAY) || (value.vt & VT_ARRAY) || vt == VT_ERROR || vt == VT_UNKNOWN || vt == VT_DISPATCH)
        return DISP_E_TYPEMISMATCH;
    return ConvertScalar(value, vt, result);
}

}  // namespace

// Dereferences the source, converts it into a separate result, and replaces the destination last,
// so a failed conversion leaves the destination unchanged. The flags are ignored.
extern "C" HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT /*wFlags*/, VARTYPE vt) {
    if (!pvargDest || !pvarSrc) return E_INVALIDARG;
    // A borrowed view of the source, so it is not cleared on any path.
    VARIANT value;
    HRESULT hr = hvn::platform::BorrowReferenced(pvarSrc, &value);
    if (FAILED(hr)) return hr;
    VARIANT result;
    hr = Coerce(value, vt, &result);
    if (FAILED(hr)) return hr;
    // The result owns its own copy, so the source may be the destination.
    hr = VariantClear(pvargDest);
    if (FAILED(hr)) {
        // The destination kept its old value, so the result would have no owner and is freed here.
        // On success the plain assignment hands over ownership, and result must not be cleared.
        VariantClear(&result);
        return hr;
    }
    *pvargDest = result;
    return S_OK;
}
