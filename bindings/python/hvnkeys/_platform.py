"""The platform library through ctypes: library discovery, the C declarations the binding uses,
and the structures of OLE Automation as the platform lays them out on this system."""

import codecs
import ctypes
import glob
import os
import shutil
import subprocess
import sys
import sysconfig
from ctypes import (POINTER, Structure, Union, c_char_p, c_double, c_int, c_int16, c_int32,
                    c_int64, c_long, c_uint, c_uint8, c_uint16, c_uint32, c_uint64, c_void_p)

PLATFORM_ENV = "HVNKEYS_PLATFORM_LIBRARY"
MODULE_ENV = "HVNKEYS_MODULE"
PLATFORM_NAME = "libhvnplatform.so"
MODULE_NAME = "libhvnKeys.so"

HRESULT = c_int32
SCODE = c_int32
DISPID = c_int32
MEMBERID = c_int32
LCID = c_uint32
WORD = c_uint16
VARTYPE = c_uint16
BSTR = c_void_p  # char16_t*: kept as an address so ctypes never converts or frees it

# Status values
S_OK = 0
E_FAIL = 0x80004005
E_NOINTERFACE = 0x80004002
REGDB_E_CLASSNOTREG = 0x80040154
CO_E_CLASSSTRING = 0x800401F3
DISP_E_MEMBERNOTFOUND = 0x80020003
DISP_E_PARAMNOTFOUND = 0x80020004
DISP_E_TYPEMISMATCH = 0x80020005
DISP_E_UNKNOWNNAME = 0x80020006
DISP_E_BADVARTYPE = 0x80020008
DISP_E_EXCEPTION = 0x80020009
DISP_E_OVERFLOW = 0x8002000A
DISP_E_BADPARAMCOUNT = 0x8002000E
DISP_E_PARAMNOTOPTIONAL = 0x8002000F

CLSCTX_INPROC_SERVER = 0x1
CP_ACP = 0
LOCALE_USER_DEFAULT = 0x0400

DISPID_PROPERTYPUT = -3
DISPATCH_METHOD = 0x1
DISPATCH_PROPERTYGET = 0x2
DISPATCH_PROPERTYPUT = 0x4

VT_EMPTY, VT_NULL, VT_I2, VT_I4, VT_R4, VT_R8 = 0, 1, 2, 3, 4, 5
VT_BSTR, VT_DISPATCH, VT_ERROR, VT_BOOL, VT_VARIANT, VT_UNKNOWN = 8, 9, 10, 11, 12, 13
VT_I1, VT_UI1, VT_UI2, VT_UI4, VT_I8, VT_UI8, VT_INT, VT_UINT = 16, 17, 18, 19, 20, 21, 22, 23
VT_PTR, VT_SAFEARRAY, VT_USERDEFINED = 26, 27, 29
VT_ARRAY, VT_BYREF = 0x2000, 0x4000

TKIND_ENUM = 0
INVOKE_FUNC, INVOKE_PROPERTYGET, INVOKE_PROPERTYPUT, INVOKE_PROPERTYPUTREF = 1, 2, 4, 8
PARAMFLAG_FRETVAL = 0x8
PARAMFLAG_FOPT = 0x10


def unsigned(hr):
    return hr & 0xFFFFFFFF


def failed(hr):
    return unsigned(hr) & 0x80000000 != 0


class GUID(Structure):
    _fields_ = [("Data1", c_uint32), ("Data2", c_uint16), ("Data3", c_uint16), ("Data4", c_uint8 * 8)]

    @classmethod
    def parse(cls, text):
        """From "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", braces optional."""
        hexits = text.strip("{}").replace("-", "")
        raw = bytes.fromhex(hexits)
        if len(raw) != 16:
            raise ValueError("not a GUID: %r" % text)
        g = cls()
        g.Data1 = int.from_bytes(raw[0:4], "big")
        g.Data2 = int.from_bytes(raw[4:6], "big")
        g.Data3 = int.from_bytes(raw[6:8], "big")
        for i in range(8):
            g.Data4[i] = raw[8 + i]
        return g


