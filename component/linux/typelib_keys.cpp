// The type library HVNSSHKeyLib 1.0, kept as the module's resource TYPELIB 1 in the platform's
// type library text form.
#include "platform/linux/resource.h"

// Describes the automation interface IKeys, the key type enumeration its members take and the
// creatable class Keys that implements it, all as one constant text. Nothing here runs:
// HVN_RESOURCE receives the resource type and number, and the array is the content. HVNSSHKeyLib2
// imports this library by uuid and version and derives IKeys2 from IKeys, so a change to either
// identity or to the members here reaches that library too. The separate extern declaration gives
// the array external linkage, since a const at namespace scope is otherwise local to its file in
// C++.
extern const char kKeysTypeLibrary[];
// Everything up to the closing delimiter is data, so a C++ comment written inside would become
// part of the library text. Parentheses such as those in SAFEARRAY(BYTE) do not end the literal.
// The number after propget, propput or method is the member's id, which late-bound callers invoke
// by, so ids in use must not be renumbered. A property's get and put share one id: 7 and 12 appear
// twice, and 21 entries cover ids 1 to 19. Optional parameters are VARIANT because a VARIANT can
// say that the argument was left out, which a plain BSTR or integer cannot.
HVN_RESOURCE("TYPELIB", 1) const char kKeysTypeLibrary[] = R"TLB(
library HVNSSHKeyLib uuid {3E9C5B72-18D4-4A6F-8E2B-C05D7A4F91B6} version 1.0 lcid 1033 helpstring "Halvenor! SSH Key Management Component" helpfile "hvnKeys.chm"

enum SSHKeyTypes
  const RSAkey 0 helpstring "Uses RSA cipher to create keys."
  const DSAkey 1 helpstring "Uses DSA cipher to create keys."

interface IKeys uuid {A4D2E7B9-5C31-4E86-B0F4-7D19C3A62E58} base IDispatch helpstring "IKeys Interface" flags dual,oleautomation,nonextensible
  propget 1 FingerPrint helpstring "Returns fingerprint of the private key, as string expression." helpcontext 400
    param KeyType SSHKeyTypes in
    param DigestType VARIANT in optional
    param pVal BSTR* out retval
  propget 2 BitCount helpstring "Determines number of bits in the key." helpcontext 401
    param KeyType SSHKeyTypes in
    param pVal short* out retval
  propget 3 FingerPrintData helpstring "Returns fingerprint of the private key, as byte array." helpcontext 402
    param KeyType SSHKeyTypes in
    param DigestType VARIANT in optional
    param pVal VARIANT* out retval
  method 4 Generate helpstring "Generate new pair of keys." helpcontext 403
    param KeyType SSHKeyTypes in
    param BitCount VARIANT in optional
  method 5 Load helpstring "Loads key from the file." helpcontext 404
    param Filename BSTR in
    param Password VARIANT in optional
  method 6 Save helpstring "Saves key to the file." helpcontext 405
    param KeyType SSHKeyTypes in
    param Filename BSTR in
    param Password VARIANT in optional
  propget 7 PrivateKey helpstring "Holds private key." helpcontext 406
    param KeyType SSHKeyTypes in
    param pVal BSTR* out retval
  propput 7 PrivateKey helpstring "Holds private key." helpcontext 406
    param KeyType SSHKeyTypes in
    param - BSTR in
  propget 8 PublicKey helpstring "Returns public key." helpcontext 407
    param KeyType SSHKeyTypes in
    param pVal BSTR* out retval
  propget 9 PublicKeyOpenSSH helpstring "Returns public key in OpenSSH format" helpcontext 408
    param KeyType SSHKeyTypes in
    param pVal BSTR* out retval
  propget 10 PublicKeySSH helpstring "Returns public key in SSH format" helpcontext 409
    param KeyType SSHKeyTypes in
    param pVal BSTR* out retval
  propget 11 PublicKeyRSA1 helpstring "Returns public key in SSH1 RSA format." helpcontext 410
    param pVal BSTR* out retval
  propget 12 PrivateKeyData helpstring "Holds private key - as byte array." helpcontext 411
    param KeyType SSHKeyTypes in
    param ret SAFEARRAY(BYTE)* out retval
  propput 12 PrivateKeyData helpstring "Holds private key - as byte array." helpcontext 411
    param KeyType SSHKeyTypes in
    param - SAFEARRAY(BYTE)* in out
  propget 13 PublicKeyData helpstring "Returns public key  - as byte array." helpcontext 412
    param KeyType SSHKeyTypes in
    param ret SAFEARRAY(BYTE)* out retval
  propget 14 Version helpstring "Holds version information." helpcontext 413
    param pVal BSTR* out retval
  propget 15 BubbleBabble helpstring "Returns BubbleBabble printout of the key, as string expression." helpcontext 414
    param KeyType SSHKeyTypes in
    param pVal BSTR* out retval
  method 16 PublicKeyLoad helpstring "Loads public key from the file." helpcontext 414
    param Filename BSTR in
  method 17 PublicKeySave helpstring "Saves public key a the file." helpcontext 415
    param KeyType SSHKeyTypes in
    param Filename BSTR in
  method 18 ToXmlString helpstring "Creates and returns an XML string representation of the current RSA/DSA key." helpcontext 416
    param KeyType SSHKeyTypes in
    param IncludePrivate VARIANT_BOOL in
    param ret BSTR* out retval
  method 19 FromXmlString helpstring "Reconstructs an RSA/DSA key from an XML string." helpcontext 417
    param XmlKey BSTR in

coclass Keys uuid {6B1F2C4A-3D8E-4F5A-9C71-2E4B8D0A5F13} helpstring "Keys Class" flags creatable
  implements IKeys default
)TLB";
