// Client header of the hvnKeys component: the classes Keys and Keys2, their interfaces IKeys and
// IKeys2, and SSHKeyTypes.
#pragma once

#include "platform/com_api.h"

// Keys admits RSAkey and DSAkey only (type library 1.0); Keys2 admits all four (type library 2).
enum SSHKeyTypes : int32_t {
    // The values are more than labels: CKeys indexes its slot array with them and Generate casts
    // them to hvn::KeyType, so both enums must keep the same numbering. ECDSAkey, for example, is
    // m_slots[3].
    RSAkey = 0,
    DSAkey = 1,
    ED25519key = 2,
    ECDSAkey = 3,
};

// {6B1F2C4A-3D8E-4F5A-9C71-2E4B8D0A5F13}
inline constexpr CLSID CLSID_Keys = {0x6B1F2C4A, 0x3D8E, 0x4F5A, {0x9C, 0x71, 0x2E, 0x4B, 0x8D, 0x0A, 0x5F, 0x13}};
// {A4D2E7B9-5C31-4E86-B0F4-7D19C3A62E58}
inline constexpr IID IID_IKeys = {0xA4D2E7B9, 0x5C31, 0x4E86, {0xB0, 0xF4, 0x7D, 0x19, 0xC3, 0xA6, 0x2E, 0x58}};
// {3E9C5B72-18D4-4A6F-8E2B-C05D7A4F91B6}
inline constexpr GUID LIBID_HVNSSHKeyLib = {0x3E9C5B72, 0x18D4, 0x4A6F, {0x8E, 0x2B, 0xC0, 0x5D, 0x7A, 0x4F, 0x91, 0xB6}};

// {3FBE156A-1650-465F-9C43-741F7D119081}
inline constexpr CLSID CLSID_Keys2 = {0x3FBE156A, 0x1650, 0x465F, {0x9C, 0x43, 0x74, 0x1F, 0x7D, 0x11, 0x90, 0x81}};
// {4474AC5C-2F16-430F-884D-9420A65179C0}
inline constexpr IID IID_IKeys2 = {0x4474AC5C, 0x2F16, 0x430F, {0x88, 0x4D, 0x94, 0x20, 0xA6, 0x51, 0x79, 0xC0}};
// {7C53B6D4-85C3-4725-8D29-DC9BCFF07E9C}: HVNSSHKeyLib2 1.0, the module's TYPELIB 2.
inline constexpr GUID LIBID_HVNSSHKeyLib2 = {0x7C53B6D4, 0x85C3, 0x4725, {0x8D, 0x29, 0xDC, 0x9B, 0xCF, 0xF0, 0x7E, 0x9C}};

inline constexpr const char* kKeysProgID = "Halvenor.Keys.1";
// The name without a version leads to Keys, so a caller who wants Keys2 has to ask for this ProgID
// or the CLSID.
inline constexpr const char* kKeys2ProgID = "Halvenor.Keys.2";
// Leads to Keys (CurVer "Halvenor.Keys.1"), for the callers that always had it.
inline constexpr const char* kKeysVersionIndependentProgID = "Halvenor.Keys";

