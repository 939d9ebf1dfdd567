// The in-memory form of a type library, built from its text resource, and the invoker that
// std_dispatch provides over it. Internal to the platform.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/typeinfo.h"

namespace hvn::tlb {

struct Function {
    FUNCDESC desc{};
    std::vector<ELEMDESC> params;
    std::u16string name;
    std::vector<std::u16string> paramNames;  // empty for an unnamed parameter
    std::u16string help;
    DWORD helpContext = 0;
};

struct Constant {
    VARDESC desc{};
    VARIANT value{};
    std::u16string name;
    std::u16string help;
    DWORD helpContext = 0;
};

struct Implemented {
    std::string typeName;
    HREFTYPE ref = 0;
    INT flags = 0;
};

struct Type {
    TYPEATTR attr{};
    // An interface based on an interface of an imported library: its name there. The library's
    // loader finds it, lays this interface's functions after it and makes it implemented[0].
    std::string importedBase;
    std::u16string name;
    std::u16string help;
    DWORD helpContext = 0;
    std::vector<Function> functions;
    std::vector<Constant> constants;
    std::vector<Implemented> implemented;
};

// A library this one refers to; found by identifier and major version when it is loaded.
struct Import {
    std::string name;
    GUID guid{};
    WORD major = 0, minor = 0;
    LCID lcid = 0;
};

// References to types of imported libraries carry this bit; the rest indexes Library::external.
constexpr HREFTYPE kImportedRef = 0x80000000u;

struct Library {
    TLIBATTR attr{};
    std::u16string name;
    std::u16string help;
    std::u16string helpFile;
    DWORD helpContext = 0;
    std::vector<Type> types;
    std::deque<TYPEDESC> typeDescs;  // owns the pointed-to parts of TYPEDESC chains
    std::vector<Import> imports;
    std::vector<ITypeInfo*> external;  // one reference each, taken by the loader
};

// Parses the text form; null when it is malformed.
std::unique_ptr<Library> ParseLibrary(const std::string& text);

bool SameName(const std::u16string& a, const OLECHAR* b);

// The call of one member through the function table of instance (std_dispatch.cpp).
HRESULT InvokeMember(const Library& lib, const Type& type, void* instance, MEMBERID memid, WORD flags,
                     DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr);

}  // namespace hvn::tlb
