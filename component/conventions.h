// Argument and result conventions the IKeys members share.
#pragma once

#include <new>
#include <string>
#include <vector>

#include "component/hvnkeys.h"

inline bool IsKeyType(SSHKeyTypes keyType) { return keyType == RSAkey || keyType == DSAkey; }

// VT_EMPTY and VT_ERROR count as an omitted optional argument.
inline bool IsOmitted(const VARIANT& v) { return v.vt == VT_EMPTY || v.vt == VT_ERROR; }

// Optional-integer rule: omitted gives the default; the target type is used as it is; anything
// else goes through VariantChangeType and falls back to the default when that fails.
SHORT OptionalInt16(const VARIANT& v, SHORT defaultValue);
LONG OptionalInt32(const VARIANT& v, LONG defaultValue);

// Optional-string rule: VT_BSTR, or VT_BSTR by reference, supplies its string (borrowed), also
// behind a script variable's VT_VARIANT reference; anything else supplies none (null). Nothing
// is converted.
BSTR OptionalString(const VARIANT& v);

// The arguments of an Invoke with each VT_VARIANT reference (a script's variable) replaced by the
// VARIANT it points at, followed once, so every declared type meets its value as the caller
// would have passed it directly. Copies share the caller's values: nothing is owned or freed.
class DispatchArguments {
public:
    explicit DispatchArguments(const DISPPARAMS* given);
    DispatchArguments(const DispatchArguments&) = delete;
    DispatchArguments& operator=(const DispatchArguments&) = delete;
    DISPPARAMS* get() { return m_present ? &m_params : nullptr; }

private:
    std::vector<VARIANTARG> m_args;
    DISPPARAMS m_params{};
    bool m_present = false;
};

// Save's rule for a new password: one given (UTF-16 units before its first zero) has at least
// kMinPasswordUnits of them, else 30000.
inline constexpr size_t kMinPasswordUnits = 4;
size_t PasswordUnits(BSTR password);

// 8-bit text in the ANSI code page, always zero-terminated. The bytes are wiped on destruction
// because passwords travel in it.
class AnsiText {
public:
    AnsiText() : m_bytes(1, '\0') {}
    ~AnsiText();
    AnsiText(AnsiText&& other) noexcept;
    AnsiText& operator=(AnsiText&& other) noexcept;
    AnsiText(const AnsiText&) = delete;
    AnsiText& operator=(const AnsiText&) = delete;

    // A string argument: the string up to its first zero character, converted with CP_ACP. A null
    // or empty string, or one that converts to nothing, gives "".
    static AnsiText FromArgument(BSTR s);
    // The whole string as SysStringLen gives it, zero characters included.
    static AnsiText FromWholeString(BSTR s);
    // The password of Load and Save by the optional-string rule.
    static AnsiText FromPassword(const VARIANT& v) { return FromArgument(OptionalString(v)); }

    const char* c_str() const { return m_bytes.data(); }
    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(m_bytes.data()); }
    size_t size() const { return m_bytes.size() - 1; }
    bool empty() const { return size() == 0; }
    // True when a character had no form in the code page and became "?". Such a text is no name
    // of a file: on Windows it would fail to open, and here "?" would name another file.
    bool lossy() const { return m_lossy; }

private:
    static AnsiText Convert(const OLECHAR* units, size_t count);
    void Wipe();
    std::vector<char> m_bytes;
    bool m_lossy = false;
};

// String results built from zero-terminated ASCII text, converted with CP_THREAD_ACP. Writes
// *out only on success; E_OUTOFMEMORY when the string cannot be made.
HRESULT StoreTextResult(const char* text, BSTR* out);

// Whether the ANSI code page carries the bytes as a string and back unchanged: true for every
// byte string under 1252; a double-byte page (932) breaks most binary strings.
bool CodePageCarries(const uint8_t* bytes, size_t n);

// Raw bytes carried in a string, byte for byte through CP_ACP. A string that cannot be made is
// stored as null, which callers read as the empty string.
HRESULT StoreByteStringResult(const uint8_t* bytes, size_t n, BSTR* out);

// A new one-dimensional VT_UI1 array holding the bytes; null when it cannot be made.
SAFEARRAY* MakeByteArray(const uint8_t* bytes, size_t n, LONG lowerBound);

// Runs a member body so that no exception crosses the function table.
template <class Body>
HRESULT GuardedMember(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}
