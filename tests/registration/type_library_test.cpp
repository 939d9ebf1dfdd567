// The type libraries the module carries: HVNSSHKeyLib 1.0 (IKeys, SSHKeyTypes, Keys) and
// HVNSSHKeyLib2 (IKeys2 deriving from IKeys there, the grown SSHKeyTypes, Keys2).
#include <map>

#include "component/errors.h"
#include "platform/linux/typeinfo.h"
#include "tests/registration/registration_support.h"

namespace {

using hvntest::ComPtr;

// Takes over the string and frees it, so results of GetDocumentation and GetNames can be compared
// in one expression. The argument must not be used afterwards. Null gives an empty string.
std::string Text(BSTR s) {
    std::string out;
    for (UINT i = 0; s && i < SysStringLen(s); ++i) out += static_cast<char>(s[i]);
    SysFreeString(s);
    return out;
}

// The suffix selects a library inside the module by number, in the form LoadTypeLib accepts: the
// file's path, a backslash and the number. Without one the first library is loaded. A failure is
// recorded here and returns an empty pointer, which is why callers assert on the result before
// using it.
ComPtr<ITypeLib> ModuleLibrary(const std::string& suffix = "") {
    std::string path = HVN_MODULE_PATH + suffix;
    std::u16string wide(path.begin(), path.end());
    ComPtr<ITypeLib> lib;
    EXPECT_EQ(LoadTypeLib(wide.c_str(), lib.put()), S_OK);
    return lib;
}

TEST(TypeLibrary, LibraryItems) {
    ComPtr<ITypeLib> lib = ModuleLibrary();
    ASSERT_TRUE(lib);
    TLIBATTR* attr = nullptr;
    ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
    EXPECT_TRUE(IsEqualGUID(attr->guid, LIBID_HVNSSHKeyLib));
    EXPECT_EQ(attr->wMajorVerNum, 1);
    EXPECT_EQ(attr->wMinorVerNum, 0);
    EXPECT_EQ(attr->lcid, 1033u);
    // The attributes belong to the library and go back through the object that gave them out; the
    // same pairing holds for type, function and variable descriptions below.
    lib->ReleaseTLibAttr(attr);
    BSTR name = nullptr, doc = nullptr, file = nullptr;
    // Index -1 asks for the documentation of the library itself. Parts that are not wanted are
    // passed as null.
    ASSERT_EQ(lib->GetDocumentation(-1, &name, &doc, nullptr, &file), S_OK);
    EXPECT_EQ(Text(name), "HVNSSHKeyLib");
    EXPECT_EQ(Text(doc), "Halvenor! SSH Key Management Component");
    EXPECT_EQ(Text(file), "hvnKeys.chm");

    ComPtr<ITypeInfo> keysClass;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(CLSID_Keys, keysClass.put()), S_OK);
    TYPEATTR* classAttr = nullptr;
    ASSERT_EQ(keysClass->GetTypeAttr(&classAttr), S_OK);
    EXPECT_EQ(classAttr->typekind, TKIND_COCLASS);
    // The class must be marked as one that clients can create, and it lists a single interface.
    EXPECT_TRUE(classAttr->wTypeFlags & TYPEFLAG_FCANCREATE);
    EXPECT_EQ(classAttr->cImplTypes, 1);
    keysClass->ReleaseTypeAttr(classAttr);
    // MEMBERID_NIL asks for the name and text of the type itself rather than of one of its
    // members.
    ASSERT_EQ(keysClass->GetDocumentation(MEMBERID_NIL, &name, &doc, nullptr, nullptr), S_OK);
    EXPECT_EQ(Text(name), "Keys");
    EXPECT_EQ(Text(doc), "Keys Class");
    INT implFlags = 0;
    HREFTYPE ref = 0;
    ASSERT_EQ(keysClass->GetImplTypeFlags(0, &implFlags), S_OK);
    EXPECT_EQ(implFlags, IMPLTYPEFLAG_FDEFAULT);
    // The reference is a handle that has meaning only for the type description it came from, so it
    // is resolved through keysClass again.
    ASSERT_EQ(keysClass->GetRefTypeOfImplType(0, &ref), S_OK);
    ComPtr<ITypeInfo> implemented;
    ASSERT_EQ(keysClass->GetRefTypeInfo(ref, implemented.put()), S_OK);
    TYPEATTR* implAttr = nullptr;
    ASSERT_EQ(implemented->GetTypeAttr(&implAttr), S_OK);
    EXPECT_TRUE(IsEqualGUID(implAttr->guid, IID_IKeys));
    implemented->ReleaseTypeAttr(implAttr);
}

