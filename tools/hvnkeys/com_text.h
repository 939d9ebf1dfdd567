// Owners and conversions for what crosses IKeys: BSTRs, VARIANTs and byte arrays. Bytes are
// decoded and encoded with the component's ANSI code page, so they reach it unchanged.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/oleauto.h"
#include "tools/hvnkeys/secret.h"

namespace hvntool {

template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    ComPtr& operator=(ComPtr&& o) noexcept {
        std::swap(m_p, o.m_p);
        return *this;
    }
    ~ComPtr() {
        if (m_p) m_p->Release();
    }
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // Another reference to the same object.
    ComPtr Share() const {
        ComPtr other;
        if (m_p) m_p->AddRef();
        other.m_p = m_p;
        return other;
    }
    T** put() {
        if (m_p) m_p->Release();
        m_p = nullptr;
        return &m_p;
    }

private:
    T* m_p = nullptr;
};

class Bstr {
public:
    Bstr() = default;
    explicit Bstr(std::string_view bytes);
    ~Bstr() { SysFreeString(m_s); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR get() const { return m_s; }
    BSTR* put();
    std::string Bytes() const;
    // For texts holding private numbers: the bytes as a Secret; the string is wiped and freed.
    Secret TakeSecret();

private:
    BSTR m_s = nullptr;
};

// A passphrase as a BSTR inside a VT_BSTR variant; both are wiped on release. An empty
// passphrase is passed as an omitted argument.
class PasswordArgument {
public:
    explicit PasswordArgument(const Secret* passphrase);
    ~PasswordArgument();
    PasswordArgument(const PasswordArgument&) = delete;
    PasswordArgument& operator=(const PasswordArgument&) = delete;
    const VARIANT& get() const { return m_v; }

private:
    VARIANT m_v;
};

VARIANT MissingArgument();
VARIANT IntArgument(LONG value);
VARIANT ShortArgument(SHORT value);

// Both take ownership of the array and destroy it.
std::vector<uint8_t> TakeArrayBytes(SAFEARRAY* array);
void DestroyWipedArray(SAFEARRAY* array);

}  // namespace hvntool
