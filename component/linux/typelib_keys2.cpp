// The type library HVNSSHKeyLib2 1.0: Keys2, IKeys2 (deriving from IKeys of HVNSSHKeyLib 1.0,
// which stays as it was) and the grown key types, kept as the module's resource TYPELIB 2 in the
// platform's type library text form. The grown enumeration is SSHKeyTypes2: a library that
// imports HVNSSHKeyLib cannot define a second SSHKeyTypes of its own (Windows type library
// compilers take the imported one by name).
#include "platform/linux/resource.h"

// Describes the second automation interface, IKeys2, with its wider key type enumeration, the
// error codes and the creatable class Keys2. The importlib line comes before the interface that
// needs it: IKeys, the base of IKeys2, is defined only in the imported library, and the uuid and
// version given there must stay equal to those in that library's own first line. An object of
// class Keys2 thus offers the members of IKeys and the added ones through one default interface.
// As with the first library, the extern declaration is what gives the const array external
// linkage.
extern const char kKeys2TypeLibrary[];
// Ids continue where IKeys stops: it uses 1 to 19, so the members here run from 20 to 32, and a
// derived interface must not reuse a number of its base. SSHKeyTypes2 keeps RSAkey 0 and DSAkey 1
// as in SSHKeyTypes, so a value valid for the old members means the same to the new ones. An error
// code fills the low 16 bits of the returned value and must stay below 65536: errPasswordTooShort
// is 30000, or 0x7530, and arrives as 0x800A7530; errCodePage, 30021, arrives as 0x800A7545. Codes
// 30008 and 30009 are not defined here.
HVN_RESOURCE("TYPELIB", 2) const char kKeys2TypeLibrary[] = R"TLB(
library HVNSSHKeyLib2 uuid {7C53B6D4-85C3-4725-8D29-DC9BCFF07E9C} version 1.0 lcid 1033 helpstring "Halvenor! SSH Key Management Component 2" helpfile "hvnKeys.chm"
importlib HVNSSHKeyLib uuid {3E9C5B72-18D4-4A6F-8E2B-C05D7A4F91B6} version 1.0 lcid 1033

enum SSHKeyTypes2
  const RSAkey 0 helpstring "Uses RSA cipher to create keys."
  const DSAkey 1 helpstring "Uses DSA cipher to create keys."
  const ED25519key 2 helpstring "Uses Ed25519 to create keys."
  const ECDSAkey 3 helpstring "Uses ECDSA (nistp256, nistp384 or nistp521) to create keys."

enum SSHKeyErrors helpstring "Error codes: a failed member returns 0x800A0000 + code."
  const errPasswordTooShort 30000 helpstring "Password too short. It should be at least 4 bytes."
  const errCreateFile 30001 helpstring "Failed to create file on disk."
  const errInvalidKeyType 30002 helpstring "Invalid key type."
  const errWriteKey 30003 helpstring "Failed to write key."
  const errGenerateKey 30004 helpstring "Failed to generate new key."
  const errOpenKeyFile 30005 helpstring "Failed to open key file."
  const errImportKey 30006 helpstring "Failed to import key from file."
  const errUnknownKeyFormat 30007 helpstring "Unknown key format."
  const errKeysNotLoaded 30010 helpstring "Keys not loaded or generated."
  const errPublicKeyOnly 30011 helpstring "Only public key is available."
  const errImportXml 30012 helpstring "Failed to import key from XML data."
  const errNoFormForType 30013 helpstring "The key type has no form in this format."
  const errKdfWorkLimit 30014 helpstring "The file asks for more key derivation work than allowed."
  const errUnknownOutputFormat 30015 helpstring "Unknown output format."
  const errMalformedSignature 30016 helpstring "Malformed signature."
  const errSignatureNamespace 30017 helpstring "Signature namespace mismatch."
  const errSignatureAlgorithm 30018 helpstring "Unsupported signature algorithm."
  const errMalformedCertificate 30019 helpstring "Malformed certificate."
  const errCertificateRequest 30020 helpstring "Invalid certificate request."
  const errCodePage 30021 helpstring "The text cannot be carried by the code page."