// One expected function. A property that can be read and written takes two rows with the same id,
// since its get and its put are separate functions with separate table positions.
struct Member {
    MEMBERID id;
    INVOKEKIND kind;
    const char* name;
    // Parameter names in order: "?" marks optional, "!" out and retval, "<>" in and out, "-" unnamed.
    const char* params;
    // The help text and the help context number are looked up by id, so the get and put rows of
    // one property repeat the same pair.
    const char* help;
    DWORD context;
};

// In function-table order: position 7 + index.
const Member kMembers[] = {
    {1, INVOKE_PROPERTYGET, "FingerPrint", "KeyType DigestType? pVal!", "Returns fingerprint of the private key, as string expression.", 400},
    {2, INVOKE_PROPERTYGET, "BitCount", "KeyType pVal!", "Determines number of bits in the key.", 401},
    {3, INVOKE_PROPERTYGET, "FingerPrintData", "KeyType DigestType? pVal!", "Returns fingerprint of the private key, as byte array.", 402},
    {4, INVOKE_FUNC, "Generate", "KeyType BitCount?", "Generate new pair of keys.", 403},
    {5, INVOKE_FUNC, "Load", "Filename Password?", "Loads key from the file.", 404},
    {6, INVOKE_FUNC, "Save", "KeyType Filename Password?", "Saves key to the file.", 405},
    {7, INVOKE_PROPERTYGET, "PrivateKey", "KeyType pVal!", "Holds private key.", 406},
    {7, INVOKE_PROPERTYPUT, "PrivateKey", "KeyType -", "Holds private key.", 406},
    {8, INVOKE_PROPERTYGET, "PublicKey", "KeyType pVal!", "Returns public key.", 407},
    {9, INVOKE_PROPERTYGET, "PublicKeyOpenSSH", "KeyType pVal!", "Returns public key in OpenSSH format", 408},
    {10, INVOKE_PROPERTYGET, "PublicKeySSH", "KeyType pVal!", "Returns public key in SSH format", 409},
    {11, INVOKE_PROPERTYGET, "PublicKeyRSA1", "pVal!", "Returns public key in SSH1 RSA format.", 410},
    {12, INVOKE_PROPERTYGET, "PrivateKeyData", "KeyType ret!", "Holds private key - as byte array.", 411},
    {12, INVOKE_PROPERTYPUT, "PrivateKeyData", "KeyType -<>", "Holds private key - as byte array.", 411},
    {13, INVOKE_PROPERTYGET, "PublicKeyData", "KeyType ret!", "Returns public key  - as byte array.", 412},
    {14, INVOKE_PROPERTYGET, "Version", "pVal!", "Holds version information.", 413},
    {15, INVOKE_PROPERTYGET, "BubbleBabble", "KeyType pVal!", "Returns BubbleBabble printout of the key, as string expression.", 414},
    {16, INVOKE_FUNC, "PublicKeyLoad", "Filename", "Loads public key from the file.", 414},
    {17, INVOKE_FUNC, "PublicKeySave", "KeyType Filename", "Saves public key a the file.", 415},
    {18, INVOKE_FUNC, "ToXmlString", "KeyType IncludePrivate ret!", "Creates and returns an XML string representation of the current RSA/DSA key.", 416},
    {19, INVOKE_FUNC, "FromXmlString", "XmlKey", "Reconstructs an RSA/DSA key from an XML string.", 417},
};

