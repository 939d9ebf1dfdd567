// The IKeys2 member of DISPID 32: the key derivation work one load may spend.
#include "component/keys.h"
#include "privkey/load.h"

// Keys keeps the default budget and its 30006; Keys2 reports a file over the budget with 30014.
LoadLimits CKeys::ObjectLoadLimits() const {
    LoadLimits limits;
    limits.reportOverLimit = Class() == KeysClass::Keys2;
    return limits;
}

HRESULT CKeys::get_KdfWorkLimit(LONG*) { return E_NOTIMPL; }
HRESULT CKeys::put_KdfWorkLimit(LONG) { return E_NOTIMPL; }
