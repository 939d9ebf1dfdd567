/*
 * Converts between the tool's byte strings and the BSTR, VARIANT and SAFEARRAY values used in COM
 * calls. Text goes through CP_ACP in both directions, with explicit lengths instead of
 * terminators. Helpers that handle secrets overwrite the COM memory before freeing it, because
 * freeing alone leaves the characters behind.
 */
#include "tools/hvnkeys/com_text.h"

#include <openssl/crypto.h>

#include "platform/linux/codepage.h"

namespace hvntool {
namespace {

// The first call measures and the second fills. Empty input skips both, since MultiByteToWideChar
// treats a zero length as an error, and yields an empty BSTR.
BSTR DecodeBytes(std::string_view bytes) {
    int n = bytes.empty() ? 0
                          : MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    BSTR s = SysAllocStringLen(nullptr, static_cast<UINT>(n));
    if (s && n) MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), s, n);
    return s;
}

}  // namespace

Bstr::Bstr(std::string_view bytes) : m_s(DecodeBytes(bytes)) {}

// For out parameters: the callee overwrites the pointer, so the old string is freed first.
BSTR* Bstr::put() {
    SysFreeString(m_s);
    m_s = nullptr;
    return &m_s;
}

std::string Bstr::Bytes() const {
    UINT len = SysStringLen(m_s);
    if (!len) return {};
    int n = WideCharToMultiByte(CP_ACP, 0, m_s, static_cast<int>(len), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_ACP, 0, m_s, static_cast<int>(len), out.data(), n, nullptr, nullptr);
    return out;
}

Secret Bstr::TakeSecret() {
    Secret out;
    UINT len = SysStringLen(m_s);
    int n = len ? WideCharToMultiByte(CP_ACP, 0, m_s, static_cast<int>(len), nullptr, 0, nullptr, nullptr) : 0;
    if (n > 0) {
        out = Secret::Zeroed(static_cast<size_t>(n));
        WideCharToMultiByte(CP_ACP, 0, m_s, static_cast<int>(len), out.data(), n, nullptr, nullptr);
    }
    // Wiped even when the conversion produced nothing. The length is in characters, hence the
    // factor: 10 characters clear 20 bytes if OLECHAR is two bytes wide.
    if (m_s) OPENSSL_cleanse(m_s, len * sizeof(OLECHAR));
    SysFreeString(m_s);
    m_s = nullptr;
    return out;
}

PasswordArgument::PasswordArgument(const Secret* passphrase) {
    // Stays in place for a null or empty passphrase; its VT_ERROR tag then makes the destructor
    // skip the string cleanup.
    m_v = MissingArgument();
    if (passphrase && !passphrase->empty()) {
        m_v.vt = VT_BSTR;
        m_v.bstrVal = DecodeBytes(passphrase->view());
    }
}

PasswordArgument::~PasswordArgument() {
    if (m_v.vt == VT_BSTR && m_v.bstrVal) {
        OPENSSL_cleanse(m_v.bstrVal, SysStringLen(m_v.bstrVal) * sizeof(OLECHAR));
        SysFreeString(m_v.bstrVal);
    }
}

VARIANT MissingArgument() {
    VARIANT v;
    VariantInit(&v);
    // VT_ERROR with DISP_E_PARAMNOTFOUND is the Automation convention for an omitted optional
    // argument.
    v.vt = VT_ERROR;
    v.scode = DISP_E_PARAMNOTFOUND;
    return v;
}

VARIANT IntArgument(LONG value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

VARIANT ShortArgument(SHORT value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I2;
    v.iVal = value;
    return v;
}

namespace {

// Hands the array's bytes to use, then destroys the array.
template <class Use>
void WithArrayBytes(SAFEARRAY* array, Use use) {
    if (!array) return;
    LONG lower = 0, upper = -1;
    void* data = nullptr;
    if (SUCCEEDED(SafeArrayGetLBound(array, 1, &lower)) && SUCCEEDED(SafeArrayGetUBound(array, 1, &upper)) &&
        upper >= lower && SUCCEEDED(SafeArrayAccessData(array, &data))) {
        // Bounds are inclusive, so 0 to 31 gives 32 bytes. Elements must be one byte wide.
        use(static_cast<uint8_t*>(data), static_cast<size_t>(upper - lower) + 1);
        // SafeArrayDestroy refuses an array that is still locked, so access ends first.
        SafeArrayUnaccessData(array);
    }
    SafeArrayDestroy(array);
}

}  // namespace

std::vector<uint8_t> TakeArrayBytes(SAFEARRAY* array) {
    std::vector<uint8_t> bytes;
    WithArrayBytes(array, [&](uint8_t* p, size_t n) { bytes.assign(p, p + n); });
    return bytes;
}

void DestroyWipedArray(SAFEARRAY* array) {
    WithArrayBytes(array, [](uint8_t* p, size_t n) { OPENSSL_cleanse(p, n); });
}

}  // namespace hvntool
