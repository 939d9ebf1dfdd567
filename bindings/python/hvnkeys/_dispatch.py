"""The dynamic object. Each interface the component answers becomes a Python class once, from its
type information: one ready call per member (DISPID, flags, what each parameter wants) with the
member's signature and help string, so help() and editors see the members and a call does no
name lookup. Each object keeps one set of call buffers (arguments, result, error information) and
reuses it; a call from a second thread while the first is inside the component gets buffers of
its own."""

import ctypes
import inspect
import threading
import typing
from ctypes import POINTER, addressof, byref, c_uint, c_void_p

from . import _members as M
from . import _platform as P
from . import _variant as V
from ._errors import KeysAttributeError, KeysError, KeysTypeError, error_for

# IDispatch function table
_GET_TYPE_INFO_COUNT, _GET_TYPE_INFO, _GET_IDS_OF_NAMES, _INVOKE = 3, 4, 5, 6

_InvokeProto = ctypes.CFUNCTYPE(P.HRESULT, c_void_p, P.DISPID, c_void_p, P.LCID, P.WORD, c_void_p, c_void_p,
                                c_void_p, c_void_p)
_variant_clear = ctypes.CFUNCTYPE(P.HRESULT, c_void_p)(("VariantClear", P.lib))
_IID_NULL_ADDRESS = addressof(P.IID_NULL)
_VARIANT_SIZE = ctypes.sizeof(P.VARIANT)
_NO_ARGERR = 0xFFFFFFFF
_GET = P.DISPATCH_METHOD | P.DISPATCH_PROPERTYGET
_OWNING = (P.VT_BSTR, P.VT_ARRAY | P.VT_UI1, P.VT_DISPATCH)
_VT_BSTR, _VT_I2, _VT_I4, _VT_EMPTY, _VT_BYTES = P.VT_BSTR, P.VT_I2, P.VT_I4, P.VT_EMPTY, P.VT_ARRAY | P.VT_UI1
_SIMPLE = V.SIMPLE_FIELDS
_NO_PUT = object()
_KEPT_ARGUMENTS = 6
_LCID = P.LOCALE_USER_DEFAULT

# One Invoke function object per function table entry (all objects of a class share it).
_invokers = {}


def _invoker(ptr):
    table = ctypes.cast(ptr, POINTER(POINTER(c_void_p)))[0]
    address = table[_INVOKE]
    fn = _invokers.get(address)
    if fn is None:
        fn = _invokers[address] = _InvokeProto(address)
    return fn


class _Frame:
    """Buffers for one call at a time: the argument VARIANTs (zeroed, so VT_EMPTY), the result,
    the error information and the DISPPARAMS over them."""

    __slots__ = ("lock", "acquire", "release", "size", "rgvarg", "order", "count", "result", "result_address", "excepinfo", "excepinfo_address",
                 "argerr", "argerr_address", "plain", "plain_address", "put", "put_address", "named")

    def __init__(self, size):
        self.lock = threading.Lock()
        self.acquire, self.release = self.lock.acquire, self.lock.release
        self.size = size
        self.rgvarg = (P.VARIANT * max(size, 1))()
        # order[n]: the VARIANTs of a call of n arguments, the caller's first argument first.
        slots = [self.rgvarg[i] for i in range(size)]
        self.order = [list(reversed(slots[:n])) for n in range(size + 1)]
        self.count = 0
        self.result = P.VARIANT()
        self.result_address = addressof(self.result)
        self.excepinfo = P.EXCEPINFO()
        self.excepinfo_address = addressof(self.excepinfo)
        self.argerr = c_uint(_NO_ARGERR)
        self.argerr_address = addressof(self.argerr)
        self.named = (P.DISPID * 1)(P.DISPID_PROPERTYPUT)
        self.plain = P.DISPPARAMS(self.rgvarg, None, 0, 0)
        self.plain_address = addressof(self.plain)
        self.put = P.DISPPARAMS(self.rgvarg, self.named, 0, 1)
        self.put_address = addressof(self.put)


_TYPES = {"str": str, "int": int, "bool": bool, "bytes": bytes, "None": None, "Any": typing.Any}