// The parameter list as the table writes it, read back from the function's description.
std::string ParamText(ITypeInfo* info, const FUNCDESC& f, size_t index) {
    // GetNames puts the member's own name first and its parameters after it, so 16 slots hold up
    // to 15 parameters.
    BSTR names[16] = {};
    UINT count = 0;
    EXPECT_EQ(info->GetNames(f.memid, names, 16, &count), S_OK);
    // Get and put share a DISPID; GetNames answers for the first, so name the put's own
    // parameters from its position alone.
    std::vector<std::string> named;
    // Text frees each parameter name as it copies it; the member name in slot 0 is not needed and
    // is freed on its own below.
    for (UINT i = 1; i < count; ++i) named.push_back(Text(names[i]));
    SysFreeString(names[0]);
    std::string out;
    for (SHORT p = 0; p < f.cParams; ++p) {
        USHORT flags = f.lprgelemdescParam[p].paramdesc.wParamFlags;
        // The last parameter of a put is the new value, which carries no name. PrivateKey's put
        // therefore reads "KeyType -", whatever GetNames returned for the get.
        bool unnamed = f.invkind == INVOKE_PROPERTYPUT && p == f.cParams - 1;
        if (!out.empty()) out += ' ';
        // A parameter without a name gets a marker that no table row contains, so the comparison
        // fails with readable text instead of reading past the names.
        out += unnamed ? "-" : (static_cast<size_t>(p) < named.size() ? named[static_cast<size_t>(p)] : "?missing");
        if (flags & PARAMFLAG_FOPT) out += '?';
        // An out parameter that is also the return value gets "!", one that is passed in as well
        // gets "<>". FingerPrint, with an optional second parameter, thus reads "KeyType
        // DigestType? pVal!".
        if ((flags & PARAMFLAG_FOUT) && (flags & PARAMFLAG_FRETVAL)) out += '!';
        else if ((flags & PARAMFLAG_FOUT) && (flags & PARAMFLAG_FIN)) out += "<>";
    }
    (void)index;
    return out;
}

// An interface's own functions against the table, the first at function-table position firstSlot.
template <size_t N>
void CheckMembers(ITypeInfo* info, const Member (&members)[N], const char* help, size_t firstSlot) {
    // N comes from the array, so adding a row to a table also raises the number of functions
    // expected.
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_INTERFACE);
    // Only these three flags are compared; others may be set without failing the check.
    EXPECT_EQ(attr->wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FNONEXTENSIBLE),
              TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FNONEXTENSIBLE);
    // Stops the check on a mismatch, because the loop below asks for exactly N functions by index.
    ASSERT_EQ(attr->cFuncs, N);
    // The table size includes inherited positions. With 8-byte pointers the first interface has (7
    // + 21) * 8 = 224 bytes and the second (28 + 15) * 8 = 344.
    EXPECT_EQ(attr->cbSizeVft, (firstSlot + N) * sizeof(void*));
    info->ReleaseTypeAttr(attr);
    BSTR doc = nullptr;
    ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, nullptr, &doc, nullptr, nullptr), S_OK);
    EXPECT_EQ(Text(doc), help);

    for (size_t i = 0; i < N; ++i) {
        const Member& m = members[i];
        FUNCDESC* f = nullptr;
        ASSERT_EQ(info->GetFuncDesc(static_cast<UINT>(i), &f), S_OK);
        EXPECT_EQ(f->memid, m.id) << m.name;
        EXPECT_EQ(f->invkind, m.kind) << m.name;
        // The offset is in bytes from the start of the whole table, inherited part included.
        // Generate has index 3 in the first interface, so with 8-byte pointers it lies at (7 + 3)
        // * 8 = 80.
        EXPECT_EQ(f->oVft, static_cast<SHORT>((firstSlot + i) * sizeof(void*))) << m.name;
        EXPECT_EQ(ParamText(info, *f, i), m.params) << m.name;
        BSTR name = nullptr, text = nullptr;
        DWORD context = 0;
        // Looked up by id and not by position, so this also checks that the id leads back to the
        // same name, text and help context.
        ASSERT_EQ(info->GetDocumentation(m.id, &name, &text, &context, nullptr), S_OK);
        EXPECT_EQ(Text(name), m.name);
        EXPECT_EQ(Text(text), m.help);
        EXPECT_EQ(context, m.context) << m.name;
        info->ReleaseFuncDesc(f);
    }
}

