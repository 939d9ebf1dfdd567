// The text form of a type library. One item per line; attributes follow as "name value" pairs
// or single flag words, strings in double quotes ("\"" and "\\" escape):
//
//   library NAME uuid {GUID} version 1.0 lcid 1033 helpstring "..." helpfile "..."
//   importlib NAME uuid {GUID} version 1.0 lcid 1033
//   enum NAME [helpstring "..."]
//     const NAME VALUE [helpstring "..."] [helpcontext N]
//   interface NAME uuid {GUID} base IDispatch|IUnknown|IMPORTED [helpstring "..."] [flags dual,oleautomation,...]
//     method|propget|propput|propputref DISPID NAME [helpstring "..."] [helpcontext N]
//       param NAME|- TYPE [in] [out] [retval] [optional]
//   coclass NAME uuid {GUID} [helpstring "..."] [flags creatable]
//     implements NAME [default]
//
// TYPE is short, long, BSTR, VARIANT, VARIANT_BOOL, BYTE, SAFEARRAY(TYPE) or the name of an
// enum declared earlier in the library, followed by one '*' per level of indirection. IMPORTED is
// an interface of a library named by an importlib line: this interface derives from it, its
// functions following the base's in the function table.
#include <cstdlib>
#include <map>

#include "platform/linux/registry_store.h"
#include "platform/linux/typelib_model.h"

namespace hvn::tlb {

namespace {

// Splits a line at spaces, tabs and carriage returns, so files with CRLF endings read the same.
// Quoted text is one token and may hold blanks. It returns false for an unclosed quote or for a
// backslash followed by anything but a quote or backslash. No token is ever empty, which lets the
// callers look at its first character.
bool Tokenize(const std::string& line, std::vector<std::string>& tokens) {
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        std::string token;
        if (c == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                if (d == '\\') {
                    if (i >= line.size() || (line[i] != '"' && line[i] != '\\')) return false;
                    d = line[i++];
                }
                token += d;
            }
            if (!closed) return false;
            // The leading quote tells a string from a bare word: "dual" in quotes is stored with
            // the mark and can't pass for the flag dual. Even an empty string leaves a token of
            // one character. Attributes::Text checks the mark and strips it.
            tokens.push_back("\"" + token);  // marked as a string
            continue;
        }
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') token += line[i++];
        tokens.push_back(token);
    }
    return true;
}

// Attributes after the positional part of a line.
struct Attributes {
    std::map<std::string, std::string> values;
    std::vector<std::string> flags;

    // Names listed in withValue take the following token as their value, and other bare words
    // become flags. With "version" listed, "version 1.0 dual" gives one value and one flag. A
    // string where a name is expected, or a listed name at the end of the line, fails the line.
    // When a name is repeated, the last value stays.
    bool Read(const std::vector<std::string>& tokens, size_t from, const std::vector<std::string>& withValue) {
        for (size_t i = from; i < tokens.size(); ++i) {
            const std::string& t = tokens[i];
            if (t.empty() || t[0] == '"') return false;
            bool takes = false;
            for (const auto& w : withValue) takes = takes || w == t;
            if (takes) {
                if (i + 1 >= tokens.size()) return false;
                values[t] = tokens[++i];
            } else {
                flags.push_back(t);
            }
        }
        return true;
    }
    bool Has(const std::string& flag) const {
        for (const auto& f : flags)
            if (f == flag) return true;
        return false;
    }
    // A quoted attribute's text; absent gives "".
    bool Text(const std::string& key, std::u16string& out) const {
        auto it = values.find(key);
        if (it == values.end()) return true;
        // A value without the string mark is an error, so helpstring followed by a bare word is
        // refused.
        if (it->second.empty() || it->second[0] != '"') return false;
        out = hvn::reg::ToUtf16(it->second.substr(1));
        return true;
    }
    // An absent attribute succeeds and leaves the output alone, so callers set their default
    // beforehand. A present value must be decimal to its last character; a quoted number fails on
    // its string mark.
    bool Number(const std::string& key, long& out) const {
        auto it = values.find(key);
        if (it == values.end()) return true;
        char* end = nullptr;
        out = std::strtol(it->second.c_str(), &end, 10);
        return end && *end == '\0' && !it->second.empty();
    }
};

// Accepts decimal text only when all of it is consumed, so "12x" and the empty string fail. Unlike
// Attributes::Number, it is for values that must be present.
bool ParseNumber(const std::string& text, long& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    out = std::strtol(text.c_str(), &end, 10);
    return *end == '\0';
}

