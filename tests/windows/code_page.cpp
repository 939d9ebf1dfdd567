// Byte strings under the double-byte ANSI code page 932: PublicKey, FingerPrint and PrivateKey
// either carry the key's own bytes (through the code page and back) or fail with 30021.
#include "tests/windows/client_support.h"

namespace client {
namespace {

constexpr HRESULT kCodePageError = static_cast<HRESULT>(0x800A7545);  // 30021

std::vector<BYTE> AnsiBytes(BSTR text) {
    const int units = static_cast<int>(SysStringLen(text));
    const int n = units ? WideCharToMultiByte(CP_ACP, 0, text, units, nullptr, 0, nullptr, nullptr) : 0;
    std::vector<BYTE> out(static_cast<size_t>(n));
    if (n) WideCharToMultiByte(CP_ACP, 0, text, units, reinterpret_cast<char*>(out.data()), n, nullptr, nullptr);
    return out;
}

// The string's bytes are the expected ones, or the member refused with 30021.
void CheckCarried(HRESULT hr, BSTR text, const std::vector<BYTE>& expected, const char* what) {
    if (hr == kCodePageError) {
        ++g_passed;
        std::printf("info: %s: 30021\n", what);
        return;
    }
    CheckHr(hr, S_OK, what);
    const std::vector<BYTE> got = AnsiBytes(text);
    Check(got == expected, what);
    if (got != expected) {
        std::printf("  got %u bytes:", static_cast<unsigned>(got.size()));
        for (BYTE b : got) std::printf(" %02x", b);
        std::printf("\n  want %u bytes:", static_cast<unsigned>(expected.size()));
        for (BYTE b : expected) std::printf(" %02x", b);
        std::printf("\n");
    }
}

}  // namespace

void CodePage() {
    Check(GetACP() == 932, "the ANSI code page is 932");
    Ref<IKeys> keys;
    NewKeys(&keys.p);
    if (!keys.p) return;
    CheckHr(LoadFile(keys.p, L"rsa.pem"), S_OK, "Load rsa.pem");
    Bstr blob, print, priv;
    // Each call before its string is read: arguments have no order of evaluation.
    HRESULT hr = keys.p->get_PublicKey(RSAkey, &blob.p);
    CheckCarried(hr, blob.p, ReadFile(L"expect\\rsa.bin"), "PublicKey under 932");
    hr = keys.p->get_FingerPrint(RSAkey, Missing(), &print.p);
    CheckCarried(hr, print.p, FromHex(ReadFile(L"expect\\rsa.md5")), "FingerPrint under 932");
    SAFEARRAY* data = nullptr;
    keys.p->get_PrivateKeyData(RSAkey, &data);
    LONG lower = 0;
    hr = keys.p->get_PrivateKey(RSAkey, &priv.p);
    CheckCarried(hr, priv.p, Bytes(data, &lower), "PrivateKey under 932");
    SafeArrayDestroy(data);
}

}  // namespace client