TEST(TypeLibrary, KeysInterfaceMemberTable) {
    ComPtr<ITypeLib> lib = ModuleLibrary();
    ASSERT_TRUE(lib);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(IID_IKeys, info.put()), S_OK);
    // The first seven positions belong to the inherited interfaces, three from IUnknown and four
    // from IDispatch.
    CheckMembers(info.get(), kMembers, "IKeys Interface", 7);
    // Nothing of the second library shows in the first.
    EXPECT_EQ(lib->GetTypeInfoCount(), 3u);
    ComPtr<ITypeInfo> other;
    EXPECT_EQ(lib->GetTypeInfoOfGuid(IID_IKeys2, other.put()), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(lib->GetTypeInfoOfGuid(CLSID_Keys2, other.put()), TYPE_E_ELEMENTNOTFOUND);
}

// IKeys2's own members, after IKeys's 21 functions (positions 28 on).
const Member kMembers2[] = {
    {20, INVOKE_PROPERTYGET, "HasKey", "KeyType pVal!", "Tells whether the slot holds a key.", 420},
    {21, INVOKE_FUNC, "LoadKey", "Filename Password? KeyType!", "Loads key from the file and returns the type of the slot it filled.", 421},
    {22, INVOKE_PROPERTYGET, "Comment", "KeyType pVal!", "Holds the comment of the key.", 422},
    {22, INVOKE_PROPERTYPUT, "Comment", "KeyType -", "Holds the comment of the key.", 422},
    {23, INVOKE_FUNC, "SaveAs", "KeyType Filename Format Password?", "Saves private key to the file in a format: openssh, ppk, ppk2, pkcs8 or pem.", 423},
    {24, INVOKE_PROPERTYGET, "PrivateKeyText", "KeyType Format Password? pVal!", "Returns private key as the text SaveAs writes.", 424},
    {25, INVOKE_PROPERTYGET, "Fingerprint", "KeyType Digest? pVal!", "Returns fingerprint of the key as ssh-keygen prints it: sha256, md5 or sha1.", 425},
    {26, INVOKE_PROPERTYGET, "KeyTypeName", "KeyType pVal!", "Returns the SSH name of the key's type.", 426},
    {27, INVOKE_FUNC, "Sign", "KeyType Data Namespace HashAlg? pVal!", "Signs data and returns an armored SSH signature.", 427},
    {28, INVOKE_FUNC, "Verify", "Signature Data Namespace PublicKey? pVal!", "Verifies an armored SSH signature of data.", 428},
    {29, INVOKE_FUNC, "Certify", "CAKeyType PublicKey Identity Principals ValidAfter ValidBefore CertType Serial? Options? pVal!", "Signs a public key as an OpenSSH certificate and returns its line.", 429},
    {30, INVOKE_FUNC, "CertificateInfo", "Line pVal!", "Describes an OpenSSH certificate as ssh-keygen -L does.", 430},
    {31, INVOKE_FUNC, "CertificateCheck", "Line CAPublicKey? pVal!", "Checks an OpenSSH certificate's signature.", 431},
    {32, INVOKE_PROPERTYGET, "KdfWorkLimit", "pVal!", "Holds the key derivation work one load may spend.", 432},
    {32, INVOKE_PROPERTYPUT, "KdfWorkLimit", "-", "Holds the key derivation work one load may spend.", 432},
};

