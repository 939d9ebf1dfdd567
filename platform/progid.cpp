/*
 * Fixed failure answers for class lookup and creation; given output pointers are nulled, though
 * CLSIDFromProgID leaves its CLSID unwritten.
 */
#include "platform/com.h"

// No registry yet: nothing is registered.
HRESULT ProgIDFromCLSID(REFCLSID, LPOLESTR* lplpszProgID) {
    if (lplpszProgID) *lplpszProgID = nullptr;
    return REGDB_E_CLASSNOTREG;
}

HRESULT CLSIDFromProgID(LPCOLESTR, CLSID*) { return CO_E_CLASSSTRING; }

HRESULT CoCreateInstance(REFCLSID, IUnknown*, DWORD, REFIID, void** ppv) {
    if (ppv) *ppv = nullptr;
    return REGDB_E_CLASSNOTREG;
}
