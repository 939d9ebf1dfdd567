#include "component/keys.h"

HRESULT CKeys::PublicKeyLoad(BSTR) { return E_NOTIMPL; }

