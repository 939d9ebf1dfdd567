// Calls by name through IDispatch on objects made from the ProgID, and what a late-bound
// caller sees of the component's errors.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <deque>
#include <filesystem>

#include "tests/registration/registration_support.h"

namespace {

using hvntest::ComPtr;
using regtest::Call;
using regtest::DispatchCall;
using regtest::Module;
using regtest::RegistryTest;

// The value sits inside the VARIANT, so nothing has to be freed and copies are independent.
VARIANT I4(LONG v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_I4;
    x.lVal = v;
    return x;
}

// Borrowed string arguments: the call does not free them.
class Strings {
public:
    // This object is the only owner of the strings. A VARIANT made from one must not be cleared,
    // which would free the string twice, nor be used after this object is gone.
    ~Strings() {
        for (BSTR s : m_owned) SysFreeString(s);
    }
    VARIANT operator()(const std::string& text) {
        // Each char becomes one UTF-16 unit without any decoding, so the text has to be ASCII.
        std::u16string units(text.begin(), text.end());
        // When the vector grows it moves only the pointers. The strings stay where they are, and
        // VARIANTs handed out earlier remain valid.
        m_owned.push_back(SysAllocStringLen(units.data(), static_cast<UINT>(units.size())));
        VARIANT x;
        VariantInit(&x);
        x.vt = VT_BSTR;
        x.bstrVal = m_owned.back();
        return x;
    }

private:
    std::vector<BSTR> m_owned;
};

// The form in which Automation passes an optional argument that the caller left out but whose
// place must be filled.
VARIANT Missing() {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_ERROR;
    x.scode = DISP_E_PARAMNOTFOUND;
    return x;
}

// Registers the module before each test, since lookup by ProgID and calls by name both depend on
// the registry entries.
class LateBound : public RegistryTest {
protected:
    void SetUp() override {
        // The base fixture must be set up before anything is registered; on its own it registers
        // nothing.
        RegistryTest::SetUp();
        ASSERT_EQ(Module().registerServer(), S_OK);
    }
    // A failed lookup or creation is reported here but still returns an empty pointer, so callers
    // assert on the result before using it.
    ComPtr<IDispatch> Create(const char16_t* progId = u"Halvenor.Keys") {
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
        ComPtr<IDispatch> object;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                   reinterpret_cast<void**>(object.put())),
                  S_OK);
        return object;
    }
    SHORT BitCount(IDispatch* object, LONG keyType) {
        DispatchCall call;
        Call(call, object, "BitCount", DISPATCH_PROPERTYGET, {I4(keyType)});
        EXPECT_EQ(call.hr, S_OK);
        EXPECT_EQ(call.result.vt, VT_I2);
        return call.result.iVal;
    }
    // A result of another type is reported and gives an empty vector, so the array pointer is
    // never read from a VARIANT that doesn't hold one.
    static std::vector<uint8_t> Bytes(const VARIANT& v) {
        EXPECT_EQ(v.vt, VT_ARRAY | VT_UI1);
        return v.vt == (VT_ARRAY | VT_UI1) ? hvntest::ReadArray(v.parray).bytes : std::vector<uint8_t>();
    }
    // Lives as long as the fixture, which keeps the borrowed strings valid for the whole test
    // body.
    Strings str;
};

TEST_F(LateBound, CreationNeedsTheInprocServerOnly) {
    ComPtr<IUnknown> unknown;
    // The class is registered as an in-process server only, so asking for a local server finds
    // nothing.
    EXPECT_EQ(CoCreateInstance(CLSID_Keys, nullptr, 0x4 /* local server */, IID_IUnknown,
                               reinterpret_cast<void**>(unknown.put())),
              REGDB_E_CLASSNOTREG);
    // An interface identifier is no class identifier, even though both are GUIDs.
    EXPECT_EQ(CoCreateInstance(IID_IKeys, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(unknown.put())),
              REGDB_E_CLASSNOTREG);
    ComPtr<IDispatch> object = Create();
    ASSERT_TRUE(object);
    UINT count = 0;
    EXPECT_EQ(object->GetTypeInfoCount(&count), S_OK);
    // Automation answers 1 when the object offers type information and 0 when it doesn't.
    EXPECT_EQ(count, 1u);
}

