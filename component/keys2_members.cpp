// The IKeys2 members of DISPID 20 to 26: slots of every key type, comments, the private key
// formats by name and ssh-keygen's fingerprints.
#include "component/keys.h"

HRESULT CKeys::get_HasKey(SSHKeyTypes, VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CKeys::LoadKey(BSTR, VARIANT, SSHKeyTypes*) { return E_NOTIMPL; }
HRESULT CKeys::get_Comment(SSHKeyTypes, BSTR*) { return E_NOTIMPL; }
HRESULT CKeys::put_Comment(SSHKeyTypes, BSTR) { return E_NOTIMPL; }
HRESULT CKeys::SaveAs(SSHKeyTypes, BSTR, BSTR, VARIANT) { return E_NOTIMPL; }
HRESULT CKeys::get_PrivateKeyText(SSHKeyTypes, BSTR, VARIANT, BSTR*) { return E_NOTIMPL; }
HRESULT CKeys::get_Fingerprint(SSHKeyTypes, VARIANT, BSTR*) { return E_NOTIMPL; }
HRESULT CKeys::get_KeyTypeName(SSHKeyTypes, BSTR*) { return E_NOTIMPL; }
