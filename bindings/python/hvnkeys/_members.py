"""An interface's members as its type information describes them: names, DISPIDs, parameters,
result types and help strings, read once per interface (IID and version) and shared by every
object of it."""

from ctypes import POINTER, byref, c_int, c_uint, c_uint32, c_void_p

from . import _platform as P

# ITypeInfo function table (the platform's layout)
_TI_GET_TYPE_ATTR, _TI_GET_FUNC_DESC, _TI_GET_VAR_DESC, _TI_GET_NAMES = 3, 4, 5, 6
_TI_GET_REF_TYPE_OF_IMPL_TYPE, _TI_GET_DOCUMENTATION, _TI_GET_REF_TYPE_INFO = 7, 11, 12
_TI_GET_CONTAINING_TYPE_LIB = 13
_TI_RELEASE_TYPE_ATTR, _TI_RELEASE_FUNC_DESC, _TI_RELEASE_VAR_DESC = 14, 15, 16
# ITypeLib function table
_TL_GET_TYPE_INFO_COUNT, _TL_GET_TYPE_INFO, _TL_GET_TYPE_INFO_TYPE = 3, 4, 5

MEMBERID_NIL = -1
_BASE_INTERFACES = (bytes(P.IID_IDispatch), bytes(P.GUID.parse("00000000-0000-0000-C000-000000000046")))

# What a declared parameter wants from a bytes value: text (BSTR) or a byte array.
WANTS_TEXT = "text"
WANTS_ARRAY = "array"


class Param:
    __slots__ = ("name", "wants", "optional", "hint")

    def __init__(self, name, wants, optional, hint):
        self.name, self.wants, self.optional, self.hint = name, wants, optional, hint


class Member:
    """One name of the interface: its DISPID and, per kind (method, get, put), its inputs."""

    def __init__(self, name, memid):
        self.name, self.memid = name, memid
        self.kinds = {}    # invkind -> [Param] of the inputs (retval left out)
        self.results = {}  # invkind -> Python type name of the result
        self.doc = ""

    def is_plain_property(self):
        """A property get without arguments and nothing callable by the same name."""
        get = self.kinds.get(P.INVOKE_PROPERTYGET)
        return get is not None and not get and P.INVOKE_FUNC not in self.kinds

    def inputs(self, invkind):
        return self.kinds.get(invkind) or []


class Interface:
    """The members of one interface by name, with the interface's own name and help."""

    def __init__(self, name, doc, members, library):
        self.name, self.doc, self.members, self.library = name, doc, members, library
        self.spellings = {}
        for member in members:
            self.spellings.setdefault(member.lower(), []).append(member)

    def find(self, name):
        """The member of that name; else the one member whose name differs only in case (IKeys2
        has both FingerPrint and Fingerprint: either is found by its own spelling only)."""
        m = self.members.get(name)
        if m is None:
            same = self.spellings.get(name.lower(), ())
            if len(same) == 1:
                m = self.members[same[0]]
        return m


def _hint(tdesc, userdefined="int"):
    """The Python type a parameter or result of this description takes or gives."""
    vt = tdesc.vt
    if vt == P.VT_PTR and tdesc.lptdesc:
        return _hint(tdesc.lptdesc.contents, userdefined)
    if vt == P.VT_BSTR:
        return "str"
    if vt == P.VT_BOOL:
        return "bool"
    if vt in (P.VT_I1, P.VT_I2, P.VT_I4, P.VT_I8, P.VT_UI1, P.VT_UI2, P.VT_UI4, P.VT_UI8, P.VT_INT, P.VT_UINT):
        return "int"
    if vt == P.VT_SAFEARRAY or vt & P.VT_ARRAY:
        return "bytes"
    if vt == P.VT_USERDEFINED:
        return userdefined  # the key type enumeration
    if vt == P.VT_DISPATCH:
        return "Dispatch"
    if vt == P.VT_EMPTY:
        return "None"
    return "Any"


def _wants(tdesc):
    # Strings and VARIANTs take bytes as 8-bit text; everything else (the byte-array
    # parameters) takes them as an array.
    return WANTS_TEXT if tdesc.vt in (P.VT_BSTR, P.VT_VARIANT) else WANTS_ARRAY


def _text(b):
    return P.decode_text(P.bstr_text(b))


def names_of(typeinfo, memid, most=32):
    names = (P.BSTR * most)()
    count = c_uint()
    hr = P.vcall(typeinfo, _TI_GET_NAMES, P.HRESULT, (P.MEMBERID, POINTER(P.BSTR), c_uint, POINTER(c_uint)),
                 memid, names, most, byref(count))
    if P.failed(hr):
        return []
    try:
        return [_text(names[i]) for i in range(count.value)]
    finally:
        for i in range(count.value):
            P.lib.SysFreeString(names[i])


def documentation(typeinfo, memid):
    """(name, help string) of a member, or of the type for MEMBERID_NIL."""
    name, doc = P.BSTR(), P.BSTR()
    hr = P.vcall(typeinfo, _TI_GET_DOCUMENTATION, P.HRESULT,
                 (P.MEMBERID, POINTER(P.BSTR), POINTER(P.BSTR), c_void_p, c_void_p),
                 memid, byref(name), byref(doc), None, None)
    if P.failed(hr):
        return "", ""
    try:
        return _text(name.value), _text(doc.value)
    finally:
        P.lib.SysFreeString(name.value)
        P.lib.SysFreeString(doc.value)


