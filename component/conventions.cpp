/*
 * Turns optional VARIANT arguments into numbers or borrowed strings, copies an Invoke's argument
 * list with script references resolved, and carries text and bytes between BSTRs and 8-bit
 * buffers. A password passes through OptionalString, FromArgument and Convert into an AnsiText,
 * which wipes its buffer on destruction. The text converters measure with one API call and fill
 * with a second, so both calls must use the same code page and input length.
 */
#include "component/conventions.h"

#include <climits>
#include <cstring>

#include <openssl/crypto.h>

#include "platform/com_api.h"

namespace {

// Converts into a local VARIANT, so the caller's value keeps its type. The field pointer must name
// the member that matches the target, such as iVal for VT_I2, because the union is read through it
// unchecked.
template <class T>
T OptionalNumber(const VARIANT& v, VARTYPE target, T defaultValue, T VARIANT::*field) {
    if (IsOmitted(v)) return defaultValue;
    if (v.vt == target) return v.*field;
    VARIANT converted;
    VariantInit(&converted);
    T result = defaultValue;
    if (SUCCEEDED(VariantChangeType(&converted, const_cast<VARIANT*>(&v), 0, target)) && converted.vt == target) result = converted.*field;
    VariantClear(&converted);
    return result;
}

}  // namespace

SHORT OptionalInt16(const VARIANT& v, SHORT defaultValue) { return OptionalNumber(v, VT_I2, defaultValue, &VARIANT::iVal); }

LONG OptionalInt32(const VARIANT& v, LONG defaultValue) { return OptionalNumber(v, VT_I4, defaultValue, &VARIANT::lVal); }

// Recurses at most once: a reference that leads to another VARIANT reference gives null, so a
// self-referencing VARIANT cannot loop forever.
BSTR OptionalString(const VARIANT& v) {
    // Scripts pass a variable by reference, as a VARIANT pointing at the variable's own VARIANT.
    if (v.vt == (VT_VARIANT | VT_BYREF))
        return v.pvarVal && v.pvarVal->vt != (VT_VARIANT | VT_BYREF) ? OptionalString(*v.pvarVal) : nullptr;
    if (v.vt == VT_BSTR) return v.bstrVal;
    if (v.vt == (VT_BSTR | VT_BYREF)) return v.pbstrVal ? *v.pbstrVal : nullptr;
    return nullptr;
}

// A null input leaves m_present false, so get() hands back null as well. References are resolved
// in a copied array, which leaves the caller's own arguments as they were.
DispatchArguments::DispatchArguments(const DISPPARAMS* given) {
    if (!given) return;
    m_present = true;
    m_params = *given;
    if (!given->rgvarg || given->cArgs == 0) return;
    m_args.assign(given->rgvarg, given->rgvarg + given->cArgs);
    for (VARIANTARG& arg : m_args)
        if (arg.vt == (VT_VARIANT | VT_BYREF) && arg.pvarVal && arg.pvarVal->vt != (VT_VARIANT | VT_BYREF))
            arg = *arg.pvarVal;
    // Points into m_args, which must not be resized from here on; a member-wise copy of the object
    // would still point into the original's array.
    m_params.rgvarg = m_args.data();
}

AnsiText::~AnsiText() { Wipe(); }

AnsiText::AnsiText(AnsiText&& other) noexcept : m_bytes(std::move(other.m_bytes)), m_lossy(other.m_lossy) {
    // The moved-from text gets its terminator back: size() subtracts one from the vector's size
    // and would wrap around on an empty vector.
    other.m_bytes.assign(1, '\0');
}

AnsiText& AnsiText::operator=(AnsiText&& other) noexcept {
    if (this != &other) {
        // The old bytes are wiped before the vector assignment can free their buffer.
        Wipe();
        m_bytes = std::move(other.m_bytes);
        m_lossy = other.m_lossy;
        other.m_bytes.assign(1, '\0');
    }
    return *this;
}

void AnsiText::Wipe() {
    if (!m_bytes.empty()) OPENSSL_cleanse(m_bytes.data(), m_bytes.size());
}