TEST_F(LateBound, GenerateAndReadBackByName) {
    ComPtr<IDispatch> object = Create();
    ASSERT_TRUE(object);
    DispatchCall generate;
    Call(generate, object.get(), "Generate", DISPATCH_METHOD, {I4(RSAkey)});  // BitCount left out
    ASSERT_EQ(generate.hr, S_OK);
    EXPECT_EQ(generate.result.vt, VT_EMPTY);
    EXPECT_EQ(BitCount(object.get(), RSAkey), 1024);

    // Arguments are converted to the declared types: the key type and the bit count as text.
    DispatchCall again;
    // The text " 0 " turns into the RSA key type despite its blanks, and the member is found
    // although its name is written in lower case.
    Call(again, object.get(), "generate", DISPATCH_METHOD, {str(" 0 "), str("768")});
    ASSERT_EQ(again.hr, S_OK);
    EXPECT_EQ(BitCount(object.get(), RSAkey), 768);

    DispatchCall version;
    // A caller that can't tell a property from a method without arguments sets both flags, and the
    // property has to answer that as well.
    Call(version, object.get(), "VERSION", DISPATCH_PROPERTYGET | DISPATCH_METHOD, {});
    ASSERT_EQ(version.hr, S_OK);
    ASSERT_EQ(version.result.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(version.result.bstrVal), u"1.3.0.16");
}

