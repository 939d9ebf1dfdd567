"""The error a failing member raises: KeysError, and where a Python error says the same thing,
a KeysError that is also that error (FileNotFoundError for a file name that names no file,
TypeError for an argument of the wrong type or count, AttributeError for an unknown member)."""

import errno as _errno
import os as _os

# Texts for failures that come without an error description of the component.
_STATUS_TEXTS = {
    0x80004001: "Not implemented.",
    0x80004002: "No such interface supported.",
    0x80004005: "Unspecified error.",
    0x8007000E: "Out of memory.",
    0x80070057: "The parameter is incorrect.",
    0x80040154: "Class not registered.",
    0x800401F3: "Invalid class string.",
    0x800401F8: "The class's module was not found.",
    0x80020003: "Member not found.",
    0x80020004: "Parameter not found.",
    0x80020005: "Type mismatch.",
    0x80020006: "Unknown name.",
    0x80020008: "Bad variable type.",
    0x8002000A: "Out of present range.",
    0x8002000E: "Invalid number of parameters.",
    0x8002000F: "Parameter not optional.",
    0x8002801D: "Library not registered.",
}


class KeysError(Exception):
    """A member of the component (or the platform on its behalf) failed.

    status: the HRESULT as an unsigned number (0x800A7532 for the component's error 30002);
    code: its low 16 bits (30002); description and source as the component reported them
    ("Invalid key type.", "Halvenor.Keys.1"), or a generic text when it gave none;
    member: the member called; argument: for conversion failures, the position of the argument.
    """

    def __init__(self, status, description="", source="", helpfile="", helpcontext=0, member=None, argument=None):
        self.status = status & 0xFFFFFFFF
        self.code = self.status & 0xFFFF
        self.description = description or _STATUS_TEXTS.get(self.status, "")
        self.source = source
        self.helpfile = helpfile
        self.helpcontext = helpcontext
        self.member = member
        self.argument = argument
        super().__init__(self.status, self.description)

    def __str__(self):
        where = ""
        if self.member:
            where = "%s: " % self.member
        text = self.description or "failed"
        if self.argument is not None:
            text += " (argument %d)" % (self.argument + 1)
        extra = ", ".join(x for x in ("0x%08X" % self.status, self.source) if x)
        return "%s%s [%s]" % (where, text, extra)


class KeysFileNotFoundError(KeysError, FileNotFoundError):
    """A member failed on a file name that names no file (or a file in no directory)."""

    def __init__(self, status, description="", source="", helpfile="", helpcontext=0, member=None, argument=None,
                 filename=None):
        KeysError.__init__(self, status, description, source, helpfile, helpcontext, member, argument)
        self.errno = _errno.ENOENT
        self.strerror = _os.strerror(_errno.ENOENT)
        self.filename = filename


class KeysTypeError(KeysError, TypeError):
    """An argument the member cannot take: of the wrong type, too many or too few."""


class KeysAttributeError(KeysError, AttributeError):
    """A name the object has no member by."""


# Status values that say what a Python error says.
DISP_E_MEMBERNOTFOUND = 0x80020003
DISP_E_TYPEMISMATCH = 0x80020005
DISP_E_UNKNOWNNAME = 0x80020006
DISP_E_BADVARTYPE = 0x80020008
DISP_E_BADPARAMCOUNT = 0x8002000E
DISP_E_PARAMNOTOPTIONAL = 0x8002000F
_TYPE_STATUSES = (DISP_E_TYPEMISMATCH, DISP_E_BADVARTYPE, DISP_E_BADPARAMCOUNT, DISP_E_PARAMNOTOPTIONAL)
_NAME_STATUSES = (DISP_E_UNKNOWNNAME,)

# The component's codes for a file that would not open or be created, and the member
# parameter that names the file.
_FILE_CODES = (30001, 30005, 30006)
_FILE_PARAMETER = "filename"


def _missing_file(path):
    """path when, as a file name, it names no file (or no directory to create it in)."""
    if isinstance(path, bytes):
        path = _os.fsdecode(path)
    if not isinstance(path, str) or not path or "\n" in path or len(path) > 4096:
        return None
    # Members that take a file name also take the key text itself.
    if path.startswith(("-----", "---- ", "ssh-", "<", "PuTTY-User-Key-File")):
        return None
    if _os.path.exists(path):
        return None
    return path


def error_for(status, description="", source="", helpfile="", helpcontext=0, member=None, argument=None,
              file_argument=None, creating=False):
    """The KeysError to raise for a failure: the Pythonic subclass where one fits. file_argument
    is the value of the member's Filename parameter, if it has one; creating says the member
    writes that file."""
    status &= 0xFFFFFFFF
    args = (status, description, source, helpfile, helpcontext, member, argument)
    if status in _TYPE_STATUSES:
        return KeysTypeError(*args)
    if status in _NAME_STATUSES:
        return KeysAttributeError(*args)
    if (status >> 16) == 0x800A and (status & 0xFFFF) in _FILE_CODES and file_argument is not None:
        path = file_argument.__fspath__() if hasattr(file_argument, "__fspath__") else file_argument
        if creating:
            if isinstance(path, (str, bytes)) and path:
                parent = _os.path.dirname(_os.path.abspath(_os.fsdecode(path)))
                if not _os.path.isdir(parent):
                    return KeysFileNotFoundError(*args, filename=file_argument)
        elif _missing_file(path) is not None:
            return KeysFileNotFoundError(*args, filename=file_argument)
    return KeysError(*args)