AnsiText AnsiText::Convert(const OLECHAR* units, size_t count) {
    AnsiText text;
    if (!units || count == 0) return text;
    int n = WideCharToMultiByte(CP_ACP, 0, units, static_cast<int>(count), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return text;
    // With an explicit count, n leaves out a terminator, so one byte is added: three ASCII
    // characters give n = 3, a buffer of 4 and size() 3.
    std::vector<char> bytes(static_cast<size_t>(n) + 1, '\0');
    BOOL usedDefault = FALSE;
    if (WideCharToMultiByte(CP_ACP, 0, units, static_cast<int>(count), bytes.data(), n, nullptr, &usedDefault) != n)
        return text;
    text.m_bytes = std::move(bytes);
    text.m_lossy = usedDefault != FALSE;
    return text;
}

AnsiText AnsiText::FromArgument(BSTR s) {
    if (!s) return AnsiText();
    size_t count = 0;
    while (s[count] != 0) ++count;
    return Convert(s, count);
}

AnsiText AnsiText::FromWholeString(BSTR s) {
    if (!s) return AnsiText();
    return Convert(s, SysStringLen(s));
}

size_t PasswordUnits(BSTR password) {
    size_t n = 0;
    if (password)
        while (password[n] != 0) ++n;
    return n;
}

HRESULT StoreTextResult(const char* text, BSTR* out) {
    if (!out) return E_POINTER;
    int units = MultiByteToWideChar(CP_THREAD_ACP, 0, text, -1, nullptr, 0);
    if (units <= 0) return E_OUTOFMEMORY;
    // The -1 length makes units count the terminator. For "RSA" units is 4, the string is
    // allocated with length 3, and the second call writes all 4 into it, since SysAllocStringLen
    // reserves room for the final zero.
    BSTR result = SysAllocStringLen(nullptr, static_cast<UINT>(units - 1));
    if (!result) return E_OUTOFMEMORY;
    MultiByteToWideChar(CP_THREAD_ACP, 0, text, -1, result, units);
    *out = result;
    return S_OK;
}

// Converts the bytes to UTF-16 and back, and compares. A differing length settles it early; the
// byte comparison also catches sequences that decode to a replacement character yet return with
// the same length.
bool CodePageCarries(const uint8_t* bytes, size_t n) {
    if (n == 0) return true;
    if (n > static_cast<size_t>(INT_MAX)) return false;
    const char* text = reinterpret_cast<const char*>(bytes);
    const int units = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(n), nullptr, 0);
    if (units <= 0) return false;
    std::vector<OLECHAR> wide(static_cast<size_t>(units));
    if (MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(n), wide.data(), units) != units)
        return false;
    const int back = WideCharToMultiByte(CP_ACP, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
    if (back != static_cast<int>(n)) return false;
    std::vector<char> again(n);
    BOOL usedDefault = FALSE;
    const bool same = WideCharToMultiByte(CP_ACP, 0, wide.data(), units, again.data(), back, nullptr, &usedDefault) == back &&
                      !usedDefault && std::memcmp(again.data(), text, n) == 0;
    OPENSSL_cleanse(again.data(), again.size());  // a private key blob passes through here
    OPENSSL_cleanse(wide.data(), wide.size() * sizeof(OLECHAR));
    return same;
}

HRESULT StoreByteStringResult(const uint8_t* bytes, size_t n, BSTR* out) {
    if (!out) return E_POINTER;
    const char* text = reinterpret_cast<const char*>(bytes);
    // MultiByteToWideChar rejects a zero length, so empty input skips it and yields an allocated
    // empty string.
    int units = n ? MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(n), nullptr, 0) : 0;
    BSTR result = SysAllocStringLen(nullptr, static_cast<UINT>(units));
    if (result && units > 0) MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(n), result, units);
    *out = result;
    return S_OK;
}

SAFEARRAY* MakeByteArray(const uint8_t* bytes, size_t n, LONG lowerBound) {
    SAFEARRAYBOUND bound{static_cast<ULONG>(n), lowerBound};
    SAFEARRAY* array = SafeArrayCreate(VT_UI1, 1, &bound);
    if (!array) return nullptr;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data))) {
        SafeArrayDestroy(array);
        return nullptr;
    }
    if (n) std::memcpy(data, bytes, n);
    // The access lock must be released before the array is handed over, because SafeArrayDestroy
    // refuses a locked array. The caller then owns it.
    SafeArrayUnaccessData(array);
    return array;
}
