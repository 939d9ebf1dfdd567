// What the test client's parts share: the checks, owners for COM values, the work folder.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "component/hvnkeys.h"

namespace client {

// Gives the client's parts their shared counters, file access and COM helpers. Check and CheckHr
// only count and print, so a caller must test for null itself before going on. ReadFile and
// LoadFile resolve names against g_work, which has to be set first. Bstr and Ref release what they
// hold at scope end, while arrays and VARIANTs are left to the caller.
inline int g_passed = 0, g_failed = 0;

inline void Check(bool ok, const char* what) {
    if (ok) {
        ++g_passed;
    } else {
        ++g_failed;
        std::printf("FAIL %s\n", what);
    }
}

inline void CheckHr(HRESULT got, HRESULT want, const char* what) {
    if (got == want) {
        ++g_passed;
    } else {
        ++g_failed;
        std::printf("FAIL %s: 0x%08lX, want 0x%08lX\n", what, static_cast<unsigned long>(got),
                    static_cast<unsigned long>(want));
    }
}

inline std::wstring g_work;

inline std::vector<BYTE> ReadFile(const std::wstring& name) {
    std::ifstream in((g_work + L"\\" + name).c_str(), std::ios::binary);
    // A file that cannot be opened gives an empty vector, not an error.
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<BYTE> FromHex(const std::vector<BYTE>& text) {
    std::vector<BYTE> out;
    // Takes whole pairs only, so a single trailing line end is ignored: "0aff" and a newline give
    // two bytes.
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        char pair[3] = {static_cast<char>(text[i]), static_cast<char>(text[i + 1]), 0};
        out.push_back(static_cast<BYTE>(std::strtoul(pair, nullptr, 16)));
    }
    return out;
}

struct Bstr {
    BSTR p = nullptr;
    explicit Bstr(const std::wstring& s) : p(SysAllocStringLen(s.data(), static_cast<UINT>(s.size()))) {}
    Bstr() = default;
    ~Bstr() { SysFreeString(p); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
};

template <class T>
struct Ref {
    T* p = nullptr;
    ~Ref() {
        if (p) p->Release();
    }
    // Overwrites p without releasing it, so p must be null when this is passed to a call.
    void** out() { return reinterpret_cast<void**>(&p); }
};

inline VARIANT Missing() {
    VARIANT v;
    VariantInit(&v);
    // This error code in a VARIANT is how COM marks an optional argument as left out.
    v.vt = VT_ERROR;
    v.scode = DISP_E_PARAMNOTFOUND;
    return v;
}

// The bytes and lower bound of a one-dimensional array of bytes.
inline std::vector<BYTE> Bytes(SAFEARRAY* sa, LONG* lower) {
    std::vector<BYTE> out;
    LONG lo = 0, hi = -1;
    if (!sa || SafeArrayGetDim(sa) != 1 || FAILED(SafeArrayGetLBound(sa, 1, &lo)) ||
        FAILED(SafeArrayGetUBound(sa, 1, &hi)))
        return out;
    void* data = nullptr;
    if (SUCCEEDED(SafeArrayAccessData(sa, &data))) {
        // Both bounds are inclusive: 1 to 20 is 20 bytes, and an empty array, 0 to -1, gives none.
        out.assign(static_cast<BYTE*>(data), static_cast<BYTE*>(data) + (hi - lo + 1));
        SafeArrayUnaccessData(sa);
    }
    *lower = lo;
    return out;
}

inline HRESULT NewKeys(IKeys** keys) {
    return CoCreateInstance(CLSID_Keys, nullptr, CLSCTX_INPROC_SERVER, IID_IKeys, reinterpret_cast<void**>(keys));
}

inline HRESULT LoadFile(IKeys* keys, const wchar_t* name) {
    Bstr path(g_work + L"\\" + name);
    return keys->Load(path.p, Missing());
}

inline VARIANT I4(LONG value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

// The parts, one per file.
void KeyFiles();
void Apartments();
void CodePage();

}  // namespace client
