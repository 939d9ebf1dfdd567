// VARIANT conversion as Automation does it, and the ownership rules of clear and copy.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/linux/oleauto.h"

namespace {

// Checks VARIANT conversion and the ownership rules of copy and clear. Conversion cases are table
// rows: a Maker fills the source, Check converts it and compares status and result, and Render
// turns the result into text, with Narrow writing a BSTR as ASCII and '#' for other units. The
// remaining tests build VARIANTs by hand to look at in-place conversion, failure, arrays,
// interface pointers and references. Live string and array counts are compared with values taken
// at the start, so each owner has to be cleared before the final comparison.
std::string Narrow(BSTR s) {
    std::string out;
    for (UINT k = 0; k < SysStringLen(s); ++k) out.push_back(s[k] < 0x80 ? static_cast<char>(s[k]) : '#');
    return out;
}

// "TYPE:value", so one string states both the type and the value of a result.
std::string Render(const VARIANT& v) {
    // The type is part of the text, so a right value in the wrong type fails: VT_I4 and VT_INT
    // print differently though both are 32 bits wide. std::to_string gives floating values six
    // decimals, so 2.25 reads "R8:2.250000", and it prints the one-byte types as numbers, not
    // characters. Booleans show the stored value, so true reads -1.
    switch (v.vt) {
    case VT_EMPTY: return "EMPTY";
    case VT_NULL: return "NULL";
    case VT_I1: return "I1:" + std::to_string(v.cVal);
    case VT_UI1: return "UI1:" + std::to_string(v.bVal);
    case VT_I2: return "I2:" + std::to_string(v.iVal);
    case VT_UI2: return "UI2:" + std::to_string(v.uiVal);
    case VT_I4: return "I4:" + std::to_string(v.lVal);
    case VT_UI4: return "UI4:" + std::to_string(v.ulVal);
    case VT_INT: return "INT:" + std::to_string(v.intVal);
    case VT_UINT: return "UINT:" + std::to_string(v.uintVal);
    case VT_I8: return "I8:" + std::to_string(v.llVal);
    case VT_UI8: return "UI8:" + std::to_string(v.ullVal);
    case VT_R4: return "R4:" + std::to_string(v.fltVal);
    case VT_R8: return "R8:" + std::to_string(v.dblVal);
    case VT_BOOL: return "BOOL:" + std::to_string(v.boolVal);
    case VT_BSTR: return "BSTR:" + Narrow(v.bstrVal);
    default: return "vt " + std::to_string(v.vt);
    }
}

using Maker = std::function<void(VARIANT&)>;

// The makers capture their argument by value because they run later, inside Check. They overwrite
// the VARIANT without clearing it, so it must be freshly initialised.
Maker I2(SHORT x) { return [=](VARIANT& v) { v.vt = VT_I2; v.iVal = x; }; }
Maker I4(LONG x) { return [=](VARIANT& v) { v.vt = VT_I4; v.lVal = x; }; }
Maker UI4(ULONG x) { return [=](VARIANT& v) { v.vt = VT_UI4; v.ulVal = x; }; }
Maker R4(float x) { return [=](VARIANT& v) { v.vt = VT_R4; v.fltVal = x; }; }
Maker R8(double x) { return [=](VARIANT& v) { v.vt = VT_R8; v.dblVal = x; }; }
// Automation's true is -1, all bits set, not 1.
Maker Bool(bool x) { return [=](VARIANT& v) { v.vt = VT_BOOL; v.boolVal = x ? VARIANT_TRUE : VARIANT_FALSE; }; }
// The string is allocated when the maker runs, after Check has taken its baseline, and is freed
// when Check clears the source. The captured pointer must stay valid until then, as a literal
// does.
Maker Str(const char16_t* x) { return [=](VARIANT& v) { v.vt = VT_BSTR; v.bstrVal = SysAllocString(x); }; }
// Sets the type alone, for sources such as VT_EMPTY and VT_NULL whose meaning needs no value.
Maker Of(VARTYPE type) { return [=](VARIANT& v) { v.vt = type; }; }
// Currency is an integer count of ten-thousandths, so 20480000 stands for 2048 and 25000 for 2.5.
Maker Cy(LONGLONG tenThousandths) { return [=](VARIANT& v) { v.vt = VT_CY; v.cyVal.int64 = tenThousandths; }; }
Maker Date(double days) { return [=](VARIANT& v) { v.vt = VT_DATE; v.date = days; }; }
// The value is (hi * 2^64 + lo) / 10^scale with a separate sign: lo 25, scale 1 and negative set
// make -2.5.
Maker Dec(ULONGLONG lo, BYTE scale, bool negative, ULONG hi = 0) {
    return [=](VARIANT& v) {
        v.decVal.Lo64 = lo;
        v.decVal.Hi32 = hi;
        v.decVal.scale = scale;
        v.decVal.sign = negative ? DECIMAL_NEG : 0;
        // A DECIMAL covers the whole VARIANT, with its reserved first word lying on vt. The fields
        // set above leave that word alone, so the type tag stands beside them.
        v.vt = VT_DECIMAL;
    };
}

// By-reference sources point at storage that outlives the conversion.
LONG g_long = 40000;
// Allocated on the first call and kept for the life of the process. That first call must come
// before a string count is taken, or the string looks like a leak.
BSTR RefText() {
    static BSTR text = SysAllocString(u" 7 ");
    return text;
}
// The target for a VARIANT passed by reference. It holds a plain double, so nothing in it needs
// releasing.
VARIANT g_inner;

// One table row. make runs on an initialised source, and expected is compared when the conversion
// succeeds, so failing rows leave it empty.
struct Case {
    const char* what;
    Maker make;
    VARTYPE target;
    HRESULT status;
    std::string expected;  // rendered result on success
};

// Runs each row on its own pair of VARIANTs, so no row depends on an earlier one. The table size
// is deduced from the array, and the trace names the row that failed.
template <size_t N>
void Check(const Case (&cases)[N]) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken before make runs, so that the source string counts as well as the result.
        long strings = PlatformLiveStringCount();
        VARIANT src, dest;
        VariantInit(&src);
        VariantInit(&dest);
        c.make(src);
        HRESULT hr = VariantChangeType(&dest, &src, 0, c.target);
        EXPECT_EQ(hr, c.status);
        // On failure the destination must still be empty, as it was initialised; an unfinished
        // result left in it would show here.
        if (SUCCEEDED(hr)) EXPECT_EQ(Render(dest), c.expected);
        else EXPECT_EQ(dest.vt, VT_EMPTY);
        EXPECT_EQ(VariantClear(&dest), S_OK);
        // For a by-reference source this leaves the target alone, which is why shared values such
        // as g_long can serve several rows.
        EXPECT_EQ(VariantClear(&src), S_OK);
        EXPECT_EQ(PlatformLiveStringCount(), strings) << "a string leaked or was freed twice";
    }
}