TEST(TypeLibrary2, LibraryAndClass) {
    // Same module file, second library.
    ComPtr<ITypeLib> lib = ModuleLibrary("\\2");
    ASSERT_TRUE(lib);
    TLIBATTR* attr = nullptr;
    ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
    EXPECT_TRUE(IsEqualGUID(attr->guid, LIBID_HVNSSHKeyLib2));
    EXPECT_EQ(attr->wMajorVerNum, 1);
    EXPECT_EQ(attr->lcid, 1033u);
    lib->ReleaseTLibAttr(attr);
    BSTR name = nullptr, doc = nullptr;
    ASSERT_EQ(lib->GetDocumentation(-1, &name, &doc, nullptr, nullptr), S_OK);
    EXPECT_EQ(Text(name), "HVNSSHKeyLib2");
    EXPECT_EQ(Text(doc), "Halvenor! SSH Key Management Component 2");

    ComPtr<ITypeInfo> keys2;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(CLSID_Keys2, keys2.put()), S_OK);
    ASSERT_EQ(keys2->GetDocumentation(MEMBERID_NIL, &name, &doc, nullptr, nullptr), S_OK);
    EXPECT_EQ(Text(name), "Keys2");
    EXPECT_EQ(Text(doc), "Keys2 Class");
    HREFTYPE ref = 0;
    // The class's first implemented interface has to be the new one, so a client that asks for the
    // default gets IKeys2.
    ASSERT_EQ(keys2->GetRefTypeOfImplType(0, &ref), S_OK);
    ComPtr<ITypeInfo> implemented;
    ASSERT_EQ(keys2->GetRefTypeInfo(ref, implemented.put()), S_OK);
    TYPEATTR* implAttr = nullptr;
    ASSERT_EQ(implemented->GetTypeAttr(&implAttr), S_OK);
    EXPECT_TRUE(IsEqualGUID(implAttr->guid, IID_IKeys2));
    implemented->ReleaseTypeAttr(implAttr);
    ComPtr<ITypeInfo> keys;
    // The second library does not declare the first class again; that class is described in
    // library 1.0 alone.
    EXPECT_EQ(lib->GetTypeInfoOfGuid(CLSID_Keys, keys.put()), TYPE_E_ELEMENTNOTFOUND);
}

// IKeys2 is based on the IKeys of library 1.0 itself, not a copy, and lays its members after it.
TEST(TypeLibrary2, Keys2InterfaceDerivesFromTheFirstLibrarysIKeys) {
    ComPtr<ITypeLib> lib = ModuleLibrary("\\2");
    ASSERT_TRUE(lib);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(IID_IKeys2, info.put()), S_OK);
    // Its own functions start at 7 + 21 = 28, directly after those of IKeys, so a pointer to
    // IKeys2 can also be called as IKeys.
    CheckMembers(info.get(), kMembers2, "IKeys2 Interface", 7 + std::size(kMembers));

    HREFTYPE ref = 0;
    // For an interface, implemented type 0 is the one it derives from. The reference leads out of
    // this library into the first.
    ASSERT_EQ(info->GetRefTypeOfImplType(0, &ref), S_OK);
    ComPtr<ITypeInfo> base;
    ASSERT_EQ(info->GetRefTypeInfo(ref, base.put()), S_OK);
    ComPtr<ITypeLib> containing;
    ASSERT_EQ(base->GetContainingTypeLib(containing.put(), nullptr), S_OK);
    // Compares the objects themselves, so loading the module's first library again has to return
    // the object already in use. An equal copy would fail here.
    EXPECT_EQ(containing.get(), ModuleLibrary().get());
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(base->GetTypeAttr(&attr), S_OK);
    EXPECT_TRUE(IsEqualGUID(attr->guid, IID_IKeys));
    base->ReleaseTypeAttr(attr);

    // Inherited members are found through the derived interface; its own come first.
    for (const auto& [name, id] : std::vector<std::pair<std::u16string, MEMBERID>>{
             {u"Load", 5}, {u"FromXmlString", 19}, {u"LoadKey", 21}, {u"KdfWorkLimit", 32}}) {
        // The call takes a non-const string though it only reads the name, hence the cast.
        LPOLESTR names[] = {const_cast<LPOLESTR>(name.c_str())};
        MEMBERID found = 0;
        EXPECT_EQ(info->GetIDsOfNames(names, 1, &found), S_OK);
        EXPECT_EQ(found, id);
        BSTR text = nullptr;
        // The way back from id to name must reach the base interface as well: 5 and 19 belong to
        // IKeys, 21 and 32 to IKeys2.
        EXPECT_EQ(info->GetDocumentation(id, &text, nullptr, nullptr, nullptr), S_OK);
        EXPECT_EQ(Text(text), std::string(name.begin(), name.end()));
    }
}

