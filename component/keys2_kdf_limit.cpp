// The IKeys2 member of DISPID 32: the key derivation work one load may spend.
#include "component/keys.h"

HRESULT CKeys::get_KdfWorkLimit(LONG*) { return E_NOTIMPL; }
HRESULT CKeys::put_KdfWorkLimit(LONG) { return E_NOTIMPL; }