interface IKeys2 uuid {4474AC5C-2F16-430F-884D-9420A65179C0} base IKeys helpstring "IKeys2 Interface" flags dual,oleautomation,nonextensible
  propget 20 HasKey helpstring "Tells whether the slot holds a key." helpcontext 420
    param KeyType SSHKeyTypes2 in
    param pVal VARIANT_BOOL* out retval
  method 21 LoadKey helpstring "Loads key from the file and returns the type of the slot it filled." helpcontext 421
    param Filename BSTR in
    param Password VARIANT in optional
    param KeyType SSHKeyTypes2* out retval
  propget 22 Comment helpstring "Holds the comment of the key." helpcontext 422
    param KeyType SSHKeyTypes2 in
    param pVal BSTR* out retval
  propput 22 Comment helpstring "Holds the comment of the key." helpcontext 422
    param KeyType SSHKeyTypes2 in
    param - BSTR in
  method 23 SaveAs helpstring "Saves private key to the file in a format: openssh, ppk, ppk2, pkcs8 or pem." helpcontext 423
    param KeyType SSHKeyTypes2 in
    param Filename BSTR in
    param Format BSTR in
    param Password VARIANT in optional
  propget 24 PrivateKeyText helpstring "Returns private key as the text SaveAs writes." helpcontext 424
    param KeyType SSHKeyTypes2 in
    param Format BSTR in
    param Password VARIANT in optional
    param pVal BSTR* out retval
  propget 25 Fingerprint helpstring "Returns fingerprint of the key as ssh-keygen prints it: sha256, md5 or sha1." helpcontext 425
    param KeyType SSHKeyTypes2 in
    param Digest VARIANT in optional
    param pVal BSTR* out retval
  propget 26 KeyTypeName helpstring "Returns the SSH name of the key's type." helpcontext 426
    param KeyType SSHKeyTypes2 in
    param pVal BSTR* out retval
  method 27 Sign helpstring "Signs data and returns an armored SSH signature." helpcontext 427
    param KeyType SSHKeyTypes2 in
    param Data VARIANT in
    param Namespace BSTR in
    param HashAlg VARIANT in optional
    param pVal BSTR* out retval
  method 28 Verify helpstring "Verifies an armored SSH signature of data." helpcontext 428
    param Signature BSTR in
    param Data VARIANT in
    param Namespace BSTR in
    param PublicKey VARIANT in optional
    param pVal VARIANT_BOOL* out retval
  method 29 Certify helpstring "Signs a public key as an OpenSSH certificate and returns its line." helpcontext 429
    param CAKeyType SSHKeyTypes2 in
    param PublicKey BSTR in
    param Identity BSTR in
    param Principals BSTR in
    param ValidAfter BSTR in
    param ValidBefore BSTR in
    param CertType BSTR in
    param Serial VARIANT in optional
    param Options VARIANT in optional
    param pVal BSTR* out retval
  method 30 CertificateInfo helpstring "Describes an OpenSSH certificate as ssh-keygen -L does." helpcontext 430
    param Line BSTR in
    param pVal BSTR* out retval
  method 31 CertificateCheck helpstring "Checks an OpenSSH certificate's signature." helpcontext 431
    param Line BSTR in
    param CAPublicKey VARIANT in optional
    param pVal VARIANT_BOOL* out retval
  propget 32 KdfWorkLimit helpstring "Holds the key derivation work one load may spend." helpcontext 432
    param pVal long* out retval
  propput 32 KdfWorkLimit helpstring "Holds the key derivation work one load may spend." helpcontext 432
    param - long in

coclass Keys2 uuid {3FBE156A-1650-465F-9C43-741F7D119081} helpstring "Keys2 Class" flags creatable
  implements IKeys2 default
)TLB";
