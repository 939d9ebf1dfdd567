// IDispatch::Invoke with arbitrary DISPPARAMS, through the registered type library. The bytes
// pick the DISPID, flags, the arguments (values, strings, byte arrays, by-reference forms) and
// which of the optional out pointers are given. Generate is left out (a fuzzed bit count is only
// slow), and so are Save and PublicKeySave (they would write files under fuzzed names).
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_support.h"
#include "platform/linux/oleauto.h"
#include "platform/linux/registry.h"
#include "platform/linux/typeinfo.h"

using namespace hvnfuzz;

namespace {

// Turns one input into one Invoke call and checks what comes back. Input hands out the bytes in
// order: the first four choose the DISPID, the flags, the argument counts and the optional parts,
// and MakeArgument draws the VARIANTs from those that follow. By-reference arguments point into
// Referenced objects, which must outlive the call. The slots are viewed before and after it.
// LLVMFuzzerInitialize has to register the type library before the first call.
struct Input {
    const uint8_t* p;
    size_t n;
    uint8_t Byte() {
        if (!n) return 0;
        --n;
        return *p++;
    }
    std::string Bytes() {
        // min takes n by reference, so the limit is the count left after the length byte: a length
        // of 200 with 10 bytes left gives 10.
        size_t k = std::min<size_t>(Byte(), n);
        std::string s(reinterpret_cast<const char*>(p), k);
        p += k;
        n -= k;
        return s;
    }
    template <class T>
    T Raw() {
        T v{};
        uint8_t b[sizeof(T)] = {};
        // Once the input runs out Byte gives 0, so a value cut short is filled up with zeros.
        for (auto& x : b) x = Byte();
        std::memcpy(&v, b, sizeof v);
        return v;
    }
};

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

SAFEARRAY* ByteArray(const std::string& bytes, LONG lower) {
    SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, lower, static_cast<ULONG>(bytes.size()));
    Check(a != nullptr, "SafeArrayCreateVector");
    void* data = nullptr;
    SafeArrayAccessData(a, &data);
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
    SafeArrayUnaccessData(a);
    return a;
}

// What by-reference arguments point at; the caller (this target) owns it.
struct Referenced {
    LONG l = 0;
    SHORT i = 0;
    BSTR s = nullptr;
    SAFEARRAY* a = nullptr;
    VARIANT v;
    Referenced() { VariantInit(&v); }
    ~Referenced() {
        SysFreeString(s);
        if (a) SafeArrayDestroy(a);
        VariantClear(&v);
    }
};

// Fills v with one of 16 argument forms. What v holds itself is freed by VariantClear on v, while
// for the VT_BYREF forms v only borrows an address in ref, whose destructor frees the target.
void MakeArgument(Input& in, VARIANT& v, Referenced& ref) {
    VariantInit(&v);
    switch (in.Byte() % 16) {
        case 0: break;
        case 1: v.vt = VT_I2; v.iVal = in.Raw<SHORT>(); break;
        case 2: v.vt = VT_I4; v.lVal = in.Raw<LONG>(); break;
        case 3: v.vt = VT_R8; v.dblVal = in.Raw<double>(); break;
        case 4: v.vt = VT_BSTR; v.bstrVal = Bstr(in.Bytes()).release(); break;
        case 5: v.vt = VT_BOOL; v.boolVal = in.Byte() & 1 ? VARIANT_TRUE : VARIANT_FALSE; break;
        case 6: v.vt = VT_ERROR; v.scode = DISP_E_PARAMNOTFOUND; break;
        case 7: v.vt = VT_ARRAY | VT_UI1; v.parray = ByteArray(in.Bytes(), in.Byte() & 1); break;
        case 8: ref.l = in.Raw<LONG>(); v.vt = VT_BYREF | VT_I4; v.plVal = &ref.l; break;
        case 9: ref.s = Bstr(in.Bytes()).release(); v.vt = VT_BYREF | VT_BSTR; v.pbstrVal = &ref.s; break;
        case 10:
            ref.a = ByteArray(in.Bytes(), in.Byte() & 1);
            v.vt = VT_BYREF | VT_ARRAY | VT_UI1;
            v.pparray = &ref.a;
            break;
        case 11: v.vt = VT_NULL; break;
        case 12: v.vt = VT_DISPATCH; v.pdispVal = nullptr; break;
        case 13:
            ref.v.vt = VT_BSTR;
            ref.v.bstrVal = Bstr(in.Bytes()).release();
            v.vt = VT_BYREF | VT_VARIANT;
            v.pvarVal = &ref.v;
            break;
        case 14: {
            // Plain value types with arbitrary bits.
            static const VARTYPE plain[] = {VT_I1, VT_UI1, VT_UI2, VT_UI4, VT_I8, VT_UI8,
                                            VT_INT, VT_UINT, VT_R4, VT_DATE, VT_CY};
            v.vt = plain[in.Byte() % (sizeof plain / sizeof plain[0])];
            // llVal spans eight bytes of the union, so a narrower type picked above takes its part
            // of the same bits.
            v.llVal = in.Raw<LONGLONG>();
            break;
        }
        default: ref.i = in.Raw<SHORT>(); v.vt = VT_BYREF | VT_I2; v.piVal = &ref.i; break;
    }
}