class _Call:
    """One kind (method or get, or put) of one member, ready to call."""

    __slots__ = ("name", "dispid", "flags", "is_put", "params", "wants", "put_wants", "index", "file_index",
                 "creating", "signature", "doc", "result")

    def __init__(self, name, dispid, flags, params=None, doc="", result="Any"):
        self.name, self.dispid, self.flags = name, dispid, flags
        self.is_put = flags == P.DISPATCH_PROPERTYPUT
        params = params or []
        self.params = params
        # A put's last declared input is the value; the others are its arguments.
        inputs = params[:-1] if self.is_put and params else params
        self.wants = tuple(p.wants for p in inputs)
        self.put_wants = params[-1].wants if self.is_put and params else V.WANTS_ARRAY
        self.index = {p.name.lower(): i for i, p in enumerate(inputs)}
        self.file_index = self.index.get("filename")
        self.creating = "save" in name.lower()
        self.doc = doc
        self.result = result
        self.signature = self._signature(inputs)

    def _signature(self, inputs):
        out = [inspect.Parameter("self", inspect.Parameter.POSITIONAL_OR_KEYWORD)]
        seen = set()
        for i, p in enumerate(inputs):
            name = p.name if p.name.isidentifier() and p.name not in seen else "arg%d" % (i + 1)
            seen.add(name)
            out.append(inspect.Parameter(name, inspect.Parameter.POSITIONAL_OR_KEYWORD,
                                         default=V.Missing if p.optional else inspect.Parameter.empty,
                                         annotation=_TYPES.get(p.hint, typing.Any)))
        if self.is_put:
            out.append(inspect.Parameter("value", inspect.Parameter.POSITIONAL_OR_KEYWORD,
                                         annotation=_TYPES.get(self.params[-1].hint, typing.Any) if self.params
                                         else typing.Any))
        ret = None if self.is_put else _TYPES.get(self.result, typing.Any)
        return inspect.Signature(out, return_annotation=ret)

    def arrange(self, args, kwargs):
        """Positional arguments with keyword arguments put in their places (gaps Missing)."""
        args = list(args)
        for key, value in kwargs.items():
            i = self.index.get(key.lower())
            if i is None:
                raise KeysTypeError(P.DISP_E_PARAMNOTFOUND, "%s() has no parameter %r" % (self.name, key))
            if i < len(args) and args[i] is not V.Missing:
                raise KeysTypeError(P.DISP_E_BADPARAMCOUNT, "%s() got parameter %r twice" % (self.name, key))
            args.extend([V.Missing] * (i + 1 - len(args)))
            args[i] = value
        return args


def _fill(value, v, want):
    """Puts value into the VARIANT v; true when v then owns something to free."""
    t = type(value)
    if t is int and -2147483648 <= value <= 2147483647:
        v.vt = _VT_I4
        v.lVal = value
        return False
    if t is str:
        v.bstrVal = P.alloc_str(value)
        v.vt = _VT_BSTR
        return True
    V.to_variant(value, v, want)
    return v.vt in _OWNING


def _raise_for(hr, excepinfo, argerr, what, file_argument=None, creating=False, putting=False):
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
    if putting and status == P.DISP_E_MEMBERNOTFOUND:
        raise KeysAttributeError(hr, "%s cannot be assigned" % what, member=what)
    arg = None
    if status in (P.DISP_E_TYPEMISMATCH, P.DISP_E_PARAMNOTFOUND, P.DISP_E_OVERFLOW) and argerr != _NO_ARGERR:
        arg = argerr
    raise error_for(status, member=what, argument=arg)


class Owned:
    """An interface pointer whose one reference a new Dispatch takes over (inside the package
    only: a pointer from outside could be anything)."""

    __slots__ = ("value",)

    def __init__(self, value):
        self.value = value


_REGISTER_HINT = (" Register the module first: python3 -m hvnkeys.registration --registry FILE, then point "
                  "programs at FILE with HVN_REGISTRY_FILE (or hvnregsvr as root, for the machine-wide registry).")


def create_instance(progid, clsctx):
    """A new IDispatch pointer of the class registered for progid (or a "{CLSID}" text)."""
    clsid = P.GUID()
    what = "CreateObject(%r)" % progid
    if progid.startswith("{"):
        try:
            clsid = P.GUID.parse(progid)
        except ValueError:
            raise KeysError(P.CO_E_CLASSSTRING, member=what) from None
    else:
        hr = P.lib.CLSIDFromProgID(P.wide_z(progid), byref(clsid))
        if P.failed(hr):
            raise KeysError(hr, _unregistered_text(hr), member=what)
    ptr = c_void_p()
    hr = P.lib.CoCreateInstance(byref(clsid), None, clsctx, byref(P.IID_IDispatch), byref(ptr))
    if P.failed(hr) or not ptr:
        hr = hr if P.failed(hr) else P.E_NOINTERFACE
        raise KeysError(hr, _unregistered_text(hr), member=what)
    return ptr.value


