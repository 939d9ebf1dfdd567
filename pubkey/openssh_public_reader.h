// The OpenSSH public key line: "ssh-rsa " or "ssh-dss " at the very start of the data, then the
// Base64 public key blob; whatever follows the first space or TAB after it is ignored.
#pragma once

#include "encoding/openssl_owners.h"

class CSshBuffer;

// ReadOpenSshPublicKey, one variant per key type. When the data does not begin with the
// variant's eight-byte prefix nothing is consumed; otherwise the prefix is consumed even if the
// rest then fails. On success `out` holds the new public key; on failure it is left alone.
// A blob that ends before all of the key's numbers is refused rather than completed with zeros.
bool ReadOpenSshPublicKey(CSshBuffer& data, hvn::RsaPtr& out);
bool ReadOpenSshPublicKey(CSshBuffer& data, hvn::DsaPtr& out);