TEST(TypeLibrary2, GrownKeyTypesAndErrorCodes) {
    ComPtr<ITypeLib> lib = ModuleLibrary("\\2");
    ASSERT_TRUE(lib);
    // Constants stay in the order in which they are declared, so the comparison below checks order
    // as well as names and values.
    std::map<std::string, std::vector<std::pair<std::string, LONG>>> enums;
    // One map serves all enumerations. The key types use 0 to 3 and the error codes start far
    // above that, so their texts do not overwrite each other.
    std::map<LONG, std::string> helps;
    for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
        TYPEKIND kind{};
        ASSERT_EQ(lib->GetTypeInfoType(i, &kind), S_OK);
        if (kind != TKIND_ENUM) continue;
        ComPtr<ITypeInfo> info;
        ASSERT_EQ(lib->GetTypeInfo(i, info.put()), S_OK);
        BSTR name = nullptr;
        ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr), S_OK);
        // Text frees the name here, and the variable is used again for the constants. The
        // reference stays valid because a map does not move its entries.
        auto& constants = enums[Text(name)];
        VARDESC* var = nullptr;
        // Runs until GetVarDesc refuses an index, so the number of constants need not be known
        // beforehand.
        for (UINT k = 0; info->GetVarDesc(k, &var) == S_OK; ++k) {
            BSTR help = nullptr;
            ASSERT_EQ(info->GetDocumentation(var->memid, &name, &help, nullptr, nullptr), S_OK);
            // The value lives inside the description, so it is copied before the description is
            // released.
            constants.push_back({Text(name), var->lpvarValue->lVal});
            helps[var->lpvarValue->lVal] = Text(help);
            info->ReleaseVarDesc(var);
        }
    }
    using Constants = std::vector<std::pair<std::string, LONG>>;
    EXPECT_EQ(enums["SSHKeyTypes2"], (Constants{{"RSAkey", 0}, {"DSAkey", 1}, {"ED25519key", 2}, {"ECDSAkey", 3}}));
    // Every error code with its message as the error table has it, and no code the table lacks.
    const Constants& errors = enums["SSHKeyErrors"];
    EXPECT_EQ(errors.size(), 20u);
    // The library's help text for a code and the message that LookupErrorMessage gives for it must
    // be the same, so a change to one has to be made in the other.
    for (const auto& [name, code] : errors) EXPECT_EQ(helps[code], LookupErrorMessage(code)) << name;
    // The range has 22 codes and the enumeration 20 constants, so at least two of them are
    // unlisted and must get the fallback message.
    for (int32_t code = 30000; code <= 30021; ++code) {
        bool listed = false;
        for (const auto& constant : errors) listed = listed || constant.second == code;
        // Works in both directions: a listed code needs a message of its own, and a code with its
        // own message has to be listed.
        EXPECT_EQ(listed, std::string(LookupErrorMessage(code)) != "Unrecognized Error.") << code;
    }
}

