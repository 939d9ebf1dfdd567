"""Registering the component module into a registry file of the caller's choosing, so tests and
users without root need not touch the machine-wide registry.

    python3 -m hvnkeys.registration --registry ~/.local/share/hvnkeys/registry [--unregister] [MODULE]

In a program, register() also points the platform at that registry for the rest of the
process, so CreateObject finds the class there. Programs started later find it through the
HVN_REGISTRY_FILE environment variable.
"""

import argparse
import ctypes
import os
import sys

from . import _platform as _P
from ._errors import KeysError

REGISTRY_ENV = "HVN_REGISTRY_FILE"


def use_registry(path):
    """Points the platform at the registry file path for this process (None: the default lookup,
    HVN_REGISTRY_FILE and then the machine-wide file)."""
    _P.lib.PlatformSetRegistryPath(os.fsencode(os.path.abspath(path)) if path is not None else None)


def registry_path():
    raw = _P.lib.PlatformRegistryPath()
    return os.fsdecode(raw) if raw else None


def _entry(module, name, registry):
    if registry is not None:
        parent = os.path.dirname(os.path.abspath(registry))
        os.makedirs(parent, exist_ok=True)
        use_registry(registry)
    module = os.path.abspath(module or _P.module_path())
    # Loaded by path; the platform later finds the same loaded copy when it creates objects.
    dll = ctypes.CDLL(module)
    entry = getattr(dll, name)
    entry.restype = _P.HRESULT
    entry.argtypes = []
    hr = entry()
    if _P.failed(hr):
        raise KeysError(hr, member="%s(%s)" % (name, module))
    return module


def register(registry=None, module=None):
    """Registers module (default: the one the package found) into the registry file registry
    (default: the platform's current one). Returns the module path."""
    return _entry(module, "DllRegisterServer", registry)


def unregister(registry=None, module=None):
    return _entry(module, "DllUnregisterServer", registry)


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m hvnkeys.registration",
                                     description="Register the hvnKeys module into a registry file.")
    parser.add_argument("--registry", help="registry file (default: $%s, else the machine-wide one)" % REGISTRY_ENV)
    parser.add_argument("--unregister", "-u", action="store_true")
    parser.add_argument("module", nargs="?", help="module path (default: the one this package finds)")
    options = parser.parse_args(argv)
    try:
        action = unregister if options.unregister else register
        module = action(options.registry, options.module)
    except (KeysError, OSError) as e:
        print("hvnkeys.registration: %s" % e, file=sys.stderr)
        return 1
    print("%s %s in %s" % ("Unregistered" if options.unregister else "Registered", module, registry_path()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