IID_NULL = GUID()
IID_IDispatch = GUID.parse("00020400-0000-0000-C000-000000000046")
LIBID_HVNSSHKeyLib = GUID.parse("3E9C5B72-18D4-4A6F-8E2B-C05D7A4F91B6")
LIBID_HVNSSHKeyLib2 = GUID.parse("7C53B6D4-85C3-4725-8D29-DC9BCFF07E9C")


class SAFEARRAYBOUND(Structure):
    _fields_ = [("cElements", c_uint32), ("lLbound", c_int32)]


class SAFEARRAY(Structure):
    _fields_ = [("cDims", c_uint16), ("fFeatures", c_uint16), ("cbElements", c_uint32),
                ("cLocks", c_uint32), ("pvData", c_void_p), ("vt", VARTYPE),
                ("rgsabound", SAFEARRAYBOUND * 1)]


class _VariantValue(Union):
    _fields_ = [("llVal", c_int64), ("ullVal", c_uint64), ("lVal", c_int32), ("ulVal", c_uint32),
                ("iVal", c_int16), ("uiVal", c_uint16), ("bVal", c_uint8), ("cVal", ctypes.c_int8),
                ("fltVal", ctypes.c_float), ("dblVal", c_double), ("boolVal", c_int16),
                ("scode", SCODE), ("bstrVal", BSTR), ("punkVal", c_void_p), ("pdispVal", c_void_p),
                ("parray", POINTER(SAFEARRAY)), ("byref", c_void_p)]


class VARIANT(Structure):
    # The platform's union has no record member, so a VARIANT is 16 bytes here.
    _anonymous_ = ("value",)
    _fields_ = [("vt", VARTYPE), ("wReserved1", WORD), ("wReserved2", WORD), ("wReserved3", WORD),
                ("value", _VariantValue)]


class DISPPARAMS(Structure):
    _fields_ = [("rgvarg", POINTER(VARIANT)), ("rgdispidNamedArgs", POINTER(DISPID)),
                ("cArgs", c_uint), ("cNamedArgs", c_uint)]


class EXCEPINFO(Structure):
    pass


EXCEPINFO._fields_ = [("wCode", WORD), ("wReserved", WORD), ("bstrSource", BSTR),
                      ("bstrDescription", BSTR), ("bstrHelpFile", BSTR), ("dwHelpContext", c_uint32),
                      ("pvReserved", c_void_p),
                      ("pfnDeferredFillIn", ctypes.CFUNCTYPE(HRESULT, POINTER(EXCEPINFO))),
                      ("scode", SCODE)]


class TYPEDESC(Structure):
    pass


class _TypeDescRef(Union):
    _fields_ = [("lptdesc", POINTER(TYPEDESC)), ("hreftype", c_uint32)]


TYPEDESC._anonymous_ = ("ref",)
TYPEDESC._fields_ = [("ref", _TypeDescRef), ("vt", VARTYPE)]


class PARAMDESC(Structure):
    _fields_ = [("pparamdescex", c_void_p), ("wParamFlags", c_uint16)]


class ELEMDESC(Structure):
    _fields_ = [("tdesc", TYPEDESC), ("paramdesc", PARAMDESC)]


class FUNCDESC(Structure):
    _fields_ = [("memid", MEMBERID), ("lprgscode", POINTER(SCODE)),
                ("lprgelemdescParam", POINTER(ELEMDESC)), ("funckind", c_int), ("invkind", c_int),
                ("callconv", c_int), ("cParams", c_int16), ("cParamsOpt", c_int16), ("oVft", c_int16),
                ("cScodes", c_int16), ("elemdescFunc", ELEMDESC), ("wFuncFlags", WORD)]


class VARDESC(Structure):
    _fields_ = [("memid", MEMBERID), ("lpstrSchema", c_void_p), ("lpvarValue", POINTER(VARIANT)),
                ("elemdescVar", ELEMDESC), ("wVarFlags", WORD), ("varkind", c_int)]