def with_type_attr(typeinfo, use):
    attr = POINTER(P.TYPEATTR)()
    hr = P.vcall(typeinfo, _TI_GET_TYPE_ATTR, P.HRESULT, (POINTER(POINTER(P.TYPEATTR)),), byref(attr))
    if P.failed(hr) or not attr:
        return None
    try:
        return use(attr.contents)
    finally:
        P.vcall(typeinfo, _TI_RELEASE_TYPE_ATTR, None, (POINTER(P.TYPEATTR),), attr)


def containing_library(typeinfo):
    """A new reference to the type library that holds typeinfo, or None."""
    lib = c_void_p()
    hr = P.vcall(typeinfo, _TI_GET_CONTAINING_TYPE_LIB, P.HRESULT, (POINTER(c_void_p), c_void_p), byref(lib), None)
    return lib.value if not P.failed(hr) and lib.value else None


# Reading an interface's description through its type information costs about a millisecond,
# more than creating the object; it never changes under the IID and version.
_INTERFACES = {}


def read_interface(typeinfo):
    """The interface description of typeinfo (shared; not to be changed), or None."""

    def shared(attr):
        key = (bytes(attr.guid), attr.wMajorVerNum, attr.wMinorVerNum)
        found = _INTERFACES.get(key)
        if found is None:
            members = {}
            _walk(typeinfo, attr, members, 0)
            name, doc = documentation(typeinfo, MEMBERID_NIL)
            lib = containing_library(typeinfo)
            found = _INTERFACES.setdefault(key, Interface(name or "Interface", doc, members, lib))
            if found.library is not lib and lib:
                P.release(lib)
        return found

    return with_type_attr(typeinfo, shared)


def _walk(typeinfo, attr, members, depth):
    # The base interface first (an IKeys2 is also an IKeys), IDispatch's own members left out.
    if attr.cImplTypes and depth < 8:
        ref = c_uint32()
        base = c_void_p()
        if (not P.failed(P.vcall(typeinfo, _TI_GET_REF_TYPE_OF_IMPL_TYPE, P.HRESULT, (c_uint, POINTER(c_uint32)),
                                 0, byref(ref)))
                and not P.failed(P.vcall(typeinfo, _TI_GET_REF_TYPE_INFO, P.HRESULT, (c_uint32, POINTER(c_void_p)),
                                         ref.value, byref(base)))
                and base.value):
            try:
                with_type_attr(base.value, lambda a: None if bytes(a.guid) in _BASE_INTERFACES
                               else _walk(base.value, a, members, depth + 1))
            finally:
                P.release(base.value)
    for i in range(attr.cFuncs):
        fd = POINTER(P.FUNCDESC)()
        hr = P.vcall(typeinfo, _TI_GET_FUNC_DESC, P.HRESULT, (c_uint, POINTER(POINTER(P.FUNCDESC))), i, byref(fd))
        if P.failed(hr) or not fd:
            continue
        try:
            f = fd.contents
            names = names_of(typeinfo, f.memid)
            if not names:
                continue
            params, result = [], "None"
            for k in range(f.cParams):
                e = f.lprgelemdescParam[k]
                if e.paramdesc.wParamFlags & P.PARAMFLAG_FRETVAL:
                    result = _hint(e.tdesc)
                    continue
                pname = names[k + 1] if k + 1 < len(names) else ""
                optional = bool(e.paramdesc.wParamFlags & P.PARAMFLAG_FOPT)
                params.append(Param(pname, _wants(e.tdesc), optional, _hint(e.tdesc)))
            m = members.get(names[0])
            if m is None or m.memid != f.memid:
                m = members[names[0]] = Member(names[0], f.memid)
            m.kinds[f.invkind] = params
            m.results[f.invkind] = result
            if not m.doc:
                m.doc = documentation(typeinfo, f.memid)[1]
        finally:
            P.vcall(typeinfo, _TI_RELEASE_FUNC_DESC, None, (POINTER(P.FUNCDESC),), fd)


def read_enumerations(typelib):
    """Every enumeration value of a type library, by name."""
    from ._variant import from_variant

    values = {}
    count = P.vcall(typelib, _TL_GET_TYPE_INFO_COUNT, c_uint, ())
    for i in range(count):
        kind = c_int()
        if P.failed(P.vcall(typelib, _TL_GET_TYPE_INFO_TYPE, P.HRESULT, (c_uint, POINTER(c_int)), i, byref(kind))):
            continue
        if kind.value != P.TKIND_ENUM:
            continue
        ti = c_void_p()
        if P.failed(P.vcall(typelib, _TL_GET_TYPE_INFO, P.HRESULT, (c_uint, POINTER(c_void_p)), i, byref(ti))):
            continue
        try:
            def walk(attr, ti=ti):
                for k in range(attr.cVars):
                    vd = POINTER(P.VARDESC)()
                    hr = P.vcall(ti, _TI_GET_VAR_DESC, P.HRESULT, (c_uint, POINTER(POINTER(P.VARDESC))), k, byref(vd))
                    if P.failed(hr) or not vd:
                        continue
                    try:
                        names = names_of(ti, vd.contents.memid, 1)
                        if names and vd.contents.lpvarValue:
                            values[names[0]] = from_variant(vd.contents.lpvarValue.contents)
                    finally:
                        P.vcall(ti, _TI_RELEASE_VAR_DESC, None, (POINTER(P.VARDESC),), vd)

            with_type_attr(ti, walk)
        finally:
            P.release(ti)
    return values