TEST(VariantChangeType, ConvertsAsAutomationDoes) {
    // The 64-bit limits guard against a detour through double. 9223372036854775807 has no exact
    // double and would round to 2^63, which is out of range for VT_I8, so integer text has to keep
    // its digits. As a double source, 2^63 does overflow, while -2^63 is exact and fits.
    const Case cases[] = {
        // Text to numbers: decimal, white space around it allowed.
        {"decimal text", Str(u"2048"), VT_I2, S_OK, "I2:2048"},
        {"spaces around", Str(u" 12 "), VT_I4, S_OK, "I4:12"},
        {"tabs and line end", Str(u"\t-3\r\n"), VT_I4, S_OK, "I4:-3"},
        {"letters", Str(u"abc"), VT_I4, DISP_E_TYPEMISMATCH, ""},
        {"trailing junk", Str(u"12abc"), VT_I4, DISP_E_TYPEMISMATCH, ""},
        {"inner space", Str(u"1 2"), VT_I4, DISP_E_TYPEMISMATCH, ""},
        {"empty text", Str(u""), VT_I4, DISP_E_TYPEMISMATCH, ""},
        {"sign only", Str(u"-"), VT_I4, DISP_E_TYPEMISMATCH, ""},
        {"text overflow", Str(u"40000"), VT_I2, DISP_E_OVERFLOW, ""},
        {"negative text to unsigned", Str(u"-1"), VT_UI4, DISP_E_OVERFLOW, ""},
        {"fraction rounds to even", Str(u"12.5"), VT_I4, S_OK, "I4:12"},
        {"fraction rounds up to even", Str(u"13.5"), VT_I4, S_OK, "I4:14"},
        {"exponent", Str(u"1e3"), VT_I4, S_OK, "I4:1000"},
        {"largest I8 exactly", Str(u"9223372036854775807"), VT_I8, S_OK, "I8:9223372036854775807"},
        {"smallest I8 exactly", Str(u"-9223372036854775808"), VT_I8, S_OK, "I8:-9223372036854775808"},
        {"largest UI8 exactly", Str(u"18446744073709551615"), VT_UI8, S_OK, "UI8:18446744073709551615"},
        {"beyond UI8", Str(u"18446744073709551616"), VT_UI8, DISP_E_OVERFLOW, ""},
        {"huge exponent", Str(u"1e400"), VT_R8, DISP_E_OVERFLOW, ""},
        {"text to double", Str(u" 2.25 "), VT_R8, S_OK, "R8:2.250000"},
        {"non-ASCII digit", Str(u"\u0661"), VT_I4, DISP_E_TYPEMISMATCH, ""},
        // Text to bool: the words or a number.
        {"True", Str(u"True"), VT_BOOL, S_OK, "BOOL:-1"},
        {"false any case", Str(u"fALSE"), VT_BOOL, S_OK, "BOOL:0"},
        {"number text to bool", Str(u"2"), VT_BOOL, S_OK, "BOOL:-1"},
        {"zero text to bool", Str(u"0"), VT_BOOL, S_OK, "BOOL:0"},
        {"other word to bool", Str(u"yes"), VT_BOOL, DISP_E_TYPEMISMATCH, ""},
        // Bool: true is -1, all bits set in unsigned targets.
        {"true to I4", Bool(true), VT_I4, S_OK, "I4:-1"},
        {"true to I2", Bool(true), VT_I2, S_OK, "I2:-1"},
        {"true to UI1", Bool(true), VT_UI1, S_OK, "UI1:255"},
        {"true to R8", Bool(true), VT_R8, S_OK, "R8:-1.000000"},
        {"false to I4", Bool(false), VT_I4, S_OK, "I4:0"},
        {"true to text", Bool(true), VT_BSTR, S_OK, "BSTR:True"},
        {"false to text", Bool(false), VT_BSTR, S_OK, "BSTR:False"},
        {"non-zero to bool", I4(2), VT_BOOL, S_OK, "BOOL:-1"},
        {"zero to bool", I4(0), VT_BOOL, S_OK, "BOOL:0"},
        {"fraction to bool", R8(0.25), VT_BOOL, S_OK, "BOOL:-1"},
        // Doubles to integers: round half to even.
        {"1.0", R8(1.0), VT_I4, S_OK, "I4:1"},
        {"2.5", R8(2.5), VT_I4, S_OK, "I4:2"},
        {"3.5", R8(3.5), VT_I4, S_OK, "I4:4"},
        {"-2.5", R8(-2.5), VT_I4, S_OK, "I4:-2"},
        {"-3.5", R8(-3.5), VT_I4, S_OK, "I4:-4"},
        {"0.5", R8(0.5), VT_I2, S_OK, "I2:0"},
        {"just above half", R8(2.5000001), VT_I4, S_OK, "I4:3"},
        {"just below half", R8(2.4999999), VT_I4, S_OK, "I4:2"},
        {"R4 source", R4(1.5f), VT_I2, S_OK, "I2:2"},
        {"rounds into range", R8(255.4), VT_UI1, S_OK, "UI1:255"},
        {"rounds out of range", R8(255.5), VT_UI1, DISP_E_OVERFLOW, ""},
        {"small negative to unsigned", R8(-0.4), VT_UI1, S_OK, "UI1:0"},
        {"negative to unsigned", R8(-0.6), VT_UI1, DISP_E_OVERFLOW, ""},
        {"2^63 to I8", R8(9223372036854775808.0), VT_I8, DISP_E_OVERFLOW, ""},
        {"-2^63 to I8", R8(-9223372036854775808.0), VT_I8, S_OK, "I8:-9223372036854775808"},
        {"too large for R4", R8(1e300), VT_R4, DISP_E_OVERFLOW, ""},
        // Integer ranges.
        {"40000 to I2", I4(40000), VT_I2, DISP_E_OVERFLOW, ""},
        {"I2 max", I4(32767), VT_I2, S_OK, "I2:32767"},
        {"I2 min", I4(-32768), VT_I2, S_OK, "I2:-32768"},
        {"below I2", I4(-32769), VT_I2, DISP_E_OVERFLOW, ""},
        {"negative to UI2", I4(-1), VT_UI2, DISP_E_OVERFLOW, ""},
        {"UI4 max to I4", UI4(0xFFFFFFFFu), VT_I4, DISP_E_OVERFLOW, ""},
        {"UI4 max to INT", UI4(0xFFFFFFFFu), VT_UINT, S_OK, "UINT:4294967295"},
        {"I2 to I1", I2(-128), VT_I1, S_OK, "I1:-128"},
        {"I2 to I1 overflow", I2(128), VT_I1, DISP_E_OVERFLOW, ""},
        {"same type", I2(5), VT_I2, S_OK, "I2:5"},
        // Numbers to text in decimal.
        {"negative integer", I4(-42), VT_BSTR, S_OK, "BSTR:-42"},
        {"UI4 max to text", UI4(0xFFFFFFFFu), VT_BSTR, S_OK, "BSTR:4294967295"},
        {"double to text", R8(1.5), VT_BSTR, S_OK, "BSTR:1.5"},
        {"whole double to text", R8(1024.0), VT_BSTR, S_OK, "BSTR:1024"},
        {"R4 precision", R4(0.1f), VT_BSTR, S_OK, "BSTR:0.1"},
        {"R8 precision", R8(0.1), VT_BSTR, S_OK, "BSTR:0.1"},
        {"text to text", Str(u"x y"), VT_BSTR, S_OK, "BSTR:x y"},
        // Empty converts to zero, empty text, false; null and error do not convert.
        {"empty to I4", Of(VT_EMPTY), VT_I4, S_OK, "I4:0"},
        {"empty to text", Of(VT_EMPTY), VT_BSTR, S_OK, "BSTR:"},
        {"empty to bool", Of(VT_EMPTY), VT_BOOL, S_OK, "BOOL:0"},
        {"null to I4", Of(VT_NULL), VT_I4, DISP_E_TYPEMISMATCH, ""},
        {"null to text", Of(VT_NULL), VT_BSTR, DISP_E_TYPEMISMATCH, ""},
        {"error to I2", Of(VT_ERROR), VT_I2, DISP_E_TYPEMISMATCH, ""},
        {"anything to empty", I4(9), VT_EMPTY, S_OK, "EMPTY"},
        // By-reference sources are read through.
        {"I4 by reference", [](VARIANT& v) { v.vt = VT_I4 | VT_BYREF; v.plVal = &g_long; }, VT_R8, S_OK,
         "R8:40000.000000"},
        {"I4 by reference overflow", [](VARIANT& v) { v.vt = VT_I4 | VT_BYREF; v.plVal = &g_long; }, VT_I2,
         DISP_E_OVERFLOW, ""},
        {"BSTR by reference", [](VARIANT& v) { v.vt = VT_BSTR | VT_BYREF; static BSTR s = RefText(); v.pbstrVal = &s; },
         VT_I4, S_OK, "I4:7"},
        {"VARIANT by reference",
         [](VARIANT& v) {
             // Filled in on each run, so the row does not depend on what g_inner held before. 3.5
             // is read through the reference and rounds to the even 4.
             g_inner.vt = VT_R8;
             g_inner.dblVal = 3.5;
             v.vt = VT_VARIANT | VT_BYREF;
             v.pvarVal = &g_inner;
         },
         VT_I2, S_OK, "I2:4"},
        {"null reference", [](VARIANT& v) { v.vt = VT_I4 | VT_BYREF; v.plVal = nullptr; }, VT_I4, E_INVALIDARG, ""},
        {"by-reference target", I4(1), VT_I4 | VT_BYREF, DISP_E_BADVARTYPE, ""},
    };
    // Without this call the first use would fall inside Check's count for the by-reference row.
    // That row's own static then merely copies the pointer, giving pbstrVal an address that
    // outlives the lambda.
    RefText();  // allocated once, outside the leak count
    Check(cases);
}