class TYPEATTR(Structure):
    _fields_ = [("guid", GUID), ("lcid", LCID), ("memidConstructor", MEMBERID),
                ("memidDestructor", MEMBERID), ("cbSizeInstance", c_uint32), ("typekind", c_int),
                ("cFuncs", WORD), ("cVars", WORD), ("cImplTypes", WORD), ("cbSizeVft", WORD),
                ("cbAlignment", WORD), ("wTypeFlags", WORD), ("wMajorVerNum", WORD),
                ("wMinorVerNum", WORD)]


# ---- discovery ---------------------------------------------------------------------------------

_PACKAGE_DIR = os.path.dirname(os.path.abspath(__file__))
_SOURCE_ROOT = os.path.normpath(os.path.join(_PACKAGE_DIR, "..", "..", ".."))


def _installed_dirs():
    """Where an install puts the libraries: the prefix of this Python (a virtual environment the
    project was installed into), $HOME/.local (cmake --install build --prefix ~/.local), then
    /usr/local and the system's own directories."""
    multiarch = sysconfig.get_config_var("MULTIARCH")
    prefixes = [sys.prefix, os.path.join(os.path.expanduser("~"), ".local"), "/usr/local"]
    dirs = []
    for prefix in prefixes:
        dirs.append(os.path.join(prefix, "lib"))
        if multiarch:
            dirs.append(os.path.join(prefix, "lib", multiarch))
    if multiarch:
        dirs.append("/usr/lib/" + multiarch)
    dirs.append("/usr/lib")
    return dirs


def _pkg_config_dir():
    """The libdir of hvnkeys.pc as pkg-config finds it (PKG_CONFIG_PATH, then its own
    directories), or None."""
    tool = shutil.which("pkg-config")
    if tool is None:
        return None
    try:
        done = subprocess.run([tool, "--variable=libdir", "hvnkeys"], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=10)
    except (OSError, subprocess.SubprocessError):
        return None
    libdir = done.stdout.decode(errors="surrogateescape").strip()
    return libdir if done.returncode == 0 and libdir else None


def _build_dirs():
    """Build trees beside the sources: "build" first, then the others, newest first."""
    found = [d for d in glob.glob(os.path.join(_SOURCE_ROOT, "build*")) if os.path.isdir(d)]
    found.sort(key=lambda d: (os.path.basename(d) != "build", -os.path.getmtime(d)))
    return found


def candidate_dirs(pkg_config=True):
    """Directories to look in, in order: build trees beside the sources, the libdir of
    hvnkeys.pc, the install prefixes."""
    dirs = _build_dirs()
    libdir = _pkg_config_dir() if pkg_config else None
    if libdir:
        dirs.append(libdir)
    dirs += _installed_dirs()
    seen, out = set(), []
    for d in dirs:
        d = os.path.normpath(d)
        if d not in seen:
            seen.add(d)
            out.append(d)
    return out


def platform_candidates():
    """Paths to try for the platform library, in order."""
    explicit = os.environ.get(PLATFORM_ENV)
    if explicit:
        return [explicit]
    # Build trees first; pkg-config (a child process) is asked only when they hold no library.
    found = [p for p in (os.path.join(d, PLATFORM_NAME) for d in _build_dirs()) if os.path.exists(p)]
    if found:
        return found
    return [p for p in (os.path.join(d, PLATFORM_NAME) for d in candidate_dirs()) if os.path.exists(p)]


def module_candidates(platform_path):
    """Paths to try for the component module: the variable, else beside the platform library."""
    explicit = os.environ.get(MODULE_ENV)
    if explicit:
        return [explicit]
    beside = os.path.join(os.path.dirname(platform_path), MODULE_NAME)
    rest = [os.path.join(d, MODULE_NAME) for d in candidate_dirs(False)]
    return [p for p in [beside] + rest if os.path.exists(p)]


