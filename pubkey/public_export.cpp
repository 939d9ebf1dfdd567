#include "component/keys.h"

HRESULT CKeys::get_PublicKey(SSHKeyTypes, BSTR*) { return E_NOTIMPL; }

HRESULT CKeys::get_PublicKeyData(SSHKeyTypes, SAFEARRAY**) { return E_NOTIMPL; }

HRESULT CKeys::get_PublicKeyOpenSSH(SSHKeyTypes, BSTR*) { return E_NOTIMPL; }

HRESULT CKeys::get_PublicKeySSH(SSHKeyTypes, BSTR*) { return E_NOTIMPL; }

HRESULT CKeys::get_PublicKeyRSA1(BSTR*) { return E_NOTIMPL; }

HRESULT CKeys::PublicKeySave(SSHKeyTypes, BSTR) { return E_NOTIMPL; }

HRESULT CKeys::WritePublicBlob(SSHKeyTypes, CSshBuffer&) { return E_NOTIMPL; }

