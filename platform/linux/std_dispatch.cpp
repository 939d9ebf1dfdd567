// The standard dispatch implementation: arguments are matched to the declared parameters,
// converted to their types and passed through the interface's function table with libffi.
#include "platform/linux/std_dispatch.h"

#include <ffi.h>

#include <cstring>
#include <vector>

#include "platform/linux/errorinfo.h"
#include "platform/linux/typelib_model.h"

namespace hvn::tlb {

namespace {

// Turns a late-bound call into a direct call through an object's function table. InvokeMember
// picks the described function, maps the caller's arguments to its parameters, fills one Argument
// per parameter through Convert and PrepareRetval, and hands libffi parallel lists of types and
// value addresses. The Argument objects hold the storage that the callee reads and writes, so they
// stay in place until the call is over. A failing status becomes DISP_E_EXCEPTION with details,
// while a success has its result moved into the caller's VARIANT.
static_assert(sizeof(VARIANT) == 16, "VARIANT travels by value as two eightbytes");

// VARIANT by value: four 16-bit words and the 8-byte value, so the ABI classifies it as the
// compiler does for the C++ declaration.
ffi_type* VariantFfiType() {
    // Static because libffi keeps pointers to the type and to this null-terminated list. The
    // members add up to 4 * 2 + 8 = 16 bytes.
    static ffi_type* elements[] = {&ffi_type_uint16, &ffi_type_uint16, &ffi_type_uint16, &ffi_type_uint16,
                                   &ffi_type_uint64, nullptr};
    // Size and alignment are given as 0 because ffi_prep_cif computes them for a struct from its
    // elements.
    static ffi_type type = {0, 0, FFI_TYPE_STRUCT, elements};
    return &type;
}

// One declared parameter's value as the callee receives it.
struct Argument {
    VARIANT converted;     // coerced copy, cleared after the call
    VARIANT byValue;       // VARIANT parameters (borrowed from the caller, not cleared)
    int64_t scalar = 0;    // integers and pointers
    SAFEARRAY* array = nullptr;
    void* out = nullptr;   // retval storage
    union {
        BSTR bstr;
        SHORT i2;
        LONG i4;
        VARIANT_BOOL boolean;
        SAFEARRAY* parray;
    } retval{};
    VARIANT retvalVariant;
    ffi_type* ffiType = nullptr;
    // Points into this same object, at scalar or byValue, so an Argument must not move once it is
    // filled.
    void* ffiValue = nullptr;
    Argument() {
        VariantInit(&converted);
        VariantInit(&byValue);
        VariantInit(&retvalVariant);
    }
    // Only converted is owned here. The retval passes to the receiver through TakeRetval, so
    // clearing it as well would free it twice.
    ~Argument() { VariantClear(&converted); }
    // A copy would carry an ffiValue that points into the original, and both destructors would
    // clear the same VARIANT.
    Argument(const Argument&) = delete;
    Argument& operator=(const Argument&) = delete;
};

// The scalar VARTYPE of a declared type: enums travel as 32-bit integers.
VARTYPE ScalarType(const Library& lib, const TYPEDESC& t) {
    if (t.vt != VT_USERDEFINED) return t.vt;
    // A reference to an imported type carries the high bit, fails the size test and ends as
    // VT_EMPTY, which both callers reject with DISP_E_BADVARTYPE.
    if (t.hreftype < lib.types.size() && lib.types[t.hreftype].attr.typekind == TKIND_ENUM) return VT_I4;
    return VT_EMPTY;
}

// True for the chain VT_PTR, VT_SAFEARRAY, VT_UI1, that is, a pointer to an array of bytes. Each
// link is tested for null before it is followed.
bool IsByteArrayPointer(const TYPEDESC& t) {
    return t.vt == VT_PTR && t.lptdesc && t.lptdesc->vt == VT_SAFEARRAY && t.lptdesc->lptdesc &&
           t.lptdesc->lptdesc->vt == VT_UI1;
}

// Fills arg for an input parameter from the caller's VARIANT.
HRESULT Convert(const Library& lib, const TYPEDESC& t, const VARIANT& given, Argument& arg) {
    if (t.vt == VT_VARIANT) {
        // One level of reference is unwrapped. The assignment copies the bits only, so a string or
        // interface inside still belongs to the caller.
        arg.byValue = (given.vt == (VT_BYREF | VT_VARIANT) && given.pvarVal) ? *given.pvarVal : given;
        arg.ffiType = VariantFfiType();
        arg.ffiValue = &arg.byValue;
        return S_OK;
    }
    if (IsByteArrayPointer(t)) {
        const VARIANT& v = (given.vt == (VT_BYREF | VT_VARIANT) && given.pvarVal) ? *given.pvarVal : given;
        if (v.vt == (VT_ARRAY | VT_UI1)) {
            // The callee expects the address of an array pointer, so a by-value array gets a slot
            // inside arg to be pointed at.
            arg.array = v.parray;
            arg.scalar = reinterpret_cast<intptr_t>(&arg.array);
        } else if (v.vt == (VT_BYREF | VT_ARRAY | VT_UI1) && v.pparray) {
            arg.scalar = reinterpret_cast<intptr_t>(v.pparray);  // in and out: the caller's own slot
        } else {
            return DISP_E_TYPEMISMATCH;
        }
        arg.ffiType = &ffi_type_pointer;
        arg.ffiValue = &arg.scalar;
        return S_OK;
    }
    VARTYPE vt = ScalarType(lib, t);
    ffi_type* type = nullptr;
    switch (vt) {
    case VT_I2: type = &ffi_type_sint16; break;
    case VT_BOOL: type = &ffi_type_sint16; break;
    case VT_I4: type = &ffi_type_sint32; break;
    case VT_UI1: type = &ffi_type_uint8; break;
    case VT_BSTR: type = &ffi_type_pointer; break;
    default: return DISP_E_BADVARTYPE;
    }
    // The caller's VARIANT stays unchanged and the coerced value lives in arg.converted. A string
    // "42" given for a VT_I4 parameter, for example, arrives as lVal 42.
    HRESULT hr = VariantChangeType(&arg.converted, &given, 0, vt);
    // An overflow keeps its own code; the other conversion failures are all reported as a type
    // mismatch.
    if (FAILED(hr)) return hr == DISP_E_OVERFLOW ? hr : DISP_E_TYPEMISMATCH;
    switch (vt) {
    // Widening keeps the sign and puts the low bytes first: -2 is stored as FE FF FF and so on,
    // and the sint16 type reads just FE FF.
    case VT_I2: arg.scalar = arg.converted.iVal; break;
    case VT_BOOL: arg.scalar = arg.converted.boolVal; break;
    case VT_I4: arg.scalar = arg.converted.lVal; break;
    case VT_UI1: arg.scalar = arg.converted.bVal; break;
    default: arg.scalar = reinterpret_cast<intptr_t>(arg.converted.bstrVal); break;
    }
    arg.ffiType = type;
    // libffi reads the value at its own width from the start of the buffer (little-endian).
    arg.ffiValue = &arg.scalar;
    return S_OK;
}

// Storage for the retval parameter; the result's VARTYPE once the call has filled it.
HRESULT PrepareRetval(const Library& lib, const TYPEDESC& t, Argument& arg, VARTYPE& resultType) {
    // The callee writes its result through an address, so a retval that is not declared as a
    // pointer cannot be served.
    if (t.vt != VT_PTR || !t.lptdesc) return DISP_E_BADVARTYPE;
    const TYPEDESC& target = *t.lptdesc;
    if (target.vt == VT_VARIANT) {
        arg.out = &arg.retvalVariant;
        resultType = VT_VARIANT;
    } else if (target.vt == VT_SAFEARRAY && target.lptdesc && target.lptdesc->vt == VT_UI1) {
        arg.out = &arg.retval.parray;
        resultType = VT_ARRAY | VT_UI1;
    } else {
        VARTYPE vt = ScalarType(lib, target);
        // The retval union has a member for each of these types; a new one needs a member there
        // and a case in TakeRetval.
        if (vt != VT_BSTR && vt != VT_I2 && vt != VT_I4 && vt != VT_BOOL) return DISP_E_BADVARTYPE;
        arg.out = &arg.retval;
        resultType = vt;
    }
    // There are two levels here: the callee receives the address of the storage, and libffi
    // receives the address of the variable holding that address.
    arg.scalar = reinterpret_cast<intptr_t>(arg.out);
    arg.ffiType = &ffi_type_pointer;
    arg.ffiValue = &arg.scalar;
    return S_OK;
}

// Moves the retval into a VARIANT (owned by the receiver).
void TakeRetval(Argument& arg, VARTYPE type, VARIANT& into) {
    VariantInit(&into);
    switch (type) {
    // A bitwise move. The Argument destructor leaves retvalVariant alone, so the contents end up
    // with one owner.
    case VT_VARIANT: into = arg.retvalVariant; break;
    case VT_BSTR: into.vt = VT_BSTR; into.bstrVal = arg.retval.bstr; break;
    case VT_I2: into.vt = VT_I2; into.iVal = arg.retval.i2; break;
    case VT_I4: into.vt = VT_I4; into.lVal = arg.retval.i4; break;
    case VT_BOOL: into.vt = VT_BOOL; into.boolVal = arg.retval.boolean; break;
    // PrepareRetval admits only the types above and the byte array, so the default case is the
    // byte array.
    default: into.vt = VT_ARRAY | VT_UI1; into.parray = arg.retval.parray; break;
    }
}

// Put flags are tested before the others. When DISPATCH_METHOD and DISPATCH_PROPERTYGET are both
// set, a method is preferred and the getter is the fallback. The result is null when no function
// fits.
const Function* Choose(const Type& type, MEMBERID memid, WORD flags) {
    // The memid alone is not enough to find a function, because the get and put of a property
    // share it and differ in invkind.
    auto find = [&](INVOKEKIND kind) -> const Function* {
        for (const Function& f : type.functions)
            if (f.desc.memid == memid && f.desc.invkind == kind) return &f;
        return nullptr;
    };
    if (flags & DISPATCH_PROPERTYPUTREF) return find(INVOKE_PROPERTYPUTREF);
    if (flags & DISPATCH_PROPERTYPUT) return find(INVOKE_PROPERTYPUT);
    const Function* f = nullptr;
    if (flags & DISPATCH_METHOD) f = find(INVOKE_FUNC);
    if (!f && (flags & DISPATCH_PROPERTYGET)) f = find(INVOKE_PROPERTYGET);
    return f;
}

// A failed member: the status as scode, with the thread's error object when the object
// supports error information for this interface.
void FillException(void* instance, const GUID& iid, HRESULT status, EXCEPINFO* info) {
    // Zeroed first, so that each early return below leaves a usable structure holding just the
    // scode.
    std::memset(info, 0, sizeof *info);
    info->scode = status;
    auto* unknown = static_cast<IUnknown*>(instance);
    ISupportErrorInfo* support = nullptr;
    if (FAILED(unknown->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support))) || !support) return;
    bool supported = support->InterfaceSupportsErrorInfo(iid) == S_OK;
    support->Release();
    if (!supported) return;
    IErrorInfo* error = nullptr;
    // In COM this call takes the error object away from the thread and answers S_FALSE when there
    // is none, hence the comparison with S_OK and not a test for failure.
    if (GetErrorInfo(0, &error) != S_OK || !error) return;
    error->GetSource(&info->bstrSource);
    error->GetDescription(&info->bstrDescription);
    error->GetHelpFile(&info->bstrHelpFile);
    error->GetHelpContext(&info->dwHelpContext);
    error->Release();
}

}  // namespace