def _unregistered_text(hr):
    from ._errors import _STATUS_TEXTS

    status = P.unsigned(hr)
    text = _STATUS_TEXTS.get(status, "")
    if status in (P.CO_E_CLASSSTRING, P.REGDB_E_CLASSNOTREG):
        text += _REGISTER_HINT
    return text


def _interface_of(ptr):
    count = c_uint()
    hr = P.vcall(ptr, _GET_TYPE_INFO_COUNT, P.HRESULT, (POINTER(c_uint),), byref(count))
    if P.failed(hr) or count.value < 1:
        return None
    ti = c_void_p()
    hr = P.vcall(ptr, _GET_TYPE_INFO, P.HRESULT, (c_uint, P.LCID, POINTER(c_void_p)), 0,
                 P.LOCALE_USER_DEFAULT, byref(ti))
    if P.failed(hr) or not ti:
        return None
    try:
        return M.read_interface(ti.value)
    finally:
        P.release(ti.value)


def _call(self, c, args, kwargs=None, put=_NO_PUT):
    """Calls c on the object with args (and kwargs, and the value of a put)."""
    ptr = self._ptr
    if not ptr:
        raise ValueError("hvnkeys: the object has been released")
    if kwargs:
        args = c.arrange(args, kwargs)
    n = len(args)
    putting = put is not _NO_PUT
    total = n + 1 if putting else n
    frame = self._frame
    if frame is None:  # made at the first call, so an object only created costs no buffers
        frame = _Frame(type(self)._frame_size)
        object.__setattr__(self, "_frame", frame)
    if total > frame.size or not frame.acquire(False):
        frame = _Frame(total)  # another thread is inside a call with the object's own
        frame.acquire()
    owned = None
    try:
        if n:
            wants = c.wants
            if len(wants) < n:
                wants = wants + (V.WANTS_ARRAY,) * (n - len(wants))
            # rgvarg holds the arguments last first; a put's value is rgvarg[0].
            for value, v, want in zip(args, frame.order[total], wants):
                if type(value) is int and -2147483648 <= value <= 2147483647:
                    v.vt = _VT_I4
                    v.lVal = value
                elif _fill(value, v, want):
                    if owned is None:
                        owned = []
                    owned.append(v)
        if putting:
            v = frame.order[total][-1]
            if _fill(put, v, c.put_wants):
                if owned is None:
                    owned = []
                owned.append(v)
            frame.put.cArgs = total
            params = frame.put_address
        else:
            if frame.count != total:
                frame.plain.cArgs = frame.count = total
            params = frame.plain_address
        hr = self._invoke_fn(ptr, c.dispid, _IID_NULL_ADDRESS, _LCID, c.flags, params,
                             frame.result_address, frame.excepinfo_address, frame.argerr_address)
        result = frame.result
        if hr < 0:
            _variant_clear(frame.result_address)
            Dispatch._fail(hr, frame, c, args, total, putting)
        vt = result.vt
        if vt == _VT_BSTR:
            value = P.bstr_str(result.bstrVal)
            _variant_clear(frame.result_address)
            return value
        if vt == _VT_I2:
            result.vt = _VT_EMPTY
            return result.iVal
        if vt == _VT_BYTES:
            try:
                return V.read_byte_array(result.parray)
            finally:
                _variant_clear(frame.result_address)
        field = _SIMPLE.get(vt)
        if field is not None:
            value = getattr(result, field)
            result.vt = _VT_EMPTY
            return value
        if vt == _VT_EMPTY:
            return None
        try:
            return V.from_variant(result)
        finally:
            _variant_clear(frame.result_address)
    finally:
        if owned is not None:
            for v in owned:
                _variant_clear(addressof(v))
        frame.release()