bool IsGetter(DISPID id) { return id == 1 || id == 2 || id == 3 || (id >= 7 && id <= 15) || id == 18; }

}  // namespace

// Runs once ahead of the inputs and registers the type library that Invoke works through, in a
// registry file at a scratch path.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static const std::string registry = ScratchPath("registry");
    PlatformSetRegistryPath(registry.c_str());
    const std::string module = HVN_MODULE_PATH;
    const std::u16string path = Wide(module), dir = Wide(module.substr(0, module.rfind('/')));
    ITypeLib* lib = nullptr;
    Check(LoadTypeLib(path.c_str(), &lib) == S_OK, "LoadTypeLib of the module");
    Check(RegisterTypeLib(lib, path.c_str(), dir.c_str()) == S_OK, "RegisterTypeLib");
    lib->Release();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    Input in{data, size};
    // Gives -3 to 20, so ids outside those IsGetter lists, negative ones included, are called too.
    const DISPID id = static_cast<DISPID>(in.Byte() % 24) - 3;
    if (id == 4 || id == 6 || id == 17) return 0;
    const WORD flags = in.Byte() & 0x0F;
    const uint8_t shape = in.Byte();
    const uint8_t given = in.Byte();
    const UINT cArgs = shape % 6;
    // Named arguments are part of cArgs, so their count must not exceed it: shape 0x35 gives 53 %
    // 6 = 5 arguments, 3 of them named.
    const UINT cNamed = (shape >> 4) % (cArgs + 1);

    Keys keys;
    if (given & 8) FillSlots(keys.get());
    const SlotView before = ViewSlots(keys.get());

    std::vector<VARIANT> args(cArgs);
    // Sized once and not grown later, since the by-reference VARIANTs keep addresses of these
    // elements.
    std::vector<Referenced> refs(cArgs);
    std::vector<DISPID> named(cNamed);
    for (UINT i = 0; i < cArgs; ++i) MakeArgument(in, args[i], refs[i]);
    // Gives -4 to 4, which takes in DISPID_PROPERTYPUT (-3), the name a property put carries: byte
    // 0xFD is -3 and stays -3.
    for (auto& n : named) n = static_cast<DISPID>(static_cast<int8_t>(in.Byte())) % 5;
    DISPPARAMS params{args.data(), named.data(), cArgs, cNamed};
    if (given & 16) params.rgdispidNamedArgs = nullptr;

    VARIANT result;
    VariantInit(&result);
    // A marker: if result still holds it after the call, nothing was written there.
    result.vt = VT_ERROR;
    result.scode = 0x0BADF00D;
    EXCEPINFO excep{};
    UINT argErr = 0xFFFFFFFF;
    const HRESULT hr = keys->Invoke(id, GUID_NULL, 0, flags, &params, given & 1 ? &result : nullptr,
                                    given & 2 ? &excep : nullptr, given & 4 ? &argErr : nullptr);

    if (hr == S_OK && (given & 1) && IsGetter(id) && (flags & DISPATCH_PROPERTYGET) &&
        !(flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF))) {
        Check(!(result.vt == VT_ERROR && result.scode == 0x0BADF00D), "a getter succeeded without a result");
    }
    if (hr == DISP_E_EXCEPTION && (given & 2)) {
        Check(excep.scode != 0 || excep.wCode != 0, "DISP_E_EXCEPTION without its code");
    }
    // argErr keeps its starting value if Invoke names no argument; otherwise it must be an index
    // below cArgs.
    if ((hr == DISP_E_TYPEMISMATCH || hr == DISP_E_PARAMNOTFOUND) && (given & 4)) {
        Check(argErr < cArgs || argErr == 0xFFFFFFFF, "puArgErr outside the arguments");
    }
    const SlotView after = ViewSlots(keys.get());
    CheckAtMostOneChanged(before, after, "Invoke changed both slots");
    // A failed property put is left out because it may empty the slot it names, as CheckPut
    // describes.
    if (hr != S_OK && !(flags & DISPATCH_PROPERTYPUT)) {
        CheckUnchanged(before, after, "a failed call by name changed a slot");
    }

    if (!(result.vt == VT_ERROR && result.scode == 0x0BADF00D)) VariantClear(&result);
    // excep starts zeroed, so strings that were not set are null, which SysFreeString accepts.
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrHelpFile);
    for (auto& a : args) VariantClear(&a);
    return 0;
}
