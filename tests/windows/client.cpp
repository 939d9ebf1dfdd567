// The test client of scripts/test-windows: what a script under Wine cannot check. Byte array
// results byte for byte, PrivateKeyData put, error objects, aggregation and DllCanUnloadNow, all
// through the registered class and the module's own entry points.
// Usage: hvnkeys_client WORKDIR DLLPATH; prints one line "N passed, M failed".
#include "tests/windows/client_support.h"

namespace client {
namespace {

// Exercises the registered Keys class as a COM client and records each outcome through Check and
// CheckHr. wmain sets g_work and enters a single-threaded apartment before it creates anything,
// then runs the parts in turn, or CodePage alone when its third argument is "codepage". A part
// that gets no object to work on returns early, so the later parts still run. ScriptVariables goes
// through InvokeWith, the late-bound path, while the others call the interfaces directly.
// ModuleEntryPoints depends on the parts before it having released their objects, because it first
// asks whether the module can unload.
void ByteArrays() {
    Ref<IKeys> keys;
    CheckHr(NewKeys(&keys.p), S_OK, "CoCreateInstance Keys");
    if (!keys.p) return;
    CheckHr(LoadFile(keys.p, L"rsa.pem"), S_OK, "Load rsa.pem");

    SAFEARRAY* blob = nullptr;
    CheckHr(keys.p->get_PublicKeyData(RSAkey, &blob), S_OK, "PublicKeyData");
    // Bytes leaves this untouched when it cannot read the bounds, so starting at -1 keeps a failed
    // call from passing the bound check below.
    LONG lower = -1;
    Check(Bytes(blob, &lower) == ReadFile(L"expect\\rsa.bin"), "PublicKeyData is the peer's public key blob");
    Check(lower == 1, "PublicKeyData has lower bound 1");
    SafeArrayDestroy(blob);

    VARIANT digest;
    VariantInit(&digest);
    CheckHr(keys.p->get_FingerPrintData(RSAkey, Missing(), &digest), S_OK, "FingerPrintData");
    Check(digest.vt == (VT_ARRAY | VT_UI1), "FingerPrintData is VT_ARRAY | VT_UI1");
    if (digest.vt == (VT_ARRAY | VT_UI1)) {
        Check(Bytes(digest.parray, &lower) == FromHex(ReadFile(L"expect\\rsa.md5")), "FingerPrintData is the MD5 digest");
        // lower held the public key blob's bound until Bytes ran, so this passes only if the
        // digest array itself starts at 0.
        Check(lower == 0, "FingerPrintData has lower bound 0");
    }
    // Frees the digest array with the VARIANT. VariantInit made it VT_EMPTY, so this also holds
    // when the getter failed and wrote nothing.
    VariantClear(&digest);

    // PrivateKeyData out of one object and put into another, early-bound.
    SAFEARRAY* priv = nullptr;
    CheckHr(keys.p->get_PrivateKeyData(RSAkey, &priv), S_OK, "PrivateKeyData get");
    Ref<IKeys> copy;
    NewKeys(&copy.p);
    if (copy.p && priv) {
        CheckHr(copy.p->put_PrivateKeyData(RSAkey, &priv), S_OK, "PrivateKeyData put");
        SAFEARRAY* again = nullptr;
        CheckHr(copy.p->get_PrivateKeyData(RSAkey, &again), S_OK, "PrivateKeyData get after put");
        LONG l1 = 0, l2 = 0;
        // Both Bytes calls finish before l2 is tested. Two missing arrays would compare equal as
        // empty vectors, but l2 would still be 0 and the check would fail.
        Check(Bytes(again, &l2) == Bytes(priv, &l1) && l2 == 1, "PrivateKeyData round trip, lower bound 1");
        SafeArrayDestroy(again);
        // The put takes a pointer to the array pointer; a null one must be refused with E_FAIL.
        CheckHr(copy.p->put_PrivateKeyData(RSAkey, nullptr), E_FAIL, "PrivateKeyData put without an array");
    }
    SafeArrayDestroy(priv);
}

// Calls a member by DISPID with its arguments first to last (for a put, the new value last),
// each by value or as a script passes a variable: VT_VARIANT | VT_BYREF to the VARIANT holding it.
HRESULT InvokeWith(IDispatch* object, DISPID id, WORD flags, std::vector<VARIANT> values, bool asVariables,
                   VARIANT* result) {
    // IDispatch takes arguments last to first: {RSAkey, array} becomes args[0] = array, args[1] =
    // RSAkey.
    std::vector<VARIANT> args(values.rbegin(), values.rend());
    // Backing store for the by-reference form: args[i] points at variables[i], so this vector must
    // not be resized before Invoke returns. The copies are shallow, and strings and arrays stay
    // the caller's to free.
    std::vector<VARIANT> variables = args;
    if (asVariables) {
        for (size_t i = 0; i < args.size(); ++i) {
            VariantInit(&args[i]);
            args[i].vt = VT_VARIANT | VT_BYREF;
            args[i].pvarVal = &variables[i];
        }
    }
    // A property put must name its new value DISPID_PROPERTYPUT. Named arguments come first in the
    // array, which is where the reversal put the value.
    DISPID named = DISPID_PROPERTYPUT;
    const bool put = flags == DISPATCH_PROPERTYPUT;
    DISPPARAMS params = {args.data(), put ? &named : nullptr, static_cast<UINT>(args.size()), put ? 1u : 0u};
    EXCEPINFO info{};
    UINT argErr = 0;
    const HRESULT hr = object->Invoke(id, IID_NULL, 0, flags, &params, result, &info, &argErr);
    // After an exception these strings belong to the caller. info starts zeroed, so on success
    // each call gets null, which SysFreeString accepts.
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    return hr;
}

// Every kind of argument, by value and as a script variable: the late-bound caller must not need
// to know which form its language hands over.
void ScriptVariables() {
    Ref<IKeys> source;
    NewKeys(&source.p);
    if (!source.p) return;
    CheckHr(LoadFile(source.p, L"rsa.pem"), S_OK, "Load rsa.pem");
    SAFEARRAY* priv = nullptr;
    source.p->get_PrivateKeyData(RSAkey, &priv);
    // These own the strings that the VARIANTs below borrow. None of those VARIANTs is cleared, so
    // each string is freed once, here, after both passes.
    Bstr path(g_work + L"\\rsa.pem"), saved(g_work + L"\\variables.pem"), password(L"pass1234");
    for (bool asVariables : {false, true}) {
        const std::string form = asVariables ? " (script variables)" : " (values)";
        Ref<IKeys> keys;
        NewKeys(&keys.p);
        if (!keys.p) return;
        IDispatch* object = keys.p;
        VARIANT pathArg, savedArg, passwordArg, array, yes;
        VariantInit(&pathArg);
        pathArg.vt = VT_BSTR;
        pathArg.bstrVal = path.p;
        // Copies the VT_BSTR tag along with the pointer; the next line then swaps in the other
        // string.
        savedArg = pathArg;
        savedArg.bstrVal = saved.p;
        passwordArg = pathArg;
        passwordArg.bstrVal = password.p;
        VariantInit(&array);
        array.vt = VT_ARRAY | VT_UI1;
        array.parray = priv;
        VariantInit(&yes);
        yes.vt = VT_BOOL;
        yes.boolVal = VARIANT_TRUE;

        VARIANT result;
        VariantInit(&result);
        // The object is new in each pass and has loaded no file, so the public key read back next
        // can only come from this put.
        CheckHr(InvokeWith(object, 12, DISPATCH_PROPERTYPUT, {I4(RSAkey), array}, asVariables, nullptr), S_OK,
                ("PrivateKeyData put" + form).c_str());
        SAFEARRAY* blob = nullptr;
        LONG lower = 0;
        keys.p->get_PublicKeyData(RSAkey, &blob);
        Check(Bytes(blob, &lower) == ReadFile(L"expect\\rsa.bin"), ("PrivateKeyData put gives the key" + form).c_str());
        SafeArrayDestroy(blob);
        CheckHr(InvokeWith(object, 4, DISPATCH_METHOD, {I4(DSAkey), I4(1024)}, asVariables, nullptr), S_OK,
                ("Generate" + form).c_str());
        // Reads the size of the key that Generate has just put in the DSA slot, so the order of
        // these two calls matters.
        CheckHr(InvokeWith(object, 2, DISPATCH_PROPERTYGET, {I4(DSAkey)}, asVariables, &result), S_OK,
                ("BitCount" + form).c_str());
        Check(result.vt == VT_I2 && result.iVal == 1024, ("BitCount result" + form).c_str());
        // Frees what result holds and resets it to VT_EMPTY, so the next Invoke cannot leak a
        // string or leave an old value to be checked.
        VariantClear(&result);
        CheckHr(InvokeWith(object, 1, DISPATCH_PROPERTYGET, {I4(RSAkey), I4(1)}, asVariables, &result), S_OK,
                ("FingerPrint with a digest type" + form).c_str());
        // A SHA-1 digest has 20 bytes, and the string must have as many characters; plain hex
        // would take 40.
        Check(result.vt == VT_BSTR && SysStringLen(result.bstrVal) == 20, ("FingerPrint SHA-1 length" + form).c_str());
        VariantClear(&result);
        CheckHr(InvokeWith(object, 18, DISPATCH_METHOD, {I4(RSAkey), yes}, asVariables, &result), S_OK,
                ("ToXmlString" + form).c_str());
        // The type is tested first, so bstrVal is read only when the result is a string. The D
        // element carries the RSA private exponent, so it shows that the true argument arrived.
        Check(result.vt == VT_BSTR && std::wstring(result.bstrVal).find(L"<D>") != std::wstring::npos,
              ("ToXmlString with the private half" + form).c_str());
        VariantClear(&result);
        CheckHr(InvokeWith(object, 6, DISPATCH_METHOD, {I4(RSAkey), savedArg, passwordArg}, asVariables, nullptr),
                S_OK, ("Save with a password" + form).c_str());
        // Reads back the file that Save has just written, with the same password.
        CheckHr(InvokeWith(object, 5, DISPATCH_METHOD, {savedArg, passwordArg}, asVariables, nullptr), S_OK,
                ("Load with a password" + form).c_str());
        // One argument only: the optional password is left out altogether rather than passed as a
        // missing value.
        CheckHr(InvokeWith(object, 5, DISPATCH_METHOD, {pathArg}, asVariables, nullptr), S_OK,
                ("Load" + form).c_str());
    }
    SafeArrayDestroy(priv);
}

// The type library in the module's resources, as late-bound callers meet it.
void TypeLibrary(const wchar_t* dllPath) {
    Ref<IKeys> keys;
    NewKeys(&keys.p);
    if (!keys.p) return;
    static const struct {
        const wchar_t* name;
        DISPID id;
    } kMembers[] = {
        {L"FingerPrint", 1},       {L"BitCount", 2},       {L"FingerPrintData", 3}, {L"Generate", 4},
        {L"Load", 5},              {L"Save", 6},           {L"PrivateKey", 7},      {L"PublicKey", 8},
        {L"PublicKeyOpenSSH", 9},  {L"PublicKeySSH", 10},  {L"PublicKeyRSA1", 11},  {L"PrivateKeyData", 12},
        {L"PublicKeyData", 13},    {L"Version", 14},       {L"BubbleBabble", 15},   {L"PublicKeyLoad", 16},
        {L"PublicKeySave", 17},    {L"ToXmlString", 18},   {L"FromXmlString", 19},
    };
    // Counts matches so that the whole table yields one check; each mismatch is printed on its own
    // line. The 19 below is the number of rows and must change with the table.
    int right = 0;
    for (const auto& member : kMembers) {
        LPOLESTR name = const_cast<LPOLESTR>(member.name);
        DISPID id = DISPID_UNKNOWN;
        if (SUCCEEDED(keys.p->GetIDsOfNames(IID_NULL, &name, 1, 0, &id)) && id == member.id) ++right;
        else std::printf("  %ls: DISPID %ld\n", member.name, static_cast<long>(id));
    }
    Check(right == 19, "GetIDsOfNames gives the DISPID of every member");

    Ref<ITypeLib> lib;
    CheckHr(LoadRegTypeLib(LIBID_HVNSSHKeyLib, 1, 0, 1033, &lib.p), S_OK, "LoadRegTypeLib HVNSSHKeyLib 1.0");
    if (lib.p) {
        Bstr name, doc, helpFile;
        // Index -1 asks for the documentation of the library itself, not of one of its types.
        lib.p->GetDocumentation(-1, &name.p, &doc.p, nullptr, &helpFile.p);
        Check(name.p && std::wstring(name.p) == L"HVNSSHKeyLib", "library name");
        Check(doc.p && std::wstring(doc.p) == L"Halvenor! SSH Key Management Component", "library help string");
        // Only the end is compared, so a folder in front of the file name does not matter.
        Check(helpFile.p && std::wstring(helpFile.p).ends_with(L"hvnKeys.chm"), "library help file");
    }

    // The version resource: 1.4.3.25, self-registering.
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(dllPath, &handle);
    std::vector<BYTE> block(size);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    // Each step needs the one before it, and a size of 0 stops the chain at once. fixed points
    // into block, so it is not freed and is valid only while block lives.
    const bool read = size && GetFileVersionInfoW(dllPath, 0, size, block.data()) &&
                      VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize) && fixed;
    // Each half packs two 16-bit numbers: 0x00010004 is 1 and 4, 0x00030019 is 3 and 25.
    Check(read && fixed->dwFileVersionMS == 0x00010004 && fixed->dwFileVersionLS == 0x00030019,
          "file version 1.4.3.25");
    wchar_t* text = nullptr;
    UINT textSize = 0;
    // 040904B0 is the string table's language and code page: 0409 for US English, 04B0 for 1200,
    // Unicode. Only the entry's presence is checked, not its text.
    Check(read && VerQueryValueW(block.data(), L"\\StringFileInfo\\040904B0\\OLESelfRegister",
                                 reinterpret_cast<void**>(&text), &textSize),
          "OLESelfRegister entry");
}

void ErrorObjects() {
    Ref<IKeys> keys;
    NewKeys(&keys.p);
    if (!keys.p) return;
    SHORT bits = 0;
    CheckHr(keys.p->get_BitCount(RSAkey, &bits), static_cast<HRESULT>(0x800A7532), "BitCount of an empty slot");
    Ref<IErrorInfo> info;
    // Must come right after the failed call: the error object belongs to the thread, and a later
    // COM call may replace it.
    CheckHr(GetErrorInfo(0, &info.p), S_OK, "GetErrorInfo after a failed member");
    if (info.p) {
        Bstr description, source;
        GUID guid{};
        info.p->GetDescription(&description.p);
        info.p->GetSource(&source.p);
        info.p->GetGUID(&guid);
        Check(description.p && std::wstring(description.p) == L"Invalid key type.", "error description");
        Check(source.p && std::wstring(source.p) == L"Halvenor.Keys.1", "error source is the ProgID");
        Check(IsEqualGUID(guid, CLSID_Keys), "error GUID is the class identifier");
    }
    Ref<ISupportErrorInfo> support;
    CheckHr(keys.p->QueryInterface(IID_ISupportErrorInfo, support.out()), S_OK, "QueryInterface ISupportErrorInfo");
    if (support.p) {
        CheckHr(support.p->InterfaceSupportsErrorInfo(IID_IKeys), S_OK, "IKeys supports error information");
        CheckHr(support.p->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE, "IDispatch does not");
    }
    Ref<IUnknown> other;
    CheckHr(keys.p->QueryInterface(IID_IClassFactory, other.out()), E_NOINTERFACE, "QueryInterface of another interface");
}

// An outer object that aggregates a Keys object and hands out its IKeys.
class Outer final : public IUnknown {
public:
    // Answers IUnknown itself, so the aggregate has one identity, and passes any other interface
    // to the inner object. Until inner is set there is nothing to ask, hence E_NOINTERFACE.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown)) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        return inner ? inner->QueryInterface(riid, ppv) : E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    // Counts but never deletes, because Aggregation keeps the object on its stack.
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    IUnknown* inner = nullptr;
    ULONG refs = 1;
};

void Aggregation() {
    Outer outer;
    IKeys* refused = nullptr;
    // COM allows an aggregated object to be created only through IUnknown, so asking for IKeys
    // together with an outer object must be refused.
    CheckHr(CoCreateInstance(CLSID_Keys, &outer, CLSCTX_INPROC_SERVER, IID_IKeys, reinterpret_cast<void**>(&refused)),
            CLASS_E_NOAGGREGATION, "aggregation asking for IKeys");
    CheckHr(CoCreateInstance(CLSID_Keys, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&outer.inner)),
            S_OK, "aggregation asking for IUnknown");
    if (!outer.inner) return;
    IKeys* keys = nullptr;
    CheckHr(outer.QueryInterface(IID_IKeys, reinterpret_cast<void**>(&keys)), S_OK, "IKeys through the outer object");
    if (keys) {
        // refs starts at 1, and handing out IKeys adds one to the outer object's count, giving 2.
        Check(outer.refs == 2, "the inner object's IKeys counts on the outer object");
        IUnknown* identity = nullptr;
        keys->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
        Check(identity == &outer, "the identity of the aggregate is the outer object");
        if (identity) identity->Release();
        VARIANT bits;
        VariantInit(&bits);
        bits.vt = VT_I4;
        bits.lVal = 1024;
        CheckHr(keys->Generate(DSAkey, bits), S_OK, "Generate through the aggregate");
        keys->Release();
    }
    // This is the inner object's own IUnknown, which does not forward to outer, so releasing it
    // ends the inner object. It comes after keys is released and while outer still exists.
    outer.inner->Release();
    outer.inner = nullptr;
}

