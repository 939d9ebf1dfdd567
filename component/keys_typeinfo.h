// The type information of IKeys and IKeys2, loaded through the registry on first use and kept
// for the life of the module.
#pragma once

#include "platform/com_api.h"

// *info receives a new reference. TYPE_E_LIBNOTREGISTERED while the library is not registered
// (nothing is cached then, so a later registration is seen).
HRESULT GetKeysTypeInfo(ITypeInfo** info);   // IKeys, type library 1.0
HRESULT GetKeys2TypeInfo(ITypeInfo** info);  // IKeys2, type library 2
// Drops the cached type information (module unload).
void ReleaseKeysTypeInfo();