class Dispatch:
    """A late-bound object. Members are attributes: methods and property gets with arguments are
    called (k.Generate(RSAkey, 2048), k.FingerPrint(RSAkey, 1)), property gets without arguments
    read as values (k.Version), property puts are set_<Name>(args..., value) or, without
    arguments, plain assignment. Names match without regard to case.

    Dispatch("Halvenor.Keys") creates the object of a ProgID, as CreateObject does;
    Dispatch(obj) of a Dispatch gives another reference to the same object. Anything else is a
    TypeError: a number or a pointer of unknown origin is never taken for an object."""

    __slots__ = ("_ptr", "_frame", "_invoke_fn", "_adhoc", "__weakref__")
    _interface = None
    _frame_size = 4

    def __new__(cls, obj, clsctx=P.CLSCTX_INPROC_SERVER):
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
        try:
            interface = _interface_of(ptr)
            klass = _class_for(interface) if interface is not None else Dispatch
            self = object.__new__(klass)
        except BaseException:
            P.release(ptr)
            raise
        object.__setattr__(self, "_ptr", ptr)
        object.__setattr__(self, "_frame", None)
        object.__setattr__(self, "_invoke_fn", _invoker(ptr))
        object.__setattr__(self, "_adhoc", {})
        return self

    def __init__(self, obj, clsctx=P.CLSCTX_INPROC_SERVER):
        pass  # all done in __new__

    def __del__(self):
        ptr = getattr(self, "_ptr", None)
        if ptr:
            object.__setattr__(self, "_ptr", None)
            try:
                P.release(ptr)
            except Exception:  # interpreter shutdown
                pass

    def _live(self):
        ptr = getattr(self, "_ptr", None)
        if not ptr:
            raise ValueError("hvnkeys: the object has been released")
        return ptr

    def _call(self, c, args, kwargs=None, put=_NO_PUT):
        return _call(self, c, args, kwargs, put)

    @staticmethod
    def _fail(hr, frame, c, args, total, putting):
        i = frame.argerr.value
        if i < total:
            # puArgErr indexes rgvarg (reversed, the put value first); give the caller's position.
            i = len(args) if putting and i == 0 else total - 1 - i
        file_argument = args[c.file_index] if c.file_index is not None and c.file_index < len(args) else None
        try:
            _raise_for(hr, frame.excepinfo, i, c.name, file_argument, c.creating, putting)
        finally:
            ctypes.memset(frame.excepinfo_address, 0, ctypes.sizeof(P.EXCEPINFO))
            frame.argerr.value = _NO_ARGERR

    def _member(self, name):
        interface = self._interface
        return interface.find(name) if interface is not None else None

    def _dispid(self, name):
        ptr = self._live()
        buf = P.wide_z(name)
        names = (c_void_p * 1)(addressof(buf))
        dispid = P.DISPID()
        hr = P.vcall(ptr, _GET_IDS_OF_NAMES, P.HRESULT,
                     (POINTER(P.GUID), POINTER(c_void_p), c_uint, P.LCID, POINTER(P.DISPID)),
                     byref(P.IID_NULL), names, 1, P.LOCALE_USER_DEFAULT, byref(dispid))
        if P.failed(hr):
            if P.unsigned(hr) in (P.DISP_E_UNKNOWNNAME, P.DISP_E_MEMBERNOTFOUND):
                raise KeysAttributeError(hr, "%r object has no member %r" % (type(self).__name__, name), member=name)
            raise KeysError(hr, member=name)
        return dispid.value

    def _adhoc_call(self, name, flags):
        """A call by a name the type information does not describe: the object's names are the
        authority, so it is asked; what it answers is kept for the object."""
        key = (name.lower(), flags)
        c = self._adhoc.get(key)
        if c is None:
            c = self._adhoc[key] = _Call(name, self._dispid(name), flags)
        return c

    def __getattr__(self, name):
        if name.startswith("_"):
            raise AttributeError(name)
        interface = self._interface
        if interface is not None:
            target = name[4:] if name.startswith("set_") and len(name) > 4 else None
            member = interface.find(target or name)
            if member is not None:
                canonical = ("set_" + member.name) if target else member.name
                if canonical != name and hasattr(type(self), canonical):
                    return getattr(self, canonical)
            _refuse_ambiguous(interface, target or name)
        if name.startswith("set_") and len(name) > 4 and interface is None:
            return _Bound(self, self._adhoc_call(name[4:], P.DISPATCH_PROPERTYPUT), True)
        return _Bound(self, self._adhoc_call(name, _GET), False)

    def __setattr__(self, name, value):
        if name.startswith("_"):
            object.__setattr__(self, name, value)
            return
        member = self._member(name)
        if member is not None:
            puts = member.kinds.get(P.INVOKE_PROPERTYPUT)
            if puts is None:
                raise KeysAttributeError(P.DISP_E_MEMBERNOTFOUND, "%s is read-only" % member.name, member=member.name)
            if len(puts) > 1:
                raise KeysAttributeError(P.DISP_E_BADPARAMCOUNT, "%s takes arguments: set it with set_%s(...)"
                                         % (member.name, member.name), member=member.name)
            self._call(type(self)._puts[member.name], (), put=value)
            return
        if self._interface is not None:
            _refuse_ambiguous(self._interface, name)
        self._call(self._adhoc_call(name, P.DISPATCH_PROPERTYPUT), (), put=value)

    def __dir__(self):
        members = (self._interface.members if self._interface is not None else {}).values()
        names = [m.name for m in members]
        puts = ["set_" + m.name for m in members if P.INVOKE_PROPERTYPUT in m.kinds]
        return sorted(set(names + puts))

    def __repr__(self):
        return "<hvnkeys.Dispatch %s at 0x%x>" % (type(self).__name__, getattr(self, "_ptr", None) or 0)