// Early-bound callers depend on this order.
struct IKeys : IDispatch {
    // Entry 7 of the function table, counting from 0, after the three of IUnknown and the four of
    // IDispatch. A member inserted above or between the others would shift the later entries under
    // callers already built.
    virtual HRESULT STDMETHODCALLTYPE get_FingerPrint(SSHKeyTypes KeyType, VARIANT DigestType, BSTR* pVal) = 0;
    // Reports kErrInvalidKeyType for an empty slot as well as for a type without one, so the error
    // does not tell the two apart.
    virtual HRESULT STDMETHODCALLTYPE get_BitCount(SSHKeyTypes KeyType, SHORT* pVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_FingerPrintData(SSHKeyTypes KeyType, VARIANT DigestType, VARIANT* pVal) = 0;
    // An omitted BitCount means 256 for ECDSA and 1024 otherwise. Once the type is accepted the
    // slot's old key is lost, even when the generation then fails; a type that is not admitted
    // changes nothing.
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
    // Keys and Keys2 objects give the same text, so it does not tell which class answers.
    virtual HRESULT STDMETHODCALLTYPE get_Version(BSTR* pVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_BubbleBabble(SSHKeyTypes KeyType, BSTR* pVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE PublicKeyLoad(BSTR Filename) = 0;
    virtual HRESULT STDMETHODCALLTYPE PublicKeySave(SSHKeyTypes KeyType, BSTR Filename) = 0;
    virtual HRESULT STDMETHODCALLTYPE ToXmlString(SSHKeyTypes KeyType, VARIANT_BOOL IncludePrivate, BSTR* ret) = 0;
    virtual HRESULT STDMETHODCALLTYPE FromXmlString(BSTR XmlKey) = 0;

protected:
    // Protected, so that delete through an interface pointer does not compile and Release stays
    // the way to let go. Not virtual, because a virtual destructor would take room in the function
    // table and shift the entries of IKeys2.
    ~IKeys() = default;
};

// IKeys grown by the members of DISPID 20 on; the IKeys part keeps its positions and DISPIDs,
// so an IKeys2 pointer is a working IKeys pointer. Early-bound callers depend on this order.
struct IKeys2 : IKeys {
    // Entry 28 of the table: 7 of IDispatch and 21 of IKeys come before it. Those 21 make 19
    // names, as a get and put pair shares one DISPID, hence the start at 20 here.
    virtual HRESULT STDMETHODCALLTYPE get_HasKey(SSHKeyTypes KeyType, VARIANT_BOOL* pVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE LoadKey(BSTR Filename, VARIANT Password, SSHKeyTypes* KeyType) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Comment(SSHKeyTypes KeyType, BSTR* pVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Comment(SSHKeyTypes KeyType, BSTR newVal) = 0;
    // Shares BuildPrivateText with get_PrivateKeyText, so a change to a format there reaches both
    // the file and the returned text.
    virtual HRESULT STDMETHODCALLTYPE SaveAs(SSHKeyTypes KeyType, BSTR Filename, BSTR Format, VARIANT Password) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_PrivateKeyText(SSHKeyTypes KeyType, BSTR Format, VARIANT Password,
                                                         BSTR* pVal) = 0;
    // An omitted Digest means SHA-256; otherwise it must be the string sha256, md5 or sha1 in any
    // case, or kErrUnknownOutputFormat is reported. A SHA-256 digest of 32 bytes is 44 Base64
    // characters, 43 once the padding is dropped. An empty slot gives kErrKeysNotLoaded, unlike in
    // get_BitCount.
    virtual HRESULT STDMETHODCALLTYPE get_Fingerprint(SSHKeyTypes KeyType, VARIANT Digest, BSTR* pVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_KeyTypeName(SSHKeyTypes KeyType, BSTR* pVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE Sign(SSHKeyTypes KeyType, VARIANT Data, BSTR Namespace, VARIANT HashAlg,
                                           BSTR* pVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE Verify(BSTR Signature, VARIANT Data, BSTR Namespace, VARIANT PublicKey,
                                             VARIANT_BOOL* pVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE Certify(SSHKeyTypes CAKeyType, BSTR PublicKey, BSTR Identity, BSTR Principals,
                                              BSTR ValidAfter, BSTR ValidBefore, BSTR CertType, VARIANT Serial,
                                              VARIANT Options, BSTR* pVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE CertificateInfo(BSTR Line, BSTR* pVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE CertificateCheck(BSTR Line, VARIANT CAPublicKey, VARIANT_BOOL* pVal) = 0;
    // The limit belongs to the object, not the module: each new object starts from
    // hvn::kDefaultKdfLimitRounds.
    virtual HRESULT STDMETHODCALLTYPE get_KdfWorkLimit(LONG* pVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_KdfWorkLimit(LONG newVal) = 0;

protected:
    // Declared again because the implicit destructor would be public here, although that of IKeys
    // is protected.
    ~IKeys2() = default;
};

// The module's entry points (exported with C linkage by libhvnKeys.so).
extern "C" {
using PFN_DllGetClassObject = HRESULT (*)(REFCLSID rclsid, REFIID riid, void** ppv);
using PFN_DllCanUnloadNow = HRESULT (*)();
using PFN_DllRegisterServer = HRESULT (*)();
using PFN_DllUnregisterServer = HRESULT (*)();
}