def _declare(lib):
    def fn(name, restype, *argtypes):
        f = getattr(lib, name)
        f.restype = restype
        f.argtypes = list(argtypes)

    fn("CLSIDFromProgID", HRESULT, c_void_p, POINTER(GUID))
    fn("CoCreateInstance", HRESULT, POINTER(GUID), c_void_p, c_uint32, POINTER(GUID), POINTER(c_void_p))
    fn("SysAllocStringLen", BSTR, c_void_p, c_uint)
    fn("SysFreeString", None, BSTR)
    fn("SysStringLen", c_uint, BSTR)
    fn("VariantInit", None, POINTER(VARIANT))
    fn("VariantClear", HRESULT, POINTER(VARIANT))
    fn("SafeArrayCreate", POINTER(SAFEARRAY), VARTYPE, c_uint, POINTER(SAFEARRAYBOUND))
    fn("SafeArrayDestroy", HRESULT, POINTER(SAFEARRAY))
    fn("SafeArrayGetDim", c_uint, POINTER(SAFEARRAY))
    fn("SafeArrayGetLBound", HRESULT, POINTER(SAFEARRAY), c_uint, POINTER(c_int32))
    fn("SafeArrayGetUBound", HRESULT, POINTER(SAFEARRAY), c_uint, POINTER(c_int32))
    fn("SafeArrayAccessData", HRESULT, POINTER(SAFEARRAY), POINTER(c_void_p))
    fn("SafeArrayUnaccessData", HRESULT, POINTER(SAFEARRAY))
    fn("MultiByteToWideChar", c_int, c_uint, c_uint32, c_char_p, c_int, c_void_p, c_int)
    fn("WideCharToMultiByte", c_int, c_uint, c_uint32, c_void_p, c_int, c_void_p, c_int, c_char_p,
       c_void_p)
    fn("LoadRegTypeLib", HRESULT, POINTER(GUID), WORD, WORD, LCID, POINTER(c_void_p))
    fn("LoadTypeLib", HRESULT, c_void_p, POINTER(c_void_p))
    fn("PlatformSetRegistryPath", None, c_char_p)
    fn("PlatformRegistryPath", c_char_p)
    fn("PlatformLiveStringCount", c_long)
    fn("PlatformLiveArrayCount", c_long)


def _load():
    tried = []
    for path in platform_candidates():
        try:
            lib = ctypes.CDLL(path)
        except OSError as e:  # e.g. a sanitizer build that Python cannot load
            tried.append("%s (%s)" % (path, e))
            continue
        _declare(lib)
        return lib, path
    where = "; ".join(tried) if tried else "none found in %s" % ", ".join(candidate_dirs())
    raise ImportError("hvnkeys: cannot load %s: %s. Install the project (cmake --install build --prefix PREFIX) "
                      "and add PREFIX/lib/pkgconfig to PKG_CONFIG_PATH, or set %s to the library's path"
                      % (PLATFORM_NAME, where, PLATFORM_ENV))


lib, library_path = _load()


def module_path():
    """The component module that registration uses."""
    found = module_candidates(library_path)
    if not found:
        raise FileNotFoundError("hvnkeys: %s not found (set %s)" % (MODULE_NAME, MODULE_ENV))
    return os.path.abspath(found[0])


# ---- text through the code page ----------------------------------------------------------------

def text_to_units(raw):
    """8-bit text (bytes) to UTF-16 units through the component's code page, as a ctypes buffer
    and its length in units (no terminator counted)."""
    if not raw:
        return None, 0
    n = lib.MultiByteToWideChar(CP_ACP, 0, raw, len(raw), None, 0)
    if n <= 0:
        raise ValueError("hvnkeys: text cannot be converted through the code page")
    units = (c_uint16 * (n + 1))()
    lib.MultiByteToWideChar(CP_ACP, 0, raw, len(raw), units, n)
    return units, n


def units_to_text(address, count):
    """UTF-16 units at address back to the component's 8-bit text."""
    if not address or count <= 0:
        return b""
    n = lib.WideCharToMultiByte(CP_ACP, 0, address, count, None, 0, None, None)
    out = ctypes.create_string_buffer(n)
    lib.WideCharToMultiByte(CP_ACP, 0, address, count, out, n, None, None)
    return out.raw[:n]


def encode_text(value):
    """A Python value to the 8-bit text the component works with: str as UTF-8 (undecodable
    bytes carried by surrogate escapes, as os.fsencode does), bytes as they are."""
    if isinstance(value, str):
        return value.encode("utf-8", "surrogateescape")
    return bytes(value)