// Builds one library from its text, line by line. Nesting isn't written in the file but follows
// from order: a const, function, param or implements line belongs to the item most recently added.
// An object serves for a single Run, because the finished library is moved out and the state isn't
// reset.
class Parser {
public:
    std::unique_ptr<Library> Run(const std::string& text) {
        m_lib = std::make_unique<Library>();
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::vector<std::string> tokens;
            if (!Tokenize(text.substr(start, end - start), tokens)) return nullptr;
            start = end + 1;
            // Blank lines and lines starting with # are skipped. Reading the first character is
            // valid because tokens are never empty.
            if (tokens.empty() || tokens[0][0] == '#') continue;
            if (!Line(tokens)) return nullptr;
        }
        // Resolve has to wait until all lines are in, since it looks up names that may be declared
        // later and stores pointers into the finished containers.
        if (!m_haveLibrary || !Resolve()) return nullptr;
        return std::move(m_lib);
    }

private:
    bool Line(const std::vector<std::string>& t) {
        const std::string& what = t[0];
        if (what == "library") return LibraryLine(t);
        // The library line must come before all other items, because types copy its locale and
        // version.
        if (!m_haveLibrary) return false;
        if (what == "importlib") return ImportLine(t);
        if (what == "enum" || what == "interface" || what == "coclass") return TypeLine(t);
        if (what == "const") return ConstLine(t);
        if (what == "method" || what == "propget" || what == "propput" || what == "propputref") return FunctionLine(t);
        if (what == "param") return ParamLine(t);
        if (what == "implements") return ImplementsLine(t);
        return false;
    }

    bool LibraryLine(const std::vector<std::string>& t) {
        // A second library line is refused, as it would overwrite attributes that earlier types
        // may already have copied.
        if (m_haveLibrary || t.size() < 2) return false;
        Attributes a;
        if (!a.Read(t, 2, {"uuid", "version", "lcid", "helpstring", "helpfile", "helpcontext"})) return false;
        m_lib->name = hvn::reg::ToUtf16(t[1]);
        long lcid = 0, context = 0;
        if (!hvn::reg::ParseGuidText(a.values["uuid"], &m_lib->attr.guid) || !a.Number("lcid", lcid) ||
            !a.Number("helpcontext", context) || !a.Text("helpstring", m_lib->help) ||
            !a.Text("helpfile", m_lib->helpFile) || !Version(a.values["version"], m_lib->attr.wMajorVerNum, m_lib->attr.wMinorVerNum))
            return false;
        m_lib->attr.lcid = static_cast<LCID>(lcid);
        m_lib->attr.syskind = SYS_LINUX;
        m_lib->attr.wLibFlags = LIBFLAG_FHASDISKIMAGE;
        m_lib->helpContext = static_cast<DWORD>(context);
        m_haveLibrary = true;
        return true;
    }

    // Imports must come before the first type. TypeLine accepts a base other than IDispatch and
    // IUnknown only if an import already exists, so a later import line would come too late for
    // it.
    bool ImportLine(const std::vector<std::string>& t) {
        if (t.size() < 2 || !m_lib->types.empty()) return false;
        Attributes a;
        if (!a.Read(t, 2, {"uuid", "version", "lcid"})) return false;
        Import import;
        import.name = t[1];
        long lcid = 0;
        if (!hvn::reg::ParseGuidText(a.values["uuid"], &import.guid) || !a.Number("lcid", lcid) ||
            !Version(a.values["version"], import.major, import.minor) || !a.flags.empty())
            return false;
        import.lcid = static_cast<LCID>(lcid);
        m_lib->imports.push_back(std::move(import));
        return true;
    }

    // Parses decimal parts, in contrast to the hexadecimal registry keys: "1.10" means minor 10.
    // The range check runs on the untruncated numbers, so 65536 is refused and doesn't wrap to 0.
    // The outputs are written even on failure, and the callers then drop the whole parse.
    static bool Version(const std::string& text, WORD& major, WORD& minor) {
        size_t dot = text.find('.');
        long a = 0, b = 0;
        if (dot == std::string::npos || !ParseNumber(text.substr(0, dot), a) || !ParseNumber(text.substr(dot + 1), b))
            return false;
        major = static_cast<WORD>(a);
        minor = static_cast<WORD>(b);
        return a >= 0 && a <= 0xFFFF && b >= 0 && b <= 0xFFFF;
    }

    bool TypeLine(const std::vector<std::string>& t) {
        if (t.size() < 2) return false;
        Attributes a;
        if (!a.Read(t, 2, {"uuid", "base", "helpstring", "helpcontext", "flags"})) return false;
        Type type;
        type.name = hvn::reg::ToUtf16(t[1]);
        long context = 0;
        if (!a.Text("helpstring", type.help) || !a.Number("helpcontext", context)) return false;
        type.helpContext = static_cast<DWORD>(context);
        // A type may leave out its uuid, as enums do, but one that is given must parse.
        if (a.values.count("uuid") && !hvn::reg::ParseGuidText(a.values["uuid"], &type.attr.guid)) return false;
        type.attr.lcid = m_lib->attr.lcid;
        type.attr.memidConstructor = type.attr.memidDestructor = MEMBERID_NIL;
        type.attr.cbAlignment = sizeof(void*);
        type.attr.wMajorVerNum = m_lib->attr.wMajorVerNum;
        type.attr.wMinorVerNum = m_lib->attr.wMinorVerNum;
        std::string flags = a.values["flags"];
        // Walks the comma-separated list: in "dual,oleautomation" the first comma is at 4, so the
        // next word starts at 5. An unknown word fails the line and isn't ignored.
        for (size_t pos = 0; pos < flags.size();) {
            size_t comma = flags.find(',', pos);
            if (comma == std::string::npos) comma = flags.size();
            std::string flag = flags.substr(pos, comma - pos);
            pos = comma + 1;
            if (flag == "dual") type.attr.wTypeFlags |= TYPEFLAG_FDUAL;
            else if (flag == "oleautomation") type.attr.wTypeFlags |= TYPEFLAG_FOLEAUTOMATION;
            else if (flag == "nonextensible") type.attr.wTypeFlags |= TYPEFLAG_FNONEXTENSIBLE;
            else if (flag == "creatable") type.attr.wTypeFlags |= TYPEFLAG_FCANCREATE;
            else if (flag == "hidden") type.attr.wTypeFlags |= TYPEFLAG_FHIDDEN;
            else return false;
        }
        // Reset for each type so that slots counted for an earlier interface can't leak into this
        // one.
        m_baseSlots = 0;
        if (t[0] == "enum") {
            type.attr.typekind = TKIND_ENUM;
            type.attr.cbSizeInstance = 4;
        } else if (t[0] == "coclass") {
            type.attr.typekind = TKIND_COCLASS;
        } else {
            type.attr.typekind = TKIND_INTERFACE;
            const std::string& base = a.values["base"];
            // Slots taken by the base come before the interface's own functions: three for
            // IUnknown, and four more for IDispatch. For an imported base the count stays 0, so
            // the offsets start at this interface's own first function.
            if (base == "IDispatch") m_baseSlots = 7;
            else if (base == "IUnknown") m_baseSlots = 3;
            else if (!base.empty() && !m_lib->imports.empty()) type.importedBase = base;  // laid out on load
            else return false;
            type.attr.cbSizeInstance = sizeof(void*);
        }
        m_lib->types.push_back(std::move(type));
        return true;
    }

    // Returns the last type if it has the wanted kind, which ties a detail line to its parent. A
    // param after a coclass line therefore fails and isn't attached to an earlier interface. The
    // pointer is meant for the current line only, as adding another type may move the element.
    Type* Current(TYPEKIND kind) {
        if (m_lib->types.empty() || m_lib->types.back().attr.typekind != kind) return nullptr;
        return &m_lib->types.back();
    }

    bool ConstLine(const std::vector<std::string>& t) {
        Type* type = Current(TKIND_ENUM);
        long value = 0, context = 0;
        if (!type || t.size() < 3 || !ParseNumber(t[2], value)) return false;
        Attributes a;
        Constant c;
        if (!a.Read(t, 3, {"helpstring", "helpcontext"}) || !a.Text("helpstring", c.help) || !a.Number("helpcontext", context))
            return false;
        c.name = hvn::reg::ToUtf16(t[1]);
        c.helpContext = static_cast<DWORD>(context);
        c.value.vt = VT_I4;
        c.value.lVal = static_cast<LONG>(value);
        // Constants have no id in the text, so they are numbered by position: the first gets
        // 0x40000000, the third 0x40000002. Reordering them in the file changes their ids.
        c.desc.memid = static_cast<MEMBERID>(0x40000000 + type->constants.size());
        c.desc.varkind = VAR_CONST;
        c.desc.elemdescVar.tdesc.vt = VT_I4;
        // The descriptor's pointer to the value isn't set here, because the constant is still
        // about to be moved into the list. Resolve sets it.
        type->constants.push_back(std::move(c));
        return true;
    }

    bool FunctionLine(const std::vector<std::string>& t) {
        Type* type = Current(TKIND_INTERFACE);
        long id = 0, context = 0;
        if (!type || t.size() < 3 || !ParseNumber(t[1], id)) return false;
        Attributes a;
        Function f;
        if (!a.Read(t, 3, {"helpstring", "helpcontext"}) || !a.Text("helpstring", f.help) || !a.Number("helpcontext", context))
            return false;
        f.name = hvn::reg::ToUtf16(t[2]);
        f.helpContext = static_cast<DWORD>(context);
        f.desc.memid = static_cast<MEMBERID>(id);
        f.desc.funckind = FUNC_PUREVIRTUAL;
        f.desc.invkind = t[0] == "method"    ? INVOKE_FUNC
                         : t[0] == "propget" ? INVOKE_PROPERTYGET
                         : t[0] == "propput" ? INVOKE_PROPERTYPUT
                                             : INVOKE_PROPERTYPUTREF;
        f.desc.callconv = CC_STDCALL;
        // The offset is in bytes and follows the order of the lines. With an IDispatch base and
        // 8-byte pointers, the third function gets (7 + 2) * 8 = 72. Moving a function in the text
        // thus changes the binary interface.
        f.desc.oVft = static_cast<SHORT>((m_baseSlots + type->functions.size()) * sizeof(void*));
        // The return type is fixed to HRESULT; a value handed back to the caller is written as a
        // param marked retval.
        f.desc.elemdescFunc.tdesc.vt = VT_HRESULT;
        type->functions.push_back(std::move(f));
        return true;
    }

    // Adds a parameter to the last function of the current interface, so the order of param lines
    // is the order of the arguments. The name "-" stands for none and is stored as an empty
    // string, keeping names and descriptors at matching positions.
    bool ParamLine(const std::vector<std::string>& t) {
        Type* type = Current(TKIND_INTERFACE);
        if (!type || type->functions.empty() || t.size() < 3) return false;
        Function& f = type->functions.back();
        ELEMDESC e{};
        if (!TypeOf(t[2], e.tdesc)) return false;
        for (size_t i = 3; i < t.size(); ++i) {
            if (t[i] == "in") e.paramdesc.wParamFlags |= PARAMFLAG_FIN;
            else if (t[i] == "out") e.paramdesc.wParamFlags |= PARAMFLAG_FOUT;
            else if (t[i] == "retval") e.paramdesc.wParamFlags |= PARAMFLAG_FRETVAL;
            else if (t[i] == "optional") e.paramdesc.wParamFlags |= PARAMFLAG_FOPT;
            else return false;
        }
        f.params.push_back(e);
        f.paramNames.push_back(t[1] == "-" ? std::u16string() : hvn::reg::ToUtf16(t[1]));
        return true;
    }

    bool ImplementsLine(const std::vector<std::string>& t) {
        Type* type = Current(TKIND_COCLASS);
        if (!type || t.size() < 2 || t.size() > 3 || (t.size() == 3 && t[2] != "default")) return false;
        // Only the name is kept for now. The reference is a placeholder 0 until Resolve fills it
        // in, so a coclass may name an interface declared further down.
        type->implemented.push_back({t[1], 0, t.size() == 3 ? IMPLTYPEFLAG_FDEFAULT : 0});
        return true;
    }

    // Builds the TYPEDESC chain; the pointed-to parts live in the library's pool.
    bool TypeOf(std::string text, TYPEDESC& out) {
        int pointers = 0;
        // Stars are stripped from the end and counted first, leaving the plain type name; the
        // pointer levels are added again at the bottom.
        while (!text.empty() && text.back() == '*') {
            text.pop_back();
            ++pointers;
        }
        TYPEDESC base{};
        if (text == "short") base.vt = VT_I2;
        else if (text == "long") base.vt = VT_I4;
        else if (text == "BSTR") base.vt = VT_BSTR;
        else if (text == "VARIANT") base.vt = VT_VARIANT;
        else if (text == "VARIANT_BOOL") base.vt = VT_BOOL;
        else if (text == "BYTE") base.vt = VT_UI1;
        else if (text.rfind("SAFEARRAY(", 0) == 0 && text.size() > 11 && text.back() == ')') {
            TYPEDESC element{};
            // The inner text starts after the ten characters of "SAFEARRAY(" and stops before the
            // closing bracket. For SAFEARRAY(BSTR), 15 characters long, that is substr(10, 4), or
            // "BSTR". The recursion lets the element be a pointer, an enum or another array.
            if (!TypeOf(text.substr(10, text.size() - 11), element)) return false;
            m_lib->typeDescs.push_back(element);
            base.vt = VT_SAFEARRAY;
            // Descriptors point at each other by address, so the pool must keep its elements in
            // place while it grows.
            base.lptdesc = &m_lib->typeDescs.back();
        } else {
            // An enum of the library, declared earlier.
            bool found = false;
            for (size_t i = 0; i < m_lib->types.size() && !found; ++i) {
                if (m_lib->types[i].name == hvn::reg::ToUtf16(text) && m_lib->types[i].attr.typekind == TKIND_ENUM) {
                    base.vt = VT_USERDEFINED;
                    // A reference is simply the index of the type in the library, so the types
                    // must not be reordered after parsing.
                    base.hreftype = static_cast<HREFTYPE>(i);
                    found = true;
                }
            }
            if (!found) return false;
        }
        // Wraps the type from the inside out. For BSTR** the pool receives the BSTR descriptor and
        // then a pointer to it, and the result is a pointer to that second entry. Without stars
        // the plain type is returned and nothing is pooled.
        for (int i = 0; i < pointers; ++i) {
            m_lib->typeDescs.push_back(base);
            TYPEDESC ptr{};
            ptr.vt = VT_PTR;
            ptr.lptdesc = &m_lib->typeDescs.back();
            base = ptr;
        }
        out = base;
        return true;
    }

    // Completes what the lines alone couldn't: references by name, counts, table sizes and
    // internal pointers. An implemented name that matches no type in the library, compared with
    // case, fails the whole parse.
    bool Resolve() {
        for (Type& type : m_lib->types) {
            for (Implemented& impl : type.implemented) {
                bool found = false;
                for (size_t i = 0; i < m_lib->types.size() && !found; ++i) {
                    if (m_lib->types[i].name == hvn::reg::ToUtf16(impl.typeName)) {
                        impl.ref = static_cast<HREFTYPE>(i);
                        found = true;
                    }
                }
                if (!found) return false;
            }
            type.attr.cFuncs = static_cast<WORD>(type.functions.size());
            type.attr.cVars = static_cast<WORD>(type.constants.size());
            type.attr.cImplTypes = static_cast<WORD>(type.implemented.size());
            // The table ends one pointer after the last function's offset. With an IUnknown base,
            // two functions and 8-byte pointers, the last offset is (3 + 1) * 8 = 32 and the size
            // 40.
            type.attr.cbSizeVft = type.attr.typekind == TKIND_INTERFACE
                                      ? static_cast<WORD>(type.functions.empty() ? 0 : type.functions.back().desc.oVft + sizeof(void*))
                                      : 0;
            for (Function& f : type.functions) {
                f.desc.cParams = static_cast<SHORT>(f.params.size());
                // Parameter pointers are taken only now because each added parameter may
                // reallocate the vector. Growing it after this point would leave the descriptor
                // pointing at freed memory.
                f.desc.lprgelemdescParam = f.params.empty() ? nullptr : f.params.data();
            }
            for (Constant& c : type.constants) c.desc.lpvarValue = &c.value;
        }
        return true;
    }

    std::unique_ptr<Library> m_lib;
    bool m_haveLibrary = false;
    // Table slots used by the base of the interface being read; set by TypeLine and used by
    // FunctionLine.
    size_t m_baseSlots = 0;
};

}  // namespace

// Returns the complete library or null, never a partly filled one. Exceptions, such as running out
// of memory while parsing, are turned into null too, so callers have one failure to check.
std::unique_ptr<Library> ParseLibrary(const std::string& text) {
    try {
        return Parser().Run(text);
    } catch (...) {
        return nullptr;
    }
}

// Compares without regard to case, but only for the letters A to Z; other characters must be
// identical. A null name matches nothing.
bool SameName(const std::u16string& a, const OLECHAR* b) {
    if (!b) return false;
    size_t i = 0;
    for (; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        // Stops at the terminator of b, so a shorter b is never read past its end.
        if (!y) return false;
        if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y - u'A' + u'a');
        if (x != y) return false;
    }
    // All of a has matched by now, so b must end here too: "Foo" equals "foo" but not "FooBar".
    return b[i] == 0;
}

}  // namespace hvn::tlb