// All matching and conversion happens before the call, so a bad argument is reported without the
// member having run. argErr receives an index into rgvarg, and only for a rejected named argument
// or a failed conversion.
HRESULT InvokeMember(const Library& lib, const Type& type, void* instance, MEMBERID memid, WORD flags,
                     DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) {
    if (!instance || !params || (params->cArgs && !params->rgvarg) ||
        params->cNamedArgs > params->cArgs || (params->cNamedArgs && !params->rgdispidNamedArgs))
        return E_INVALIDARG;
    if (type.attr.typekind != TKIND_INTERFACE) return DISP_E_MEMBERNOTFOUND;
    const Function* f = Choose(type, memid, flags);
    // CTypeInfo::Invoke takes this code as the sign to try the base interface.
    if (!f) return DISP_E_MEMBERNOTFOUND;

    const size_t declared = f->params.size();
    // A retval is recognised only in last place. It is not an input, so a caller that passes an
    // argument for it exceeds the allowed count.
    const bool hasRetval = declared && (f->params.back().paramdesc.wParamFlags & PARAMFLAG_FRETVAL);
    const size_t inputs = declared - (hasRetval ? 1 : 0);
    const bool isPut = f->desc.invkind == INVOKE_PROPERTYPUT || f->desc.invkind == INVOKE_PROPERTYPUTREF;

    // Which caller argument (index into rgvarg) feeds each input parameter.
    std::vector<long> source(inputs, -1);
    const UINT named = params->cNamedArgs;
    for (UINT i = 0; i < named; ++i) {
        DISPID id = params->rgdispidNamedArgs[i];
        // DISPID_PROPERTYPUT stands for the new value, which is the last input of a put. Any other
        // DISPID is the parameter's position itself, as GetIDsOfNames hands it out.
        long index = (id == DISPID_PROPERTYPUT && isPut && inputs) ? static_cast<long>(inputs - 1) : id;
        // Refuses positions out of range and a parameter that is named twice.
        if (index < 0 || static_cast<size_t>(index) >= inputs || source[static_cast<size_t>(index)] != -1) {
            if (argErr) *argErr = i;
            return DISP_E_PARAMNOTFOUND;
        }
        source[static_cast<size_t>(index)] = static_cast<long>(i);
    }
    const UINT positional = params->cArgs - named;
    if (positional > inputs) return DISP_E_BADPARAMCOUNT;
    for (UINT k = 0; k < positional; ++k) {
        if (source[k] != -1) return DISP_E_BADPARAMCOUNT;
        // Positional arguments follow the named ones in reverse order. With cArgs 3 and one named,
        // k = 0 reads rgvarg[2], k = 1 reads rgvarg[1], and rgvarg[0] is the named one.
        source[k] = static_cast<long>(params->cArgs - 1 - k);
    }

    // Sized once and never grown, because the ffiValue pointers refer into the elements.
    std::vector<Argument> args(declared);
    VARIANT missing;
    VariantInit(&missing);
    // This is the COM convention for an omitted optional argument; a VARIANT parameter receives it
    // unchanged.
    missing.vt = VT_ERROR;
    missing.scode = DISP_E_PARAMNOTFOUND;
    for (size_t p = 0; p < inputs; ++p) {
        const ELEMDESC& e = f->params[p];
        if (source[p] == -1 && !(e.paramdesc.wParamFlags & PARAMFLAG_FOPT)) return DISP_E_BADPARAMCOUNT;
        const VARIANT& given = source[p] == -1 ? missing : params->rgvarg[source[p]];
        HRESULT hr = Convert(lib, e.tdesc, given, args[p]);
        if (FAILED(hr)) {
            if (argErr && source[p] != -1) *argErr = static_cast<UINT>(source[p]);
            return hr;
        }
    }
    VARTYPE resultType = VT_EMPTY;
    if (hasRetval) {
        HRESULT hr = PrepareRetval(lib, f->params.back().tdesc, args.back(), resultType);
        if (FAILED(hr)) return hr;
    }

    // The instance pointer goes first, as the hidden this argument of the member.
    std::vector<ffi_type*> types{&ffi_type_pointer};
    std::vector<void*> values{&instance};
    for (Argument& a : args) {
        types.push_back(a.ffiType);
        values.push_back(a.ffiValue);
    }
    ffi_cif cif;
    if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, static_cast<unsigned>(types.size()), &ffi_type_sint32, types.data()) != FFI_OK)
        return DISP_E_BADVARTYPE;
    void** table = *static_cast<void***>(instance);
    // oVft counts bytes while the table is indexed by entry: an offset of 56 with 8-byte pointers
    // selects table[7].
    void* entry = table[f->desc.oVft / static_cast<SHORT>(sizeof(void*))];

    // A description left over from an earlier call must not be taken for this call's.
    if (excepInfo) SetErrorInfo(0, nullptr);
    // libffi widens small integer results to a full ffi_arg, so the buffer must have that width.
    // The casts below take the 32-bit HRESULT back out.
    ffi_arg returned = 0;
    ffi_call(&cif, FFI_FN(entry), &returned, values.data());
    HRESULT status = static_cast<HRESULT>(static_cast<int32_t>(returned));

    if (FAILED(status)) {
        if (excepInfo) FillException(instance, type.attr.guid, status, excepInfo);
        return DISP_E_EXCEPTION;
    }
    if (hasRetval) {
        VARIANT value;
        TakeRetval(args.back(), resultType, value);
        // The old content of result is overwritten, not cleared, so it may be uninitialised on
        // entry. Without a receiver the value is cleared here, as the callee has given up
        // ownership.
        if (result) *result = value;
        else VariantClear(&value);
    } else if (result) {
        VariantInit(result);
    }
    return S_OK;
}

}  // namespace hvn::tlb

HRESULT DispGetIDsOfNames(ITypeInfo* ptinfo, OLECHAR** rgszNames, UINT cNames, DISPID* rgdispid) {
    if (!ptinfo) return E_INVALIDARG;
    return ptinfo->GetIDsOfNames(rgszNames, cNames, rgdispid);
}

// Only ptinfo is checked here, since it is needed to forward the call. InvokeMember checks the
// instance and the argument block.
HRESULT DispInvoke(void* _this, ITypeInfo* ptinfo, DISPID dispidMember, WORD wFlags, DISPPARAMS* pparams,
                   VARIANT* pvarResult, EXCEPINFO* pexcepinfo, UINT* puArgErr) {
    if (!ptinfo) return E_INVALIDARG;
    return ptinfo->Invoke(_this, dispidMember, wFlags, pparams, pvarResult, pexcepinfo, puArgErr);
}
