#include "component/linux/version_info.h"

#include "platform/linux/resource.h"

// Language US English (0409) with the Unicode code page (04B0). The empty OLESelfRegister
// entry marks the module as self-registering.
HVN_RESOURCE("VERSION", 1) const char kKeysVersionInfo[] =
    "FileVersion=1.4.3.25\n"
    "ProductVersion=1.4.3.25\n"
    "Translation=0409 04B0\n"
    "StringFileInfo=040904B0\n"
    "CompanyName=Halvenor\n"
    "FileDescription=hvnKeys Component\n"
    "FileVersionString=1, 4, 3, 25\n"
    "InternalName=hvnKeys Component\n"
    "LegalCopyright=Copyright (C) Halvenor\n"
    "OriginalFilename=hvnKeys.DLL\n"
    "ProductName=hvnKeys Component\n"
    "ProductVersionString=1, 4, 3, 25\n"
    "OLESelfRegister=\n";
