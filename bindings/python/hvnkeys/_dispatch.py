"""The dynamic object: attribute names resolved with GetIDsOfNames and called with Invoke, the
kind of each member (method, property get, property put) read from the object's type
information."""

import ctypes
from ctypes import POINTER, byref, c_int, c_uint, c_void_p

from . import _platform as P
from . import _variant as V
from ._errors import KeysAttributeError, KeysError, KeysTypeError, error_for

# IDispatch function table
_GET_TYPE_INFO_COUNT, _GET_TYPE_INFO, _GET_IDS_OF_NAMES, _INVOKE = 3, 4, 5, 6
# ITypeInfo function table
_TI_GET_TYPE_ATTR, _TI_GET_FUNC_DESC, _TI_GET_VAR_DESC, _TI_GET_NAMES = 3, 4, 5, 6
_TI_RELEASE_TYPE_ATTR, _TI_RELEASE_FUNC_DESC, _TI_RELEASE_VAR_DESC = 14, 15, 16
# ITypeLib function table
_TL_GET_TYPE_INFO_COUNT, _TL_GET_TYPE_INFO, _TL_GET_TYPE_INFO_TYPE = 3, 4, 5


class _Param:
    __slots__ = ("name", "wants", "optional")

    def __init__(self, name, wants, optional):
        self.name, self.wants, self.optional = name, wants, optional


class _Member:
    """One name of the interface: its DISPID and the parameters of each kind it has."""

    def __init__(self, name, memid):
        self.name, self.memid = name, memid
        self.kinds = {}  # invkind -> [_Param] of the inputs (retval left out)

    def is_plain_property(self):
        """A property get without arguments and nothing callable by the same name."""
        get = self.kinds.get(P.INVOKE_PROPERTYGET)
        return get is not None and not get and P.INVOKE_FUNC not in self.kinds

    def inputs(self, invkind):
        return self.kinds.get(invkind) or []


def _wants(tdesc):
    # Strings and VARIANTs take bytes as 8-bit text; everything else (the byte-array
    # parameters) takes them as an array.
    return V.WANTS_TEXT if tdesc.vt in (P.VT_BSTR, P.VT_VARIANT) else V.WANTS_ARRAY


def _names(typeinfo, memid, most=32):
    names = (P.BSTR * most)()
    count = c_uint()
    hr = P.vcall(typeinfo, _TI_GET_NAMES, P.HRESULT, (P.MEMBERID, POINTER(P.BSTR), c_uint, POINTER(c_uint)),
                 memid, names, most, byref(count))
    if P.failed(hr):
        return []
    try:
        return [P.decode_text(P.bstr_text(names[i])) for i in range(count.value)]
    finally:
        for i in range(count.value):
            P.lib.SysFreeString(names[i])


def _with_type_attr(typeinfo, use):
    attr = POINTER(P.TYPEATTR)()
    hr = P.vcall(typeinfo, _TI_GET_TYPE_ATTR, P.HRESULT, (POINTER(POINTER(P.TYPEATTR)),), byref(attr))
    if P.failed(hr) or not attr:
        return None
    try:
        return use(attr.contents)
    finally:
        P.vcall(typeinfo, _TI_RELEASE_TYPE_ATTR, None, (POINTER(P.TYPEATTR),), attr)


# An interface's description never changes under its IID and version, so the objects of one
# interface share one member table: reading it through the type information costs about a
# millisecond, more than creating the object.
_MEMBER_TABLES = {}


def read_members(typeinfo):
    """The interface's members by lower-case name (shared; not to be changed)."""

    def shared(attr):
        key = (bytes(attr.guid), attr.wMajorVerNum, attr.wMinorVerNum)
        table = _MEMBER_TABLES.get(key)
        if table is None:
            table = _MEMBER_TABLES.setdefault(key, _walk_members(typeinfo, attr))
        return table

    return _with_type_attr(typeinfo, shared)


