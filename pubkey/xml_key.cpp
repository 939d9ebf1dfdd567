#include "component/keys.h"

HRESULT CKeys::ToXmlString(SSHKeyTypes, VARIANT_BOOL, BSTR*) { return E_NOTIMPL; }

HRESULT CKeys::FromXmlString(BSTR) { return E_NOTIMPL; }

