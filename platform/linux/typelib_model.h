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
    std::u16string name;
    std::u16string help;
    DWORD helpContext = 0;
    std::vector<Function> functions;
    std::vector<Constant> constants;
    std::vector<Implemented> implemented;
};

struct Library {
    TLIBATTR attr{};
    std::u16string name;
    std::u16string help;
    std::u16string helpFile;
    DWORD helpContext = 0;
    std::vector<Type> types;
    std::deque<TYPEDESC> typeDescs;  // owns the pointed-to parts of TYPEDESC chains
};

// Parses the text form; null when it is malformed.
std::unique_ptr<Library> ParseLibrary(const std::string& text);

bool SameName(const std::u16string& a, const OLECHAR* b);

// The call of one member through the function table of instance (std_dispatch.cpp).
HRESULT InvokeMember(const Library& lib, const Type& type, void* instance, MEMBERID memid, WORD flags,
                     DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr);

}  // namespace hvn::tlb