def decode_text(raw):
    return raw.decode("utf-8", "surrogateescape")


def _units_of_every_byte():
    every = bytes(range(256))
    units = (c_uint16 * 256)()
    if lib.MultiByteToWideChar(CP_ACP, 0, every, 256, units, 256) != 256:
        raise ImportError("hvnkeys: the platform's code page does not map every byte")
    return "".join(chr(u) for u in units)


# The ANSI page maps each byte to one UTF-16 unit. Its table is read from the platform once, so
# the conversions of every call run in Python's charmap codec instead of two platform calls and a
# buffer each way (measured in bench/python_bench.py); a unit the table lacks goes to the platform.
_ANSI_UNITS = _units_of_every_byte()
_ANSI_ENCODE = codecs.charmap_build(_ANSI_UNITS)
_alloc_units = ctypes.CFUNCTYPE(BSTR, c_char_p, c_uint)(("SysAllocStringLen", lib))
_string_units = lib.SysStringLen


def alloc_bstr(raw):
    """A new BSTR holding the 8-bit text raw (bytes) through the code page."""
    units = codecs.charmap_decode(raw, "strict", _ANSI_UNITS)[0]
    b = _alloc_units(units.encode("utf-16-le"), len(units))
    if not b:
        raise MemoryError("hvnkeys: SysAllocStringLen failed")
    return b


def alloc_str(value):
    """A new BSTR for a str: its UTF-8 bytes through the code page."""
    if value.isascii():  # the page maps ASCII to itself
        b = _alloc_units(value.encode("utf-16-le"), len(value))
        if not b:
            raise MemoryError("hvnkeys: SysAllocStringLen failed")
        return b
    return alloc_bstr(encode_text(value))


def bstr_text(b):
    """The 8-bit text of a BSTR (embedded zeros kept); a null BSTR is empty."""
    if not b:
        return b""
    n = _string_units(b)
    units = ctypes.string_at(b, 2 * n).decode("utf-16-le", "surrogatepass")
    try:
        return codecs.charmap_encode(units, "strict", _ANSI_ENCODE)[0]
    except UnicodeEncodeError:  # a unit the page has no byte for: the platform's default character
        return units_to_text(b, n)


def bstr_str(b):
    """The str of a BSTR result: its 8-bit text decoded as UTF-8 (surrogate escapes kept)."""
    if not b:
        return ""
    n = _string_units(b)
    units = ctypes.string_at(b, 2 * n).decode("utf-16-le", "surrogatepass")
    if units.isascii():
        return units
    try:
        raw = codecs.charmap_encode(units, "strict", _ANSI_ENCODE)[0]
    except UnicodeEncodeError:
        raw = units_to_text(b, n)
    return raw.decode("utf-8", "surrogateescape")


def wide_z(text):
    """A zero-terminated UTF-16 buffer for names (ASCII member names and library paths)."""
    data = text.encode("utf-16-le") + b"\0\0"
    return ctypes.create_string_buffer(data, len(data))


# ---- calling through a function table ----------------------------------------------------------

_prototypes = {}
# Function objects by (address, prototype): making one per call cost more than most calls.
_functions = {}
_POINTER_SIZE = ctypes.sizeof(c_void_p)


def vcall(obj, index, restype, argtypes, *args):
    """Calls entry index of the function table of the interface pointer obj."""
    key = (restype, tuple(argtypes))
    proto = _prototypes.get(key)
    if proto is None:
        proto = _prototypes[key] = ctypes.CFUNCTYPE(restype, c_void_p, *argtypes)
    if not isinstance(obj, int):
        obj = obj.value  # a c_void_p
    table = c_void_p.from_address(obj).value
    address = c_void_p.from_address(table + index * _POINTER_SIZE).value
    fn = _functions.get((address, proto))
    if fn is None:
        fn = _functions[(address, proto)] = proto(address)
    return fn(obj, *args)


def add_ref(obj):
    return vcall(obj, 1, c_uint32, ())


def release(obj):
    return vcall(obj, 2, c_uint32, ())

