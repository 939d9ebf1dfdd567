"""Python values to VARIANTs and back. Every VARIANT made here owns what it points to and is
cleared by the caller with VariantClear; results are copied out before they are cleared."""

import ctypes
from ctypes import byref, c_int32, c_void_p

from . import _platform as P


class _Missing:
    """An argument left out in the middle of a call (VT_ERROR / DISP_E_PARAMNOTFOUND)."""

    def __repr__(self):
        return "hvnkeys.Missing"


Missing = _Missing()

from ._members import WANTS_ARRAY, WANTS_TEXT  # noqa: E402  what a parameter wants from bytes


def _dispatch():
    from . import _dispatch as d  # imports this module: looked up at use

    return d


def make_byte_array(data):
    """A one-dimensional VT_UI1 SAFEARRAY with lower bound 1 holding data."""
    data = bytes(data)
    bound = P.SAFEARRAYBOUND(len(data), 1)
    psa = P.lib.SafeArrayCreate(P.VT_UI1, 1, byref(bound))
    if not psa:
        raise MemoryError("hvnkeys: SafeArrayCreate failed")
    if data:
        pv = c_void_p()
        hr = P.lib.SafeArrayAccessData(psa, byref(pv))
        if P.failed(hr):
            P.lib.SafeArrayDestroy(psa)
            raise MemoryError("hvnkeys: SafeArrayAccessData failed")
        ctypes.memmove(pv, data, len(data))
        P.lib.SafeArrayUnaccessData(psa)
    return psa


def read_byte_array(psa):
    """The bytes of a one-dimensional byte array result (which the caller owns and clears).
    Read from the descriptor directly: the array is the caller's alone, so there is nothing to
    lock it against, and the five platform calls of the locked read cost more than the call."""
    if not psa:
        return b""
    sa = psa.contents
    if sa.cDims != 1:
        raise TypeError("hvnkeys: only one-dimensional arrays are supported")
    count = sa.rgsabound[0].cElements * sa.cbElements
    if count <= 0 or not sa.pvData:
        return b""
    return ctypes.string_at(sa.pvData, count)


def to_variant(value, target, wants=WANTS_ARRAY):
    """Fills the VARIANT target (already initialised) from a Python value."""
    if hasattr(value, "__fspath__"):
        value = value.__fspath__()
    if value is Missing:
        target.vt = P.VT_ERROR
        target.scode = P.DISP_E_PARAMNOTFOUND - (1 << 32)
    elif value is None:
        target.vt = P.VT_EMPTY
    elif isinstance(value, bool):
        target.vt = P.VT_BOOL
        target.boolVal = -1 if value else 0
    elif isinstance(value, int):
        if -(1 << 31) <= value < (1 << 31):
            target.vt = P.VT_I4
            target.lVal = value
        elif -(1 << 63) <= value < (1 << 63):
            target.vt = P.VT_I8
            target.llVal = value
        else:
            raise OverflowError("hvnkeys: %d does not fit in 64 bits" % value)
    elif isinstance(value, float):
        target.vt = P.VT_R8
        target.dblVal = value
    elif isinstance(value, str):
        target.bstrVal = P.alloc_str(value)
        target.vt = P.VT_BSTR
    elif isinstance(value, (bytes, bytearray, memoryview)):
        if wants == WANTS_TEXT:
            target.bstrVal = P.alloc_bstr(bytes(value))
            target.vt = P.VT_BSTR
        else:
            target.parray = make_byte_array(value)
            target.vt = P.VT_ARRAY | P.VT_UI1
    elif isinstance(value, _dispatch().Dispatch):
        ptr = value._live()
        P.add_ref(ptr)
        target.pdispVal = ptr
        target.vt = P.VT_DISPATCH
    else:
        from ._errors import KeysTypeError

        raise KeysTypeError(P.DISP_E_TYPEMISMATCH, "hvnkeys: cannot pass a %s to the component" % type(value).__name__)


# Results held in the VARIANT itself (nothing to free), and the field that holds each.
SIMPLE_FIELDS = {P.VT_I1: "cVal", P.VT_I2: "iVal", P.VT_I4: "lVal", P.VT_INT: "lVal", P.VT_I8: "llVal",
                 P.VT_UI1: "bVal", P.VT_UI2: "uiVal", P.VT_UI4: "ulVal", P.VT_UINT: "ulVal",
                 P.VT_UI8: "ullVal", P.VT_ERROR: "scode", P.VT_R4: "fltVal", P.VT_R8: "dblVal"}


def from_variant(v):
    """A Python value copied out of a VARIANT (which the caller still clears)."""
    vt = v.vt
    if vt & P.VT_BYREF:
        raise TypeError("hvnkeys: by-reference results are not supported (type 0x%04X)" % vt)
    if vt in (P.VT_EMPTY, P.VT_NULL):
        return None
    if vt == P.VT_BSTR:
        return P.bstr_str(v.bstrVal)
    if vt == P.VT_BOOL:
        return v.boolVal != 0
    field = SIMPLE_FIELDS.get(vt)
    if field is not None:
        return getattr(v, field)
    if vt == (P.VT_ARRAY | P.VT_UI1):
        return read_byte_array(v.parray)
    if vt == P.VT_DISPATCH:
        if not v.pdispVal:
            return None
        d = _dispatch()
        P.add_ref(v.pdispVal)
        return d.Dispatch(d.Owned(v.pdispVal))
    raise TypeError("hvnkeys: results of type 0x%04X are not supported" % vt)


def new_variants(count):
    arr = (P.VARIANT * max(count, 1))()
    for i in range(count):
        P.lib.VariantInit(byref(arr[i]))
    return arr


def clear_variants(arr, count):
    for i in range(count):
        P.lib.VariantClear(byref(arr[i]))


__all__ = ["Missing", "to_variant", "from_variant", "new_variants", "clear_variants"]