// The forms Automation reads and writes beyond plain numbers: currency, dates and decimals as
// sources, and numeric text with the invariant locale's separators, signs and prefixes.
TEST(VariantChangeType, CurrencyDateDecimalAndNumericText) {
    // Static, so the captureless lambda below can take its address and the pointer stays valid
    // while Check runs.
    static DECIMAL referenced{0, 1, DECIMAL_NEG, 0, 25};  // -2.5
    // Commas may group the whole part but not lead, trail or stand in the fraction: "1,234,567.5"
    // is a tie between 1234567 and 1234568 and goes to the even one. Hex text is a bit pattern:
    // &HFFFF fills 16 bits and reads as -1, &Hff stays 255, and &H100000000 needs more than 32
    // bits and stays positive. Parentheses mean negative and count as the one permitted sign, so
    // "(-5)" is refused like "-5-".
    const Case cases[] = {
        {"thousands separator", Str(u"2,048"), VT_I2, S_OK, "I2:2048"},
        {"separators and fraction", Str(u"1,234,567.5"), VT_I4, S_OK, "I4:1234568"},
        {"separator first", Str(u",048"), VT_I4, DISP_E_TYPEMISMATCH, ""},
        {"separator last", Str(u"2048,"), VT_I4, DISP_E_TYPEMISMATCH, ""},
        {"separator in the fraction", Str(u"1.2,5"), VT_I4, DISP_E_TYPEMISMATCH, ""},
        {"hex prefix", Str(u"&H800"), VT_I2, S_OK, "I2:2048"},
        {"hex lower case", Str(u"&hff"), VT_I4, S_OK, "I4:255"},
        {"hex 16-bit pattern", Str(u"&HFFFF"), VT_I4, S_OK, "I4:-1"},
        {"hex 32-bit pattern", Str(u"&H80000000"), VT_I4, S_OK, "I4:-2147483648"},
        {"hex beyond 32 bits", Str(u"&H100000000"), VT_I8, S_OK, "I8:4294967296"},
        {"hex without digits", Str(u"&H"), VT_I4, DISP_E_TYPEMISMATCH, ""},
        {"hex bad digit", Str(u"&H8G"), VT_I4, DISP_E_TYPEMISMATCH, ""},
        {"octal prefix", Str(u"&O4000"), VT_I2, S_OK, "I2:2048"},
        {"octal bad digit", Str(u"&O8"), VT_I4, DISP_E_TYPEMISMATCH, ""},
        {"other prefix", Str(u"&B101"), VT_I4, DISP_E_TYPEMISMATCH, ""},
        {"dollar sign", Str(u"$2,048"), VT_I2, S_OK, "I2:2048"},
        {"invariant currency sign", Str(u"\u00a412"), VT_I4, S_OK, "I4:12"},
        {"invariant currency sign after", Str(u"12\u00a4"), VT_I4, S_OK, "I4:12"},
        {"sign then currency", Str(u"-$5"), VT_I4, S_OK, "I4:-5"},
        {"currency then sign", Str(u"$-5"), VT_I4, S_OK, "I4:-5"},
        {"two currency signs", Str(u"$$5"), VT_I4, DISP_E_TYPEMISMATCH, ""},
        {"parentheses", Str(u"(2,048)"), VT_I2, S_OK, "I2:-2048"},
        {"parentheses and currency", Str(u"($1.5)"), VT_R8, S_OK, "R8:-1.500000"},
        {"parentheses and a sign", Str(u"(-5)"), VT_I4, DISP_E_TYPEMISMATCH, ""},
        {"parenthesis unclosed", Str(u"(5"), VT_I4, DISP_E_TYPEMISMATCH, ""},
        {"trailing minus", Str(u"5-"), VT_I4, S_OK, "I4:-5"},
        {"two signs", Str(u"-5-"), VT_I4, DISP_E_TYPEMISMATCH, ""},
        // Currency: ten-thousandths, rounded half to even.
        {"currency to I2", Cy(20480000), VT_I2, S_OK, "I2:2048"},
        {"currency half to even", Cy(25000), VT_I4, S_OK, "I4:2"},
        {"currency half up to even", Cy(-35000), VT_I4, S_OK, "I4:-4"},
        {"currency above half", Cy(25001), VT_I4, S_OK, "I4:3"},
        {"currency overflow", Cy(327680000), VT_I2, DISP_E_OVERFLOW, ""},
        {"smallest currency", Cy(INT64_MIN), VT_I8, S_OK, "I8:-922337203685478"},
        {"currency to double", Cy(-12345), VT_R8, S_OK, "R8:-1.234500"},
        {"currency to text", Cy(125000), VT_BSTR, S_OK, "BSTR:12.5"},
        {"whole currency to text", Cy(-20000), VT_BSTR, S_OK, "BSTR:-2"},
        {"small currency to text", Cy(1), VT_BSTR, S_OK, "BSTR:0.0001"},
        {"currency to bool", Cy(1), VT_BOOL, S_OK, "BOOL:-1"},
        // Dates: days since 12/30/1899, the fraction the time of day.
        {"date to I4", Date(2048.4), VT_I4, S_OK, "I4:2048"},
        {"date to text", Date(45000.5), VT_BSTR, S_OK, "BSTR:03/15/2023 12:00:00"},
        {"midnight date to text", Date(2), VT_BSTR, S_OK, "BSTR:01/01/1900"},
        {"time only to text", Date(0.25), VT_BSTR, S_OK, "BSTR:06:00:00"},
        {"before day zero", Date(-1.25), VT_BSTR, S_OK, "BSTR:12/29/1899 06:00:00"},
        {"date out of range", Date(3e6), VT_BSTR, E_INVALIDARG, ""},
        {"date to bool", Date(0), VT_BOOL, S_OK, "BOOL:0"},
        // Decimals: a 96-bit integer over a power of ten.
        {"decimal to I2", Dec(20480, 1, false), VT_I2, S_OK, "I2:2048"},
        {"decimal half to even", Dec(25, 1, true), VT_I4, S_OK, "I4:-2"},
        {"decimal exact beyond doubles", Dec(9007199254740993, 0, false), VT_I8, S_OK, "I8:9007199254740993"},
        {"decimal above 64 bits", Dec(0, 0, false, 1), VT_UI8, DISP_E_OVERFLOW, ""},
        {"decimal above 64 bits scaled down", Dec(0, 2, false, 1), VT_UI8, S_OK, "UI8:184467440737095516"},
        {"decimal to text", Dec(123400, 4, true), VT_BSTR, S_OK, "BSTR:-12.34"},
        {"decimal fraction to text", Dec(5, 3, false), VT_BSTR, S_OK, "BSTR:0.005"},
        {"decimal to double", Dec(15, 1, false), VT_R8, S_OK, "R8:1.500000"},
        {"decimal bad scale", Dec(1, 29, false), VT_I4, E_INVALIDARG, ""},
        {"decimal bad sign", [](VARIANT& v) { Dec(1, 0, false)(v); v.decVal.sign = 1; }, VT_I4, E_INVALIDARG, ""},
        {"decimal by reference",
         [](VARIANT& v) {
             // By reference the decimal sits elsewhere, so vt and the pointer are set as for other
             // types and do not overlay its digits.
             v.vt = VT_DECIMAL | VT_BYREF;
             v.pdecVal = &referenced;
         },
         VT_I4, S_OK, "I4:-2"},
    };
    // The edge rows in numbers: the smallest currency is -922337203685477.5808 and rounds to
    // -922337203685478. Date -1.25 is day -1 with the fraction counted forward, so 12/29/1899 at
    // 06:00 and not the evening before. Hi32 of 1 alone is 2^64, one past the VT_UI8 maximum, but
    // with scale 2 it is 184467440737095516.16 and fits. 9007199254740993 is 2^53 + 1, which a
    // double cannot hold, so that row needs integer arithmetic.
    Check(cases);
}

