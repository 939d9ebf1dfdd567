#include "component/keys.h"

HRESULT CKeys::get_BubbleBabble(SSHKeyTypes, BSTR*) { return E_NOTIMPL; }

