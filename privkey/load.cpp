#include "component/keys.h"

HRESULT CKeys::Load(BSTR, VARIANT) { return E_NOTIMPL; }

