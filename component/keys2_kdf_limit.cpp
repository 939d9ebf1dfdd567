// The IKeys2 member of DISPID 32: the key derivation work one load may spend, in rounds of
// ssh-keygen's bcrypt (keyfile/kdf_budget.h). Class Keys keeps the default.
#include "component/keys.h"
#include "privkey/load.h"

// Keys keeps the default budget and its 30006; Keys2 reports a file over the budget with 30014.
LoadLimits CKeys::ObjectLoadLimits() const {
    return LoadLimits{m_kdfLimitRounds, Class() == KeysClass::Keys2};
}

HRESULT CKeys::get_KdfWorkLimit(LONG* pVal) {
    return GuardedMember([&]() -> HRESULT {
        if (!pVal) return E_POINTER;
        *pVal = static_cast<LONG>(m_kdfLimitRounds);
        return S_OK;
    });
}

HRESULT CKeys::put_KdfWorkLimit(LONG newVal) {
    return GuardedMember([&]() -> HRESULT {
        // 0 allows no derivation at all: only files without a passphrase load.
        if (newVal < 0) return E_INVALIDARG;
        m_kdfLimitRounds = static_cast<uint32_t>(newVal);
        return S_OK;
    });
}
