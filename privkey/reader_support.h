// Small pieces the own key file readers share.
#pragma once

#include "encoding/key_fields.h"
#include "encoding/openssl_owners.h"
#include "encoding/ssh_buffer.h"
#include "encoding/ssh_fields.h"
#include "keyfile/codec_support.h"

namespace hvn {

// Fills d mod (p - 1) and d mod (q - 1) of a key whose d, p and q are set.
inline bool CompleteRsaCrt(RsaNumbers& k) {
    return ComputeRsaCrtExponents(k.d.get(), k.p.get(), k.q.get(), k.dmp1.get(), k.dmq1.get());
}

}  // namespace hvn