void ModuleEntryPoints(const wchar_t* dllPath) {
    HMODULE module = LoadLibraryW(dllPath);
    Check(module != nullptr, "LoadLibrary of the module");
    if (!module) return;
    auto canUnload = reinterpret_cast<PFN_DllCanUnloadNow>(reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
    auto getClass = reinterpret_cast<PFN_DllGetClassObject>(reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    Check(canUnload && getClass, "the module exports DllCanUnloadNow and DllGetClassObject");
    if (!canUnload || !getClass) return;
    // Holds only if earlier parts left no object or lock behind; a leaked reference there shows up
    // here.
    CheckHr(canUnload(), S_OK, "DllCanUnloadNow with no object");
    Ref<IClassFactory> factory;
    CheckHr(getClass(CLSID_Keys, IID_IClassFactory, factory.out()), S_OK, "DllGetClassObject");
    Ref<IUnknown> none;
    // IID_IKeys names an interface, not a class, so it serves as an identifier the module has no
    // class for.
    CheckHr(getClass(IID_IKeys, IID_IClassFactory, none.out()), CLASS_E_CLASSNOTAVAILABLE, "DllGetClassObject, other class");
    if (!factory.p) return;
    // References to the class object lock the module too, so each check runs without one.
    IKeys* keys = nullptr;
    CheckHr(factory.p->CreateInstance(nullptr, IID_IKeys, reinterpret_cast<void**>(&keys)), S_OK, "CreateInstance");
    factory.p->LockServer(TRUE);
    factory.p->Release();
    factory.p = nullptr;
    // Two things hold the module now, the object and the lock. They are dropped one at a time, so
    // the next check shows that the lock alone is enough.
    CheckHr(canUnload(), S_FALSE, "DllCanUnloadNow while an object lives and the server is locked");
    if (keys) keys->Release();
    CheckHr(canUnload(), S_FALSE, "DllCanUnloadNow while the server is locked");
    // The first factory is gone, so a new one has to undo the lock: the lock count belongs to the
    // module, not to one factory.
    CheckHr(getClass(CLSID_Keys, IID_IClassFactory, factory.out()), S_OK, "DllGetClassObject again");
    if (factory.p) {
        factory.p->LockServer(FALSE);
        factory.p->Release();
        // Keeps Ref from releasing the factory a second time, which would happen after
        // FreeLibrary.
        factory.p = nullptr;
    }
    CheckHr(canUnload(), S_OK, "DllCanUnloadNow after the last release and unlock");
    FreeLibrary(module);
}

}  // namespace
}  // namespace client

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::printf("usage: hvnkeys_client WORKDIR DLLPATH [codepage]\n");
        return 2;
    }
    using namespace client;
    g_work = argv[1];
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // "codepage": only the checks a run under code page 932 makes.
    if (argc > 3 && std::wstring(argv[3]) == L"codepage") {
        CodePage();
        CoUninitialize();
        std::printf("%d passed, %d failed\n", g_passed, g_failed);
        return g_failed == 0 ? 0 : 1;
    }
    CLSID byProgId{};
    CheckHr(CLSIDFromProgID(L"Halvenor.Keys", &byProgId), S_OK, "CLSIDFromProgID");
    Check(IsEqualCLSID(byProgId, CLSID_Keys), "the ProgID leads to the class");
    ByteArrays();
    ScriptVariables();
    TypeLibrary(argv[2]);
    ErrorObjects();
    Aggregation();
    ModuleEntryPoints(argv[2]);
    KeyFiles();
    Apartments();
    // Each part's COM owners are local to it, so their references are released before COM is shut
    // down here.
    CoUninitialize();
    std::printf("%d passed, %d failed\n", g_passed, g_failed);
    return g_failed == 0 ? 0 : 1;
}