TEST_F(LateBound, NamedArgumentsFindTheirParameters) {
    ComPtr<IDispatch> object = Create();
    ASSERT_TRUE(object);
    std::u16string generate = u"Generate", bits = u"bitcount", bogus = u"Bogus";
    // The first name is the member and the rest are its parameters. The member yields its DISPID,
    // and a parameter yields its position counted from zero, so BitCount gives 1 after KeyType at
    // 0.
    LPOLESTR names[] = {generate.data(), bits.data()};
    DISPID ids[2] = {};
    ASSERT_EQ(object->GetIDsOfNames(GUID_NULL, names, 2, 0, ids), S_OK);
    EXPECT_EQ(ids[0], 4);
    EXPECT_EQ(ids[1], 1);
    names[1] = bogus.data();
    // One unknown parameter name fails the call, and its own entry is marked as unknown.
    EXPECT_EQ(object->GetIDsOfNames(GUID_NULL, names, 2, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);

    VARIANT args[] = {str("640"), I4(RSAkey)};  // named BitCount first, then the positional KeyType
    // The identifier of a named argument is the parameter position found above. Named arguments
    // come first in the array and identifiers are matched to them in order, so this 1 belongs to
    // "640".
    DISPID named = 1;
    DISPPARAMS params{args, &named, 2, 1};
    ASSERT_EQ(object->Invoke(4, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(BitCount(object.get(), RSAkey), 640);
}

TEST_F(LateBound, FingerPrintDigestTypeAsText) {
    ComPtr<IDispatch> object = Create();
    ASSERT_TRUE(object);
    DispatchCall generate;
    Call(generate, object.get(), "Generate", DISPATCH_METHOD, {I4(RSAkey), I4(768)});
    ASSERT_EQ(generate.hr, S_OK);
    // The byte string of the digest: SHA-1 for "1", MD5 when left out.
    const struct {
        std::vector<VARIANT> args;
        UINT length;
    } cases[] = {{{I4(RSAkey), str("1")}, 20}, {{I4(RSAkey)}, 16}, {{I4(RSAkey), Missing()}, 16}};
    for (const auto& c : cases) {
        DispatchCall call;
        Call(call, object.get(), "FingerPrint", DISPATCH_PROPERTYGET, c.args);
        ASSERT_EQ(call.hr, S_OK);
        ASSERT_EQ(call.result.vt, VT_BSTR);
        // The string holds one 16-bit unit for each digest byte, so its length is the digest's: 20
        // for SHA-1 and 16 for MD5.
        EXPECT_EQ(SysStringLen(call.result.bstrVal), c.length);
    }
}

TEST_F(LateBound, LoadWithThePasswordLeftOut) {
    hvntest::TempDir dir;
    const std::string path = dir.File("key.pem");
    {
        EVP_PKEY* key = EVP_RSA_gen(768);
        ASSERT_NE(key, nullptr);
        BIO* out = BIO_new_file(path.c_str(), "w");
        ASSERT_NE(out, nullptr);
        // Without a cipher and a passphrase the PEM file is written in plain form, so Load can
        // succeed with no password.
        EXPECT_EQ(PEM_write_bio_PrivateKey_traditional(out, key, nullptr, nullptr, 0, nullptr, nullptr), 1);
        // The file must be closed before the component opens it, as buffered output may not have
        // reached the disk until then.
        BIO_free(out);
        EVP_PKEY_free(key);
    }
    ComPtr<IDispatch> object = Create();
    ASSERT_TRUE(object);
    DispatchCall load;
    Call(load, object.get(), "Load", DISPATCH_METHOD, {str(path)});
    ASSERT_EQ(load.hr, S_OK) << std::hex << load.excep.scode << " " << load.Description();
    EXPECT_EQ(BitCount(object.get(), RSAkey), 768);
}

TEST_F(LateBound, PrivateKeyDataPutTakesAByteArray) {
    // Two objects are used so that the key found in the target can only have arrived through the
    // blob.
    ComPtr<IDispatch> source = Create(), target = Create();
    ASSERT_TRUE(source && target);
    DispatchCall generate, blob, publicBlob;
    Call(generate, source.get(), "Generate", DISPATCH_METHOD, {I4(RSAkey), I4(768)});
    ASSERT_EQ(generate.hr, S_OK);
    Call(blob, source.get(), "PrivateKeyData", DISPATCH_PROPERTYGET, {I4(RSAkey)});
    ASSERT_EQ(blob.hr, S_OK);
    Call(publicBlob, source.get(), "PublicKeyData", DISPATCH_PROPERTYGET, {I4(RSAkey)});
    ASSERT_EQ(publicBlob.hr, S_OK);
    const std::vector<uint8_t> expected = Bytes(publicBlob.result);
    ASSERT_FALSE(expected.empty());

    // The array by value and by reference, as callers pass it.
    VARIANT byValue = blob.result;
    VARIANT byRef;
    VariantInit(&byRef);
    byRef.vt = VT_BYREF | VT_ARRAY | VT_UI1;
    byRef.pparray = &blob.result.parray;
    for (const VARIANT& value : {byValue, byRef}) {
        DispatchCall clear, put, check;
        Call(clear, target.get(), "Generate", DISPATCH_METHOD, {I4(DSAkey), I4(512)});
        DispatchCall put2;
        Call(put, target.get(), "PrivateKeyData", DISPATCH_PROPERTYPUT, {I4(RSAkey), value}, true);
        ASSERT_EQ(put.hr, S_OK) << std::hex << put.excep.scode;
        // The public half is read back and compared with the source's, which shows that the whole
        // key was taken over and not just that the call succeeded.
        Call(check, target.get(), "PublicKeyData", DISPATCH_PROPERTYGET, {I4(RSAkey)});
        ASSERT_EQ(check.hr, S_OK);
        EXPECT_EQ(Bytes(check.result), expected);
    }

    DispatchCall wrong;
    Call(wrong, target.get(), "PrivateKeyData", DISPATCH_PROPERTYPUT, {I4(RSAkey), str("not an array")}, true);
    EXPECT_EQ(wrong.hr, DISP_E_TYPEMISMATCH);
    // The index refers to the argument array, which runs in reverse order: the new value is at 0
    // and the key type at 1.
    EXPECT_EQ(wrong.argErr, 0u);  // the new value travels first
}

// Scripts pass a variable as a VT_VARIANT reference to its own VARIANT: every declared type
// (key type, number, optional digest, string, password, boolean, byte array) takes that form as
// it takes the value itself.
TEST_F(LateBound, ScriptVariablesReachEveryDeclaredType) {
    hvntest::TempDir dir;
    const std::string saved = dir.File("saved.pem");
    ComPtr<IDispatch> source = Create();
    ASSERT_TRUE(source);
    DispatchCall generate, blob;
    Call(generate, source.get(), "Generate", DISPATCH_METHOD, {I4(RSAkey), I4(768)});
    Call(blob, source.get(), "PrivateKeyData", DISPATCH_PROPERTYGET, {I4(RSAkey)});
    ASSERT_EQ(blob.hr, S_OK);
    VARIANT yes;
    VariantInit(&yes);
    yes.vt = VT_BOOL;
    // VARIANT_TRUE is -1 with all 16 bits set, not 1.
    yes.boolVal = VARIANT_TRUE;
    for (bool asVariables : {false, true}) {
        SCOPED_TRACE(asVariables ? "script variables" : "values");
        ComPtr<IDispatch> object = Create();
        ASSERT_TRUE(object);
        std::deque<VARIANT> held;  // references into it must survive later arguments
        // The first pass hands the value through unchanged. The second stores it and returns a
        // reference to the stored copy, so both passes run the same calls and must give the same
        // results.
        auto arg = [&](VARIANT value) {
            if (!asVariables) return value;
            // Adding at the end of a deque leaves references to its elements valid. A vector could
            // move them and leave earlier arguments pointing at freed memory.
            held.push_back(value);
            VARIANT ref;
            VariantInit(&ref);
            ref.vt = VT_VARIANT | VT_BYREF;
            ref.pvarVal = &held.back();
            return ref;
        };
        DispatchCall put, bits, dsaBits, print, xml, save, load;
        // The calls below build on this one: the bit count, fingerprint, XML and saved file all
        // come from the RSA key put here.
        Call(put, object.get(), "PrivateKeyData", DISPATCH_PROPERTYPUT, {arg(I4(RSAkey)), arg(blob.result)}, true);
        EXPECT_EQ(put.hr, S_OK);
        Call(bits, object.get(), "BitCount", DISPATCH_PROPERTYGET, {arg(I4(RSAkey))});
        EXPECT_EQ(bits.result.iVal, 768);
        // Fills the DSA slot and leaves the RSA key in place. The bit count is text, so in the
        // second pass it has to be followed through the reference and then converted.
        Call(dsaBits, object.get(), "Generate", DISPATCH_METHOD, {arg(I4(DSAkey)), arg(str("512"))});
        EXPECT_EQ(BitCount(object.get(), DSAkey), 512);
        Call(print, object.get(), "FingerPrint", DISPATCH_PROPERTYGET, {arg(I4(RSAkey)), arg(I4(1))});
        ASSERT_EQ(print.result.vt, VT_BSTR);
        EXPECT_EQ(SysStringLen(print.result.bstrVal), 20u);  // SHA-1, not the default MD5
        Call(xml, object.get(), "ToXmlString", DISPATCH_METHOD, {arg(I4(RSAkey)), arg(yes)});
        ASSERT_EQ(xml.result.vt, VT_BSTR);
        // The private exponent appears only if the boolean arrived as true.
        EXPECT_NE(std::u16string(xml.result.bstrVal).find(u"<D>"), std::u16string::npos);
        // Both passes write to the same path, so the second replaces the file of the first before
        // it is loaded again.
        Call(save, object.get(), "Save", DISPATCH_METHOD, {arg(I4(RSAkey)), arg(str(saved)), arg(str("pass1234"))});
        EXPECT_EQ(save.hr, S_OK);
        // Loads with the password used for saving, so a password lost on either side would show up
        // as a failure.
        Call(load, source.get(), "Load", DISPATCH_METHOD, {arg(str(saved)), arg(str("pass1234"))});
        EXPECT_EQ(load.hr, S_OK) << load.Description();
    }
}

TEST_F(LateBound, MemberErrorsArriveAsExceptionInformation) {
    ComPtr<IDispatch> object = Create();
    ASSERT_TRUE(object);
    DispatchCall call;
    Call(call, object.get(), "BitCount", DISPATCH_PROPERTYGET, {I4(RSAkey)});  // empty slot
    // Through IDispatch a member's own failure becomes this general code, and the real one travels
    // in the exception information.
    EXPECT_EQ(call.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(call.excep.scode, static_cast<SCODE>(0x800A7532u));
    // The low 16 bits carry the component's error number: 0x7532 is 30002.
    EXPECT_EQ(HRESULT_CODE(call.excep.scode), 30002u);
    EXPECT_EQ(call.Description(), "Invalid key type.");
    // The source is the versioned ProgID, although the object was made from the one without a
    // version.
    EXPECT_EQ(call.Source(), "Halvenor.Keys.1");
    EXPECT_EQ(call.result.vt, VT_EMPTY);
    // The description was handed over, not left behind for the next caller.
    EXPECT_FALSE(hvntest::TakeErrorObject().present);

    // Once the class's ProgID is gone from the registry the report has no source.
    ASSERT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, ("CLSID\\" + regtest::GuidText(CLSID_Keys) + "\\ProgID").c_str()),
              ERROR_SUCCESS);
    DispatchCall unsourced;
    Call(unsourced, object.get(), "BitCount", DISPATCH_PROPERTYGET, {I4(DSAkey)});
    EXPECT_EQ(unsourced.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(unsourced.Description(), "Invalid key type.");
    // A missing source is a null string and not an empty one, and the description arrives all the
    // same.
    EXPECT_EQ(unsourced.excep.bstrSource, nullptr);
}

TEST_F(LateBound, DispatchRefusesWhatDoesNotFit) {
    ComPtr<IDispatch> object = Create();
    ASSERT_TRUE(object);
    std::u16string unknown = u"NoSuchMember";
    LPOLESTR names[] = {unknown.data()};
    DISPID id = 0;
    EXPECT_EQ(object->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(id, DISPID_UNKNOWN);

    const struct {
        DISPID id;
        WORD flags;
        std::vector<VARIANT> args;
        HRESULT expected;
        // The value ~0u means that the argument index must be left untouched, as these failures
        // concern no single argument.
        UINT argErr;
    } cases[] = {
        {99, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND, ~0u},
        {14, DISPATCH_PROPERTYPUT, {str("1.0")}, DISP_E_MEMBERNOTFOUND, ~0u},  // Version has no put
        {4, DISPATCH_PROPERTYGET, {I4(RSAkey)}, DISP_E_MEMBERNOTFOUND, ~0u},   // Generate is a method
        {4, DISPATCH_METHOD, {}, DISP_E_BADPARAMCOUNT, ~0u},                    // KeyType is required
        {4, DISPATCH_METHOD, {I4(0), I4(512), I4(1)}, DISP_E_BADPARAMCOUNT, ~0u},
        {2, DISPATCH_PROPERTYGET, {str("abc")}, DISP_E_TYPEMISMATCH, 0},
        {4, DISPATCH_METHOD, {str("abc"), I4(512)}, DISP_E_TYPEMISMATCH, 1},  // reverse order: KeyType is last
    };
    for (const auto& c : cases) {
        // The table lists arguments in declared order, while Invoke expects them reversed. For
        // {"abc", 512} the array is {512, "abc"}, so the bad key type is reported at index 1.
        std::vector<VARIANT> reversed(c.args.rbegin(), c.args.rend());
        DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
        UINT argErr = ~0u;
        EXCEPINFO excep{};
        EXPECT_EQ(object->Invoke(c.id, GUID_NULL, 0, c.flags, &params, nullptr, &excep, &argErr), c.expected) << c.id;
        EXPECT_EQ(argErr, c.argErr) << c.id;
    }
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // The interface parameter of Invoke is reserved and must be the null GUID. Another value is
    // refused even for a member that exists.
    EXPECT_EQ(object->Invoke(14, IID_IKeys, 0, DISPATCH_PROPERTYGET, &none, nullptr, nullptr, nullptr),
              DISP_E_UNKNOWNINTERFACE);
}

// Keys2 by its ProgID: the inherited members by name and DISPID as on Keys, its own after them.
TEST_F(LateBound, Keys2AnswersEveryMemberByName) {
    ComPtr<IDispatch> object = Create(u"Halvenor.Keys.2");
    ASSERT_TRUE(object);
    // FingerPrint and Fingerprint differ only in case and have different DISPIDs, so an exact
    // spelling has to win. The entry "loadkey" shows that a name without an exact match is still
    // found regardless of case.
    const struct {
        const char* name;
        DISPID id;
    } names[] = {{"FingerPrint", 1},   {"Load", 5},           {"FromXmlString", 19}, {"HasKey", 20},
                 {"loadkey", 21},      {"Comment", 22},       {"SaveAs", 23},        {"PrivateKeyText", 24},
                 {"Fingerprint", 25},  {"KeyTypeName", 26},   {"Sign", 27},          {"Verify", 28},
                 {"Certify", 29},      {"CertificateInfo", 30}, {"CertificateCheck", 31}, {"KdfWorkLimit", 32}};
    for (const auto& n : names) EXPECT_EQ(regtest::IdOf(object.get(), n.name), n.id) << n.name;

    DispatchCall generate;
    Call(generate, object.get(), "Generate", DISPATCH_METHOD, {I4(RSAkey), I4(768)});
    ASSERT_EQ(generate.hr, S_OK);
    EXPECT_EQ(BitCount(object.get(), RSAkey), 768);
    // IKeys's FingerPrint, spelled as declared, still gives the digest's bytes on a Keys2 object.
    DispatchCall fingerPrint;
    Call(fingerPrint, object.get(), "FingerPrint", DISPATCH_PROPERTYGET, {I4(RSAkey), I4(1)});
    ASSERT_EQ(fingerPrint.hr, S_OK);
    ASSERT_EQ(fingerPrint.result.vt, VT_BSTR);
    EXPECT_EQ(SysStringLen(fingerPrint.result.bstrVal), 20u);

    // Named arguments of an inherited member resolve against its own parameters.
    std::u16string member = u"FingerPrint", digest = u"DigestType";
    LPOLESTR both[] = {member.data(), digest.data()};
    DISPID ids[2] = {};
    EXPECT_EQ(object->GetIDsOfNames(GUID_NULL, both, 2, 0, ids), S_OK);
    EXPECT_EQ(ids[0], 1);
    // DigestType follows KeyType, so its position is 1; that it equals the member's DISPID is a
    // coincidence.
    EXPECT_EQ(ids[1], 1);

    // Errors name the class the script made.
    DispatchCall bad;
    // No key type has the number 7, so the call fails inside the member and not while its
    // arguments are converted.
    Call(bad, object.get(), "BitCount", DISPATCH_PROPERTYGET, {I4(7)});
    EXPECT_EQ(bad.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(HRESULT_CODE(bad.excep.scode), 30002u);
    EXPECT_EQ(bad.Description(), "Invalid key type.");
    EXPECT_EQ(bad.Source(), "Halvenor.Keys.2");

    // Keys made from the version-independent ProgID know nothing of IKeys2.
    ComPtr<IDispatch> keys = Create();
    ASSERT_TRUE(keys);
    std::u16string hasKey = u"HasKey";
    LPOLESTR one[] = {hasKey.data()};
    DISPID id = 0;
    // The first class doesn't offer the added members, so a script has to ask for the newer ProgID
    // to get them.
    EXPECT_EQ(keys->GetIDsOfNames(GUID_NULL, one, 1, 0, &id), DISP_E_UNKNOWNNAME);
    // With no second member of that spelling here, the search that ignores case finds FingerPrint
    // and its DISPID 1, where the newer class answers 25.
    EXPECT_EQ(regtest::IdOf(keys.get(), "Fingerprint"), 1);
}

// A second copy of the module that nothing registered: its early-bound calls work, its
// late-bound calls find no type library, and its errors carry no source.
TEST_F(RegistryTest, UnregisteredModuleServesEarlyBoundCallsOnly) {
    // A copy under another path is loaded as a module of its own, separate from the one the other
    // tests use.
    const std::string copy = m_dir.File("libhvnKeys-copy.so");
    std::filesystem::copy_file(HVN_MODULE_PATH, copy);
    regtest::ModuleEntries module = regtest::LoadModule(copy);
    ASSERT_TRUE(module.getClassObject);
    ComPtr<IClassFactory> factory;
    // The class object comes straight from the module's entry point, so creating the object needs
    // no registry entry.
    ASSERT_EQ(module.getClassObject(CLSID_Keys, IID_IClassFactory, reinterpret_cast<void**>(factory.put())), S_OK);
    ComPtr<IKeys> keys;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IKeys, reinterpret_cast<void**>(keys.put())), S_OK);

    hvntest::Bstr version;
    EXPECT_EQ(keys->get_Version(version.put()), S_OK);
    SHORT bits = 0;
    // A direct call returns the member's own code and leaves the description in the error object,
    // unlike Invoke, which wraps both.
    EXPECT_EQ(keys->get_BitCount(RSAkey, &bits), static_cast<HRESULT>(0x800A7532u));
    hvntest::ErrorObject error = hvntest::TakeErrorObject();
    EXPECT_EQ(error.description, "Invalid key type.");
    EXPECT_FALSE(error.hasSource);

    std::u16string name = u"Version";
    LPOLESTR names[] = {name.data()};
    DISPID id = 0;
    // Names are resolved through the registered type library, so the lookup fails before the name
    // itself is considered.
    EXPECT_EQ(keys->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), TYPE_E_LIBNOTREGISTERED);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(keys->Invoke(14, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr),
              TYPE_E_LIBNOTREGISTERED);
    ITypeInfo* info = nullptr;
    EXPECT_EQ(keys->GetTypeInfo(0, 0, &info), TYPE_E_LIBNOTREGISTERED);

    // The failure is not remembered: once registered, the same object answers by name.
    ASSERT_EQ(Module().registerServer(), S_OK);
    // The main module did the registering, not the copy, yet the copy's object can now use the
    // type library.
    EXPECT_EQ(keys->Invoke(14, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(result.vt, VT_BSTR);
    // The returned string belongs to the caller and is freed here.
    VariantClear(&result);
}

}  // namespace