// Library 1.0's enumeration keeps its two values.
TEST(TypeLibrary, KeyTypesOfTheFirstLibraryStayTwo) {
    ComPtr<ITypeLib> lib = ModuleLibrary();
    ASSERT_TRUE(lib);
    ComPtr<ITypeInfo> info;
    // The enumeration is found by index here, so it has to remain the first type in the library.
    ASSERT_EQ(lib->GetTypeInfo(0, info.put()), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_ENUM);
    EXPECT_EQ(attr->cVars, 2);
    info->ReleaseTypeAttr(attr);
}

TEST(TypeLibrary, KeyTypeParametersAreTheEnumeration) {
    ComPtr<ITypeLib> lib = ModuleLibrary();
    ASSERT_TRUE(lib);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(IID_IKeys, info.put()), S_OK);
    FUNCDESC* bitCount = nullptr;
    // Function 1 is the get of BitCount, with KeyType as its first parameter and the returned
    // number as its second.
    ASSERT_EQ(info->GetFuncDesc(1, &bitCount), S_OK);
    const TYPEDESC& keyType = bitCount->lprgelemdescParam[0].tdesc;
    // The reference read further down is only meaningful for a user-defined type, so a mismatch
    // ends the test here.
    ASSERT_EQ(keyType.vt, VT_USERDEFINED);
    // A returned value is described as a pointer to where it goes, in this case to a 16-bit
    // integer.
    EXPECT_EQ(bitCount->lprgelemdescParam[1].tdesc.vt, VT_PTR);
    EXPECT_EQ(bitCount->lprgelemdescParam[1].tdesc.lptdesc->vt, VT_I2);
    ComPtr<ITypeInfo> enumInfo;
    // Following the parameter's type must arrive at the enumeration; a plain integer type would
    // give clients no named constants to choose from.
    ASSERT_EQ(info->GetRefTypeInfo(keyType.hreftype, enumInfo.put()), S_OK);
    BSTR name = nullptr;
    ASSERT_EQ(enumInfo->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(Text(name), "SSHKeyTypes");
    const struct {
        const char* name;
        LONG value;
        const char* help;
    } constants[] = {{"RSAkey", 0, "Uses RSA cipher to create keys."}, {"DSAkey", 1, "Uses DSA cipher to create keys."}};
    // The constants are read by index, so their order counts along with their values and texts.
    for (UINT i = 0; i < 2; ++i) {
        VARDESC* var = nullptr;
        ASSERT_EQ(enumInfo->GetVarDesc(i, &var), S_OK);
        EXPECT_EQ(var->varkind, VAR_CONST);
        EXPECT_EQ(var->lpvarValue->lVal, constants[i].value);
        BSTR help = nullptr;
        ASSERT_EQ(enumInfo->GetDocumentation(var->memid, &name, &help, nullptr, nullptr), S_OK);
        EXPECT_EQ(Text(name), constants[i].name);
        EXPECT_EQ(Text(help), constants[i].help);
        enumInfo->ReleaseVarDesc(var);
    }
    // Index 2 is one past the last constant. It must be refused before the result pointer is used,
    // which is why null can be passed.
    EXPECT_EQ(enumInfo->GetVarDesc(2, nullptr), E_INVALIDARG);
}

TEST(TypeLibrary, FilesWithoutALibraryAreRefused) {
    ComPtr<ITypeLib> lib;
    // Three cases share one error: a file that does not exist, a file that is not a module, and
    // the real module asked for a library number it does not carry.
    EXPECT_EQ(LoadTypeLib(u"/nonexistent/module.so", lib.put()), TYPE_E_CANTLOADLIBRARY);
    EXPECT_EQ(LoadTypeLib(u"/etc/hostname", lib.put()), TYPE_E_CANTLOADLIBRARY);
    // Making one side a std::string lets the two literals be joined with a plus sign.
    std::string third = HVN_MODULE_PATH + std::string("\\3");
    std::u16string wide(third.begin(), third.end());
    EXPECT_EQ(LoadTypeLib(wide.c_str(), lib.put()), TYPE_E_CANTLOADLIBRARY);
    // None of the three refusals may leave anything in the caller's pointer.
    EXPECT_FALSE(lib);
}

}  // namespace