def _refuse_ambiguous(interface, name):
    same = interface.spellings.get(name.lower(), ())
    if len(same) > 1:
        raise KeysAttributeError(P.DISP_E_UNKNOWNNAME, "%r names no member; its spellings name %s"
                                 % (name, " and ".join(sorted(same))), member=name)


class _Bound:
    """A member found only by asking the object, waiting for its arguments."""

    __slots__ = ("_obj", "_call", "_put")

    def __init__(self, obj, call, put):
        self._obj, self._call, self._put = obj, call, put

    def __call__(self, *args, **kwargs):
        if self._put:
            if not args:
                raise KeysTypeError(P.DISP_E_BADPARAMCOUNT, "set_%s() needs the new value" % self._call.name)
            return self._obj._call(self._call, args[:-1], None, put=args[-1])
        return self._obj._call(self._call, args, kwargs)

    def __repr__(self):
        return "<member %s of %r>" % (self._call.name, self._obj)


def _function(c, putter):
    if putter:
        def member(self, *args):
            if not args:
                raise KeysTypeError(P.DISP_E_BADPARAMCOUNT, "set_%s() needs the new value" % c.name)
            return _call(self, c, args[:-1], None, args[-1])
        member.__name__ = "set_" + c.name
    else:
        def member(self, *args, **kwargs):
            return _call(self, c, args, kwargs)
        member.__name__ = c.name
    member.__qualname__ = member.__name__
    member.__doc__ = c.doc
    member.__signature__ = c.signature
    member.hvn_call = c  # read by the stub writer
    return member


def _property(c):
    def get(self):
        return _call(self, c, ())
    get.__doc__ = c.doc
    get.hvn_call = c
    return property(get, doc=c.doc)


def _help(member, kind):
    doc = member.doc or member.name
    if kind == "put":
        return doc + "\n\nThe property put: the arguments of the get, then the new value."
    if P.INVOKE_PROPERTYPUT in member.kinds:
        if member.inputs(P.INVOKE_PROPERTYPUT)[:-1]:
            doc += "\n\nA property: set it with set_%s(arguments..., value)." % member.name
        else:
            doc += "\n\nA property: assign it to set it."
    return doc


_classes = {}


def _class_for(interface):
    klass = _classes.get(id(interface))
    if klass is not None:
        return klass
    namespace = {"__slots__": (), "_interface": interface, "__module__": "hvnkeys",
                 "__doc__": (interface.doc + "\n\n" if interface.doc else "") + inspect.cleandoc(Dispatch.__doc__)}
    puts = {}
    size = 1
    for key, m in sorted(interface.members.items()):
        get_kind = P.INVOKE_FUNC if P.INVOKE_FUNC in m.kinds else P.INVOKE_PROPERTYGET
        if get_kind in m.kinds:
            inputs = m.inputs(get_kind)
            size = max(size, len(inputs))
            flags = P.DISPATCH_PROPERTYGET if m.is_plain_property() else _GET
            c = _Call(m.name, m.memid, flags, inputs, _help(m, "get"), m.results.get(get_kind, "Any"))
            namespace[m.name] = _property(c) if m.is_plain_property() else _function(c, False)
        if P.INVOKE_PROPERTYPUT in m.kinds:
            inputs = m.inputs(P.INVOKE_PROPERTYPUT)
            size = max(size, len(inputs))
            c = _Call(m.name, m.memid, P.DISPATCH_PROPERTYPUT, inputs, _help(m, "put"))
            puts[m.name] = c
            namespace["set_" + m.name] = _function(c, True)
    namespace["_puts"] = puts
    # Buffers for up to six arguments are kept per object (every member but Certify); a longer
    # call takes a set of its own. A larger kept set would cost each CreateObject more.
    namespace["_frame_size"] = min(size + 1, _KEPT_ARGUMENTS)
    klass = _classes.setdefault(id(interface), type(interface.name, (Dispatch,), namespace))
    return klass


read_enumerations = M.read_enumerations
