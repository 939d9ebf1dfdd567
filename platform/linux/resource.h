// Module resources. A module keeps each resource in an ELF section named
// "hvnres.<type>.<id>", so the platform can read it from the file without loading the module
// and without any exported symbol.
#pragma once

#include "platform/linux/types.h"

// Marks a constant as the resource (type, id) of its module, e.g.
//   HVN_RESOURCE("REGISTRY", 101) const char kScript[] = "...";
#define HVN_RESOURCE(type, id) __attribute__((section("hvnres." type "." #id), used))

extern "C" {
// The bytes of a resource of the module file at path, in memory from CoTaskMemAlloc.
// E_INVALIDARG for bad arguments, TYPE_E_CANTLOADLIBRARY when the file is not a readable
// module, HRESULT_FROM_WIN32(ERROR_RESOURCE_TYPE_NOT_FOUND) when the resource is missing.
HVN_PLATFORM_API HRESULT PlatformLoadModuleResource(const char* modulePath, const char* type, UINT id, BYTE** data,
                                                    UINT* size);
}
