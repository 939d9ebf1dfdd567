"""Scripting the hvnKeys component from Python.

    import hvnkeys
    k = hvnkeys.CreateObject("Halvenor.Keys")
    k.Load("id_rsa.ppk", "passphrase")
    print(k.PublicKeyOpenSSH(hvnkeys.RSAkey), k.Version)
    k2 = hvnkeys.CreateObject("Halvenor.Keys.2")   # Ed25519 and ECDSA too, and IKeys2's members

Members are called by name through IDispatch. Strings given as str reach the component as their
UTF-8 bytes (bytes are passed as they are); string results come back decoded the same way, with
bytes that are not UTF-8 kept as surrogate escapes (to_bytes() gives them back).

Threads: the component is apartment-threaded. An object belongs to the thread that created it:
use it from that thread only, one call at a time; give each thread objects of its own.
"""

import os
from ctypes import byref, c_void_p

from . import _platform as _P
from ._dispatch import Dispatch, read_enumerations
from ._errors import KeysAttributeError, KeysError, KeysFileNotFoundError, KeysTypeError
from ._variant import Missing

__all__ = ["CreateObject", "Dispatch", "KeysError", "KeysFileNotFoundError", "KeysTypeError", "KeysAttributeError",
           "Missing", "RSAkey", "DSAkey", "ED25519key", "ECDSAkey", "to_bytes",
           "live_counts", "type_library_constants"]


def CreateObject(progid, clsctx=_P.CLSCTX_INPROC_SERVER):
    """Creates the registered class of progid (or of a "{CLSID}" text) and returns its IDispatch."""
    if not isinstance(progid, str):
        raise KeysTypeError(_P.DISP_E_TYPEMISMATCH, "CreateObject() takes a ProgID, not %s" % type(progid).__name__)
    return Dispatch(progid, clsctx)


def to_bytes(text):
    """The component's 8-bit text behind a string result (for PublicKey, PrivateKey, FingerPrint,
    whose strings carry raw bytes)."""
    return _P.encode_text(text)


def live_counts():
    """Live BSTRs and SAFEARRAYs of the platform's allocator (for leak checks)."""
    return _P.lib.PlatformLiveStringCount(), _P.lib.PlatformLiveArrayCount()


_constants = None
# The module's type libraries: 1.0 of class Keys, and that of Keys2 (its resource 2), whose
# enumeration adds ED25519key and ECDSAkey. A module without the second gives the first's alone.
_LIBRARIES = ((_P.LIBID_HVNSSHKeyLib, 1), (_P.LIBID_HVNSSHKeyLib2, 2))


def type_library_constants():
    """The enumeration values of the component's type libraries: the registered ones, or else
    the ones inside the module file."""
    global _constants
    if _constants is None:
        values = {}
        for libid, resource in _LIBRARIES:
            lib = c_void_p()
            hr = _P.lib.LoadRegTypeLib(byref(libid), 1, 0, 0, byref(lib))
            if _P.failed(hr):
                path = _P.module_path() + ("\\%d" % resource if resource > 1 else "")
                hr = _P.lib.LoadTypeLib(_P.wide_z(path), byref(lib))
            if _P.failed(hr) or not lib:
                if resource == 1:
                    raise KeysError(hr, member="type library")
                continue
            try:
                for name, value in read_enumerations(lib.value).items():
                    values.setdefault(name, value)
            finally:
                _P.release(lib.value)
        _constants = values
    return dict(_constants)


def __getattr__(name):
    # RSAkey, DSAkey and any other enumeration value, read on first use. A submodule's name
    # (from hvnkeys import registration) is left to the import system.
    if name.startswith("_") or os.path.exists(os.path.join(os.path.dirname(__file__), name + ".py")):
        raise AttributeError(name)
    values = type_library_constants()
    if name in values:
        globals()[name] = values[name]
        return values[name]
    raise AttributeError("module 'hvnkeys' has no attribute %r" % name)


__version__ = "1.4.3"