TEST(VariantChangeType, InPlaceReplacesTheSource) {
    long strings = PlatformLiveStringCount();
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(u" 2048 ");
    // Source and destination are the same VARIANT, so the text must be read before it is freed,
    // and it must be freed before the number takes its place. The string count returning to its
    // baseline shows the latter.
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I2), S_OK);
    EXPECT_EQ(Render(v), "I2:2048");
    EXPECT_EQ(PlatformLiveStringCount(), strings);

    // The text is built from the number, so the spaces of the original string do not come back.
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BSTR), S_OK);
    EXPECT_EQ(Render(v), "BSTR:2048");
    VariantClear(&v);
    EXPECT_EQ(PlatformLiveStringCount(), strings);
}

TEST(VariantChangeType, FailureLeavesDestinationAsItWas) {
    VARIANT src, dest;
    VariantInit(&src);
    VariantInit(&dest);
    src.vt = VT_BSTR;
    src.bstrVal = SysAllocString(u"abc");
    dest.vt = VT_BSTR;
    dest.bstrVal = SysAllocString(u"keep");
    // The pointer is compared as well as the text, so a destination that was freed and then
    // rebuilt with equal content does not pass.
    BSTR before = dest.bstrVal;
    EXPECT_EQ(VariantChangeType(&dest, &src, 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(dest.vt, VT_BSTR);
    EXPECT_EQ(dest.bstrVal, before);
    EXPECT_EQ(Render(dest), "BSTR:keep");
    VariantClear(&src);
    VariantClear(&dest);
}

TEST(VariantChangeType, ByteArrayCopiesToItsOwnType) {
    long arrays = PlatformLiveArrayCount();
    VARIANT src, dest;
    VariantInit(&src);
    VariantInit(&dest);
    src.vt = VT_ARRAY | VT_UI1;
    src.parray = SafeArrayCreateVector(VT_UI1, 1, 3);
    // Fills the array through pvData; the VARIANT owns the array from the assignment above, and
    // clearing it destroys the array.
    std::memcpy(src.parray->pvData, "\x01\x02\x03", 3);

    ASSERT_EQ(VariantChangeType(&dest, &src, 0, VT_ARRAY | VT_UI1), S_OK);
    ASSERT_EQ(dest.vt, VT_ARRAY | VT_UI1);
    EXPECT_NE(dest.parray, src.parray);
    LONG lower = 0;
    ASSERT_EQ(SafeArrayGetLBound(dest.parray, 1, &lower), S_OK);
    EXPECT_EQ(lower, 1);
    EXPECT_EQ(std::memcmp(dest.parray->pvData, "\x01\x02\x03", 3), 0);
    // Source and copy are both alive, one array more than a shared pointer would give. The lower
    // bound of 1 had to travel with the bytes.
    EXPECT_EQ(PlatformLiveArrayCount(), arrays + 2);

    // A separate destination, so dest keeps its array until it is cleared below. An array does not
    // convert to a number, and the refusal leaves the source array in place.
    VARIANT other;
    VariantInit(&other);
    EXPECT_EQ(VariantChangeType(&other, &src, 0, VT_I4), DISP_E_TYPEMISMATCH);
    VariantClear(&dest);
    VariantClear(&src);
    EXPECT_EQ(PlatformLiveArrayCount(), arrays);
}

// Counts references so copies and clears can be checked.
class Counted final : public IUnknown {
public:
    // Offers no interfaces, so copying an object pointer has to work through AddRef alone.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    // Does not delete at zero, because the object lives on the test's stack.
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    // Starts with the creator's own reference and is public so the test can read it directly.
    ULONG refs = 1;
};

TEST(VariantLifetime, CopyIsDeepAndClearReleases) {
    long strings = PlatformLiveStringCount();
    // The zero in the middle separates copying by stored length from copying up to a terminator:
    // the first keeps 3 units, the second would stop after 1.
    const char16_t units[] = {u'a', 0, u'b'};
    VARIANT src, dest;
    VariantInit(&src);
    VariantInit(&dest);
    src.vt = VT_BSTR;
    src.bstrVal = SysAllocStringLen(units, 3);
    ASSERT_EQ(VariantCopy(&dest, &src), S_OK);
    ASSERT_EQ(dest.vt, VT_BSTR);
    EXPECT_NE(dest.bstrVal, src.bstrVal);
    ASSERT_EQ(SysStringLen(dest.bstrVal), 3u);  // embedded zero kept
    EXPECT_EQ(std::memcmp(dest.bstrVal, units, sizeof units), 0);
    EXPECT_EQ(PlatformLiveStringCount(), strings + 2);

    // Copying over a destination that owns a string frees that string.
    ASSERT_EQ(VariantCopy(&dest, &src), S_OK);
    // One string was freed and one allocated, so the total stays at two; a copy that forgot the
    // old string would give three.
    EXPECT_EQ(PlatformLiveStringCount(), strings + 2);
    VariantClear(&dest);
    VariantClear(&src);
    EXPECT_EQ(PlatformLiveStringCount(), strings);

    Counted object;
    // src was cleared above, so overwriting it loses nothing. It borrows the object's initial
    // reference without an AddRef and is not cleared afterwards.
    src.vt = VT_UNKNOWN;
    src.punkVal = &object;
    ASSERT_EQ(VariantCopy(&dest, &src), S_OK);
    // The copy shares the object and adds a reference, unlike a string, which is duplicated.
    // Clearing the copy gives that reference back.
    EXPECT_EQ(object.refs, 2u);
    EXPECT_EQ(VariantClear(&dest), S_OK);
    EXPECT_EQ(object.refs, 1u);
    EXPECT_EQ(dest.vt, VT_EMPTY);
}

TEST(VariantLifetime, ReferencesOwnNothingUntilCopiedThrough) {
    long strings = PlatformLiveStringCount();
    BSTR text = SysAllocString(u"held");
    VARIANT ref, dest;
    VariantInit(&ref);
    VariantInit(&dest);
    ref.vt = VT_BSTR | VT_BYREF;
    // The VARIANT holds the address of the local variable, not the string, so text must stay in
    // scope and is still the owner.
    ref.pbstrVal = &text;

    ASSERT_EQ(VariantCopy(&dest, &ref), S_OK);  // copies the reference itself
    EXPECT_EQ(dest.vt, VT_BSTR | VT_BYREF);
    // Clearing a by-reference VARIANT resets it without freeing the target, so the count still
    // includes text.
    EXPECT_EQ(VariantClear(&dest), S_OK);
    EXPECT_EQ(PlatformLiveStringCount(), strings + 1);

    // VariantCopyInd follows the reference, so dest gets a string of its own and the count rises
    // to two.
    ASSERT_EQ(VariantCopyInd(&dest, &ref), S_OK);  // copies the string it points at
    ASSERT_EQ(dest.vt, VT_BSTR);
    EXPECT_NE(dest.bstrVal, text);
    EXPECT_EQ(Render(dest), "BSTR:held");
    // Done while both strings are alive, so the count of two below shows that neither was freed
    // through the reference.
    EXPECT_EQ(VariantClear(&ref), S_OK);
    EXPECT_EQ(PlatformLiveStringCount(), strings + 2);
    VariantClear(&dest);
    // No VARIANT owns this string, so it has to be freed by hand before the final count.
    SysFreeString(text);
    EXPECT_EQ(PlatformLiveStringCount(), strings);
}

TEST(VariantLifetime, UnknownTypesAreRefused) {
    VARIANT v;
    VariantInit(&v);
    // A type number that clear, copy and conversion are all expected to refuse. Nothing is stored
    // beside it, so the refused clear leaves nothing unreleased.
    v.vt = 0x7F;
    EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
    VARIANT dest;
    VariantInit(&dest);
    EXPECT_EQ(VariantCopy(&dest, &v), DISP_E_BADVARTYPE);
    EXPECT_EQ(VariantChangeType(&dest, &v, 0, VT_I4), DISP_E_BADVARTYPE);
    // Holds after both the refused copy and the refused conversion, so neither may carry the
    // unknown type over to the destination.
    EXPECT_EQ(dest.vt, VT_EMPTY);
}

}  // namespace
