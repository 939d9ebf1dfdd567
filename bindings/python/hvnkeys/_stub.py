"""Writes the package's type stub (hvnkeys/__init__.pyi) from the component's type information, so
editors and type checkers know each member's parameters, result and help string:

    python3 -m hvnkeys._stub > bindings/python/hvnkeys/__init__.pyi

The tests compare the checked-in stub with what this renders."""

import os
import sys
import tempfile

# The classes by ProgID, in the stub's order; a ProgID that is not registered is left out.
PROGIDS = [("Halvenor.Keys", "Halvenor.Keys.1"), ("Halvenor.Keys.2",)]

_HEAD = '''"""Type hints of the hvnkeys package (written by python3 -m hvnkeys._stub; do not edit)."""

from os import PathLike
from typing import Any, Literal, overload

__version__: str

class _MissingType: ...

Missing: _MissingType

class KeysError(Exception):
    status: int
    code: int
    description: str
    source: str
    helpfile: str
    helpcontext: int
    member: str | None
    argument: int | None

class KeysFileNotFoundError(KeysError, FileNotFoundError): ...
class KeysTypeError(KeysError, TypeError): ...
class KeysAttributeError(KeysError, AttributeError): ...

class Dispatch:
    def __new__(cls, obj: str | Dispatch, clsctx: int = ...) -> Dispatch: ...
    def __getattr__(self, name: str) -> Any: ...

'''

_TAIL = '''def to_bytes(text: str) -> bytes: ...
def live_counts() -> tuple[int, int]: ...
def type_library_constants() -> dict[str, int]: ...
'''

_PARAM_TYPES = {"str": "str | bytes", "int": "int", "bool": "bool",
                "bytes": "bytes | bytearray | memoryview", "Dispatch": "Dispatch"}
_RESULT_TYPES = {"str": "str", "int": "int", "bool": "bool", "bytes": "bytes", "Dispatch": "Dispatch",
                 "None": "None"}


def _doc(text, indent):
    text = text.replace("\\", "\\\\").replace('"""', '\\"\\"\\"')
    lines = text.splitlines() or [""]
    pad = " " * indent
    if len(lines) == 1:
        return '%s"""%s"""\n' % (pad, lines[0])
    body = "\n".join((pad + line) if line else "" for line in lines[1:])
    return '%s"""%s\n%s\n%s"""\n' % (pad, lines[0], body, pad)


def _def(name, c, result):
    params = ["self"]
    for p in c.signature.parameters.values():
        if p.name == "self":
            continue
        declared = c.params[len(params) - 1] if len(params) - 1 < len(c.params) else None
        hint = _PARAM_TYPES.get(declared.hint if declared else "", "Any")
        if p.name.lower() == "filename":
            hint = "str | bytes | PathLike[str]"
        params.append("%s: %s%s" % (p.name, hint, " = ..." if p.default is not p.empty else ""))
    return "    def %s(%s) -> %s:\n%s" % (name, ", ".join(params), result, _doc(c.doc, 8))


def _interface_class(klass):
    out = ["class %s(Dispatch):\n%s" % (klass.__name__, _doc(klass._interface.doc or klass.__name__, 4))]
    for name in sorted(vars(klass)):
        value = vars(klass)[name]
        if isinstance(value, property):
            c = value.fget.hvn_call
            out.append("    @property\n    def %s(self) -> %s:\n%s" % (name, _RESULT_TYPES.get(c.result, "Any"),
                                                                    _doc(c.doc, 8)))
        elif hasattr(value, "hvn_call"):
            c = value.hvn_call
            out.append(_def(name, c, "None" if c.is_put else _RESULT_TYPES.get(c.result, "Any")))
    return "\n".join(out) + "\n"


def render():
    """The stub text for the classes registered now."""
    import hvnkeys

    classes, overloads, constants = [], [], {}
    for progids in PROGIDS:
        try:
            obj = hvnkeys.CreateObject(progids[0])
        except hvnkeys.KeysError:
            continue
        klass = type(obj)
        classes.append(_interface_class(klass))
        quoted = ", ".join('"%s"' % p for p in progids)
        overloads.append("@overload\ndef CreateObject(progid: Literal[%s], clsctx: int = ...) -> %s: ...\n"
                         % (quoted, klass.__name__))
        if klass._interface.library:
            constants.update(hvnkeys._dispatch.read_enumerations(klass._interface.library))
    constants.update(hvnkeys.type_library_constants())
    consts = "".join("%s: int\n" % name for name in sorted(constants, key=lambda n: (constants[n], n)))
    overloads.append("@overload\ndef CreateObject(progid: str, clsctx: int = ...) -> Dispatch: ...\n")
    return _HEAD + consts + "\n" + "\n".join(classes) + "\n" + "".join(overloads) + _TAIL


def main():
    from . import registration

    with tempfile.TemporaryDirectory() as d:
        registration.register(os.path.join(d, "registry"))
        sys.stdout.write(render())
    return 0


if __name__ == "__main__":
    sys.exit(main())