def _walk_members(typeinfo, attr):
    members = {}
    for i in range(attr.cFuncs):
        fd = POINTER(P.FUNCDESC)()
        hr = P.vcall(typeinfo, _TI_GET_FUNC_DESC, P.HRESULT, (c_uint, POINTER(POINTER(P.FUNCDESC))),
                     i, byref(fd))
        if P.failed(hr) or not fd:
            continue
        try:
            f = fd.contents
            names = _names(typeinfo, f.memid)
            if not names:
                continue
            params = []
            for k in range(f.cParams):
                e = f.lprgelemdescParam[k]
                if e.paramdesc.wParamFlags & P.PARAMFLAG_FRETVAL:
                    continue
                pname = names[k + 1] if k + 1 < len(names) else ""
                params.append(_Param(pname, _wants(e.tdesc),
                                     bool(e.paramdesc.wParamFlags & P.PARAMFLAG_FOPT)))
            m = members.setdefault(names[0].lower(), _Member(names[0], f.memid))
            m.kinds[f.invkind] = params
        finally:
            P.vcall(typeinfo, _TI_RELEASE_FUNC_DESC, None, (POINTER(P.FUNCDESC),), fd)

    return members


def read_enumerations(typelib):
    """Every enumeration value of a type library, by name."""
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
                        names = _names(ti, vd.contents.memid, 1)
                        if names and vd.contents.lpvarValue:
                            values[names[0]] = V.from_variant(vd.contents.lpvarValue.contents)
                    finally:
                        P.vcall(ti, _TI_RELEASE_VAR_DESC, None, (POINTER(P.VARDESC),), vd)

            _with_type_attr(ti, walk)
        finally:
            P.release(ti)
    return values


def _raise_for(hr, excepinfo, argerr, what, file_argument=None, creating=False):
    status = P.unsigned(hr)
    if status == P.DISP_E_EXCEPTION:
        info = excepinfo
        if info.pfnDeferredFillIn:
            info.pfnDeferredFillIn(byref(info))
        try:
            source = P.decode_text(P.bstr_text(info.bstrSource))
            description = P.decode_text(P.bstr_text(info.bstrDescription))
            helpfile = P.decode_text(P.bstr_text(info.bstrHelpFile))
        finally:
            for b in (info.bstrSource, info.bstrDescription, info.bstrHelpFile):
                P.lib.SysFreeString(b)
            info.bstrSource = info.bstrDescription = info.bstrHelpFile = None
        scode = P.unsigned(info.scode) if info.scode else status
        raise error_for(scode, description, source, helpfile, info.dwHelpContext, member=what,
                        file_argument=file_argument, creating=creating)
    arg = None
    if status in (P.DISP_E_TYPEMISMATCH, P.DISP_E_PARAMNOTFOUND, P.DISP_E_OVERFLOW) and argerr.value != 0xFFFFFFFF:
        arg = argerr.value
    raise error_for(status, member=what, argument=arg)


class Owned:
    """An interface pointer whose one reference a new Dispatch takes over (inside the package
    only: a pointer from outside could be anything)."""

    __slots__ = ("value",)

    def __init__(self, value):
        self.value = value


def create_instance(progid, clsctx):
    """A new IDispatch pointer of the class registered for progid (or a "{CLSID}" text)."""
    clsid = P.GUID()
    if progid.startswith("{"):
        try:
            clsid = P.GUID.parse(progid)
        except ValueError:
            raise KeysError(P.CO_E_CLASSSTRING, member="CreateObject(%r)" % progid) from None
    else:
        hr = P.lib.CLSIDFromProgID(P.wide_z(progid), byref(clsid))
        if P.failed(hr):
            raise KeysError(hr, member="CreateObject(%r)" % progid)
    ptr = c_void_p()
    hr = P.lib.CoCreateInstance(byref(clsid), None, clsctx, byref(P.IID_IDispatch), byref(ptr))
    if P.failed(hr) or not ptr:
        raise KeysError(hr if P.failed(hr) else P.E_NOINTERFACE, member="CreateObject(%r)" % progid)
    return ptr.value


