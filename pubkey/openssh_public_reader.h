// The OpenSSH public key line: "<type> " at the very start of the data (ssh-rsa, ssh-dss,
// ssh-ed25519, ecdsa-sha2-nistp256/384/521), then the Base64 public key blob, then an optional
// comment after blanks, up to the line end.
#pragma once

#include "keymodel/ssh_key.h"

class CSshBuffer;

// When the data does not begin with the prefix of an admitted type nothing is consumed;
// otherwise the prefix is consumed even if the rest then fails. On success `out` holds the new
// public key (with the line's comment); on failure it is left alone. An RSA or DSA blob that
// ends before all of the key's numbers is refused rather than completed with zeros; what
// follows them is ignored, as it always was. The other types are read whole, by the key model.
bool ReadOpenSshPublicKey(CSshBuffer& data, hvn::KeyTypeSet admits, hvn::SshKey& out);

// The first key of a file of such lines, as authorized_keys and known_hosts hold them: blank
// lines, "#" comment lines and marker lines ("@cert-authority", "@revoked") are passed over, and
// a certificate line gives the key it certifies; a key may follow one first field (authorized_keys options, quotes holding blanks; known_hosts
// host names, hashed or not), which then becomes the comment when the key has none. False when
// no line holds a key of an admitted type; out is then left alone.
bool ReadFirstOpenSshPublicKey(const uint8_t* data, uint32_t length, hvn::KeyTypeSet admits, hvn::SshKey& out);
