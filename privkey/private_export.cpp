#include "component/keys.h"

HRESULT CKeys::Save(SSHKeyTypes, BSTR, VARIANT) { return E_NOTIMPL; }

HRESULT CKeys::get_PrivateKey(SSHKeyTypes, BSTR*) { return E_NOTIMPL; }

HRESULT CKeys::put_PrivateKey(SSHKeyTypes, BSTR) { return E_NOTIMPL; }

HRESULT CKeys::get_PrivateKeyData(SSHKeyTypes, SAFEARRAY**) { return E_NOTIMPL; }

HRESULT CKeys::put_PrivateKeyData(SSHKeyTypes, SAFEARRAY**) { return E_NOTIMPL; }

HRESULT CKeys::WritePrivateKeyBlob(SSHKeyTypes, CSshBuffer&) { return E_NOTIMPL; }

HRESULT CKeys::ReadPrivateKeyBlob(SSHKeyTypes, CSshBuffer&) { return E_NOTIMPL; }

