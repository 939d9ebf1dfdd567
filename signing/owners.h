// RAII owners for the OpenSSL objects only the signing code uses.
#pragma once

#include "encoding/openssl_owners.h"

#include <openssl/dsa.h>
#include <openssl/ec.h>
#include <openssl/param_build.h>

namespace hvn::sig {

using ParamBldPtr = std::unique_ptr<OSSL_PARAM_BLD, OpenSslDeleter<OSSL_PARAM_BLD_free>>;
using ParamsPtr = std::unique_ptr<OSSL_PARAM, OpenSslDeleter<OSSL_PARAM_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, OpenSslDeleter<EVP_PKEY_CTX_free>>;
using DsaSigPtr = std::unique_ptr<DSA_SIG, OpenSslDeleter<DSA_SIG_free>>;
using EcdsaSigPtr = std::unique_ptr<ECDSA_SIG, OpenSslDeleter<ECDSA_SIG_free>>;
using EvpMdFetchedPtr = std::unique_ptr<EVP_MD, OpenSslDeleter<EVP_MD_free>>;

}  // namespace hvn::sig
