// The standard registrar: runs a registration script against HKEY_CLASSES_ROOT, in either
// direction, as one atomic change of the registry.
//
// Script lines (blank lines and lines starting with '#' are ignored):
//   key     PATH [= "data"]      written (default value set when given); on removal its default
//                                value goes if it is still the script's, then the key if empty
//   replace PATH [= "data"]      deleted with its subtree, then written; removed with its subtree
//   keep    PATH                 created when missing; never removed
//   value   PATH NAME = "data"   a named value of PATH (the key is created); removed if unchanged
// PATH is relative to HKEY_CLASSES_ROOT, parts separated by backslashes. Inside data "\"" and
// "\\" escape. %NAME% is replaced in paths and data after the line is read, so a replacement
// cannot change the script's structure; "%%" is a literal percent sign.
#pragma once

#include "platform/com_api.h"

struct RegistrarReplacement {
    const char* name;   // without the percent signs, e.g. "MODULE"
    const char* value;  // bytes, written as they are (a module path need not be UTF-8)
};

extern "C" {
// E_INVALIDARG for a malformed script or an unknown replacement (nothing is written then);
// a registry failure as HRESULT_FROM_WIN32.
HVN_PLATFORM_API HRESULT RegistrarRunScript(const char* script, const RegistrarReplacement* replacements,
                                            UINT count, BOOL doRegister);
}
