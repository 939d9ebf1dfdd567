#include "component/keys.h"

HRESULT CKeys::get_FingerPrint(SSHKeyTypes, VARIANT, BSTR*) { return E_NOTIMPL; }

HRESULT CKeys::get_FingerPrintData(SSHKeyTypes, VARIANT, VARIANT*) { return E_NOTIMPL; }

HRESULT CKeys::ComputeFingerprint(SSHKeyTypes, VARIANT, uint8_t*, LONG*) { return E_NOTIMPL; }

