// The 32-bit and 64-bit views of HKEY_CLASSES_ROOT. Class keys live in each view; ProgIDs,
// type libraries and (under Wine) interface keys are one copy both views see. A module that
// unregisters removes those shared keys only when the other view does not still serve the class.
#pragma once

#include "platform/com_api.h"

#include <string>

namespace hvn::win {

// Whether the other view's CLSID\{clsid}\InprocServer32 names a module other than modulePath.
bool OtherViewServes(const std::wstring& clsid, const std::wstring& modulePath);

// The registration of one type library for this module's system kind only, under the locale:
// TypeLib\{libid}\major.minor\lcid\win32|win64 (hex lcid), and the locale key once empty.
HRESULT RegisterTypeLibLocale(ITypeLib* lib, LCID lcid, const std::wstring& path);
void RemoveTypeLibLocale(REFGUID libid, WORD major, WORD minor, LCID lcid);

}  // namespace hvn::win
