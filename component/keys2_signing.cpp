// The IKeys2 members of DISPID 27 to 31: SSH signatures and OpenSSH certificates.
#include "component/keys.h"

HRESULT CKeys::Sign(SSHKeyTypes, VARIANT, BSTR, VARIANT, BSTR*) { return E_NOTIMPL; }
HRESULT CKeys::Verify(BSTR, VARIANT, BSTR, VARIANT, VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CKeys::Certify(SSHKeyTypes, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, VARIANT, VARIANT, BSTR*) { return E_NOTIMPL; }
HRESULT CKeys::CertificateInfo(BSTR, BSTR*) { return E_NOTIMPL; }
HRESULT CKeys::CertificateCheck(BSTR, VARIANT, VARIANT_BOOL*) { return E_NOTIMPL; }
