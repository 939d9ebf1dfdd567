"""The error a failing member raises."""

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
