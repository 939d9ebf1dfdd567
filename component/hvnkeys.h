// Client header of the hvnKeys component: the Keys class, the IKeys interface and SSHKeyTypes.
#pragma once

#include "platform/com_api.h"

enum SSHKeyTypes : int32_t {
    RSAkey = 0,
    DSAkey = 1,
};

// {6B1F2C4A-3D8E-4F5A-9C71-2E4B8D0A5F13}
inline constexpr CLSID CLSID_Keys = {0x6B1F2C4A, 0x3D8E, 0x4F5A, {0x9C, 0x71, 0x2E, 0x4B, 0x8D, 0x0A, 0x5F, 0x13}};
// {A4D2E7B9-5C31-4E86-B0F4-7D19C3A62E58}
inline constexpr IID IID_IKeys = {0xA4D2E7B9, 0x5C31, 0x4E86, {0xB0, 0xF4, 0x7D, 0x19, 0xC3, 0xA6, 0x2E, 0x58}};
// {3E9C5B72-18D4-4A6F-8E2B-C05D7A4F91B6}
inline constexpr GUID LIBID_HVNSSHKeyLib = {0x3E9C5B72, 0x18D4, 0x4A6F, {0x8E, 0x2B, 0xC0, 0x5D, 0x7A, 0x4F, 0x91, 0xB6}};

inline constexpr const char* kKeysProgID = "Halvenor.Keys.1";
inline constexpr const char* kKeysVersionIndependentProgID = "Halvenor.Keys";

// Early-bound callers depend on this order.
struct IKeys : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_FingerPrint(SSHKeyTypes KeyType, VARIANT DigestType, BSTR* pVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_BitCount(SSHKeyTypes KeyType, SHORT* pVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_FingerPrintData(SSHKeyTypes KeyType, VARIANT DigestType, VARIANT* pVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE Generate(SSHKeyTypes KeyType, VARIANT BitCount) = 0;
    virtual HRESULT STDMETHODCALLTYPE Load(BSTR Filename, VARIANT Password) = 0;
    virtual HRESULT STDMETHODCALLTYPE Save(SSHKeyTypes KeyType, BSTR Filename, VARIANT Password) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_PrivateKey(SSHKeyTypes KeyType, BSTR* pVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_PrivateKey(SSHKeyTypes KeyType, BSTR newVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_PublicKey(SSHKeyTypes KeyType, BSTR* pVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_PublicKeyOpenSSH(SSHKeyTypes KeyType, BSTR* pVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_PublicKeySSH(SSHKeyTypes KeyType, BSTR* pVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_PublicKeyRSA1(BSTR* pVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_PrivateKeyData(SSHKeyTypes KeyType, SAFEARRAY** ret) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_PrivateKeyData(SSHKeyTypes KeyType, SAFEARRAY** newVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_PublicKeyData(SSHKeyTypes KeyType, SAFEARRAY** ret) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Version(BSTR* pVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_BubbleBabble(SSHKeyTypes KeyType, BSTR* pVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE PublicKeyLoad(BSTR Filename) = 0;
    virtual HRESULT STDMETHODCALLTYPE PublicKeySave(SSHKeyTypes KeyType, BSTR Filename) = 0;
    virtual HRESULT STDMETHODCALLTYPE ToXmlString(SSHKeyTypes KeyType, VARIANT_BOOL IncludePrivate, BSTR* ret) = 0;
    virtual HRESULT STDMETHODCALLTYPE FromXmlString(BSTR XmlKey) = 0;

protected:
    ~IKeys() = default;
};

// The module's entry points (exported with C linkage by libhvnKeys.so).
extern "C" {
using PFN_DllGetClassObject = HRESULT (*)(REFCLSID rclsid, REFIID riid, void** ppv);
using PFN_DllCanUnloadNow = HRESULT (*)();
using PFN_DllRegisterServer = HRESULT (*)();
using PFN_DllUnregisterServer = HRESULT (*)();
}