class Dispatch:
    """A late-bound object. Members are attributes: methods and property gets with arguments are
    called (k.Generate(RSAkey, 2048), k.FingerPrint(RSAkey, 1)), property gets without arguments
    read as values (k.Version), property puts are set_<Name>(args..., value) or, without
    arguments, plain assignment.

    Dispatch("Halvenor.Keys") creates the object of a ProgID, as CreateObject does;
    Dispatch(obj) of a Dispatch gives another reference to the same object. Anything else is a
    TypeError: a number or a pointer of unknown origin is never taken for an object."""

    def __init__(self, obj, clsctx=P.CLSCTX_INPROC_SERVER):
        if isinstance(obj, Owned):
            ptr = obj.value
        elif isinstance(obj, Dispatch):
            ptr = obj._live()
            P.add_ref(ptr)
        elif isinstance(obj, str):
            ptr = create_instance(obj, clsctx)
        else:
            raise KeysTypeError(P.DISP_E_TYPEMISMATCH,
                                "Dispatch() takes a ProgID or an object, not %s" % type(obj).__name__)
        object.__setattr__(self, "_ptr", ptr)
        object.__setattr__(self, "_dispids", {})
        object.__setattr__(self, "_members", self._read_type_info())

    def __del__(self):
        ptr = self.__dict__.get("_ptr")
        if ptr:
            try:
                P.release(ptr)
            except Exception:  # interpreter shutdown
                pass
            object.__setattr__(self, "_ptr", None)

    def _live(self):
        ptr = self.__dict__.get("_ptr")
        if not ptr:
            raise ValueError("hvnkeys: the object has been released")
        return ptr

    def _read_type_info(self):
        count = c_uint()
        hr = P.vcall(self._ptr, _GET_TYPE_INFO_COUNT, P.HRESULT, (POINTER(c_uint),), byref(count))
        if P.failed(hr) or count.value < 1:
            return None
        ti = c_void_p()
        hr = P.vcall(self._ptr, _GET_TYPE_INFO, P.HRESULT, (c_uint, P.LCID, POINTER(c_void_p)), 0,
                     P.LOCALE_USER_DEFAULT, byref(ti))
        if P.failed(hr) or not ti:
            return None
        try:
            return read_members(ti.value)
        finally:
            P.release(ti.value)

    def _dispid(self, name):
        key = name.lower()
        cached = self._dispids.get(key)
        if cached is not None:
            return cached
        self._live()
        buf = P.wide_z(name)
        names = (c_void_p * 1)(ctypes.addressof(buf))
        dispid = P.DISPID()
        hr = P.vcall(self._ptr, _GET_IDS_OF_NAMES, P.HRESULT,
                     (POINTER(P.GUID), POINTER(c_void_p), c_uint, P.LCID, POINTER(P.DISPID)),
                     byref(P.IID_NULL), names, 1, P.LOCALE_USER_DEFAULT, byref(dispid))
        if P.failed(hr):
            if P.unsigned(hr) in (P.DISP_E_UNKNOWNNAME, P.DISP_E_MEMBERNOTFOUND):
                raise KeysAttributeError(hr, "%r object has no member %r" % (type(self).__name__, name), member=name)
            raise KeysError(hr, member=name)
        self._dispids[key] = dispid.value
        return dispid.value

    def _member(self, name):
        if self._members is None:
            return None
        return self._members.get(name.lower())

    def _arrange(self, member, invkind, args, kwargs):
        """Positional arguments with keyword arguments put in their places (gaps Missing)."""
        params = member.inputs(invkind) if member else []
        args = list(args)
        if kwargs:
            index = {p.name.lower(): i for i, p in enumerate(params)}
            for key, value in kwargs.items():
                i = index.get(key.lower())
                if i is None:
                    raise KeysTypeError(P.DISP_E_PARAMNOTFOUND,
                                        "%s() has no parameter %r" % (member.name if member else "member", key))
                if i < len(args) and args[i] is not V.Missing:
                    raise KeysTypeError(P.DISP_E_BADPARAMCOUNT, "%s() got parameter %r twice" % (member.name, key))
                args.extend([V.Missing] * (i + 1 - len(args)))
                args[i] = value
        wants = [params[i].wants if i < len(params) else V.WANTS_ARRAY for i in range(len(args))]
        return args, wants

    @staticmethod
    def _file_argument(member, invkind, args):
        """The value given for the member's Filename parameter, and whether the member writes it."""
        if member is None:
            return None, False
        for i, p in enumerate(member.inputs(invkind)):
            if p.name.lower() == "filename" and i < len(args):
                return args[i], "save" in member.name.lower()
        return None, False

    def _invoke(self, name, flags, args, kwargs=None, put_value=None, has_put=False):
        dispid = self._dispid(name)
        self._live()
        member = self._member(name)
        invkind = P.INVOKE_PROPERTYPUT if has_put else (
            P.INVOKE_FUNC if member and P.INVOKE_FUNC in member.kinds else P.INVOKE_PROPERTYGET)
        args, wants = self._arrange(member, invkind, args, kwargs)
        if has_put:
            params = member.inputs(invkind) if member else []
            put_wants = params[len(args)].wants if len(args) < len(params) else V.WANTS_ARRAY
            ordered = [(put_value, put_wants)] + list(reversed(list(zip(args, wants))))
        else:
            ordered = list(reversed(list(zip(args, wants))))
        n = len(ordered)
        rgvarg = V.new_variants(n)
        result = P.VARIANT()
        P.lib.VariantInit(byref(result))
        excepinfo = P.EXCEPINFO()
        argerr = c_uint(0xFFFFFFFF)
        named = (P.DISPID * 1)(P.DISPID_PROPERTYPUT)
        try:
            for i, (value, want) in enumerate(ordered):
                V.to_variant(value, rgvarg[i], want)
            params = P.DISPPARAMS(rgvarg if n else None, named if has_put else None, n, 1 if has_put else 0)
            hr = P.vcall(self._ptr, _INVOKE, P.HRESULT,
                         (P.DISPID, POINTER(P.GUID), P.LCID, P.WORD, POINTER(P.DISPPARAMS), POINTER(P.VARIANT),
                          POINTER(P.EXCEPINFO), POINTER(c_uint)),
                         dispid, byref(P.IID_NULL), P.LOCALE_USER_DEFAULT, flags, byref(params), byref(result),
                         byref(excepinfo), byref(argerr))
            if P.failed(hr):
                if argerr.value < n:
                    # puArgErr indexes rgvarg (reversed, the put value first); give the caller's position.
                    i = argerr.value
                    argerr.value = len(args) if has_put and i == 0 else n - 1 - i
                _raise_for(hr, excepinfo, argerr, member.name if member else name, *self._file_argument(member, invkind, args))
            return V.from_variant(result)
        finally:
            P.lib.VariantClear(byref(result))
            V.clear_variants(rgvarg, n)

    def __getattr__(self, name):
        if name.startswith("_"):
            raise AttributeError(name)
        if name.startswith("set_") and len(name) > 4:
            target = name[4:]
            member = self._member(target)
            if self._members is None or (member and P.INVOKE_PROPERTYPUT in member.kinds):
                self._dispid(target)
                return _Putter(self, target)
        member = self._member(name)
        if self._members is not None and member is None:
            # Still ask the object: its names are the authority.
            self._dispid(name)
        if member is not None and member.is_plain_property():
            return self._invoke(name, P.DISPATCH_PROPERTYGET, ())
        self._dispid(name)
        return _Bound(self, name)

    def __setattr__(self, name, value):
        if name.startswith("_"):
            object.__setattr__(self, name, value)
            return
        self._invoke(name, P.DISPATCH_PROPERTYPUT, (), put_value=value, has_put=True)

    def __dir__(self):
        names = sorted(m.name for m in (self._members or {}).values())
        puts = ["set_" + m.name for m in (self._members or {}).values() if P.INVOKE_PROPERTYPUT in m.kinds]
        return sorted(set(names + puts))

    def __repr__(self):
        return "<hvnkeys.Dispatch at 0x%x>" % (self._ptr or 0)


class _Bound:
    """A method or property get waiting for its arguments."""

    __slots__ = ("_obj", "_name")

    def __init__(self, obj, name):
        self._obj, self._name = obj, name

    def __call__(self, *args, **kwargs):
        return self._obj._invoke(self._name, P.DISPATCH_METHOD | P.DISPATCH_PROPERTYGET, args, kwargs)

    def __repr__(self):
        return "<member %s of %r>" % (self._name, self._obj)


class _Putter:
    """set_<Name>(args..., value): the property put of a property with arguments."""

    __slots__ = ("_obj", "_name")

    def __init__(self, obj, name):
        self._obj, self._name = obj, name

    def __call__(self, *args):
        if not args:
            raise KeysTypeError(P.DISP_E_BADPARAMCOUNT, "set_%s() needs the new value" % self._name)
        return self._obj._invoke(self._name, P.DISPATCH_PROPERTYPUT, args[:-1], put_value=args[-1], has_put=True)

    def __repr__(self):
        return "<property put %s of %r>" % (self._name, self._obj)
