// The component's own private key file readers. Each takes its own copy of the key data and
// the password (8-bit text, "" when none), checks its format's signature first and fails
// silently when it is absent, so the next reader can be tried. On success out holds the key;
// on failure out is left alone and whatever the reader built is released.
#pragma once

#include "encoding/openssl_owners.h"
#include "encoding/ssh_buffer.h"
#include "keymodel/ssh_key.h"

// SSH1 private key files ("SSH PRIVATE KEY FILE FORMAT 1.1"): RSA keys only.
bool ReadSsh1PrivateKey(CSshBuffer& data, const char* password, hvn::SshKey& out);
// VanDyke and SSH2 encrypted ("---- BEGIN SSH2 ENCRYPTED PRIVATE KEY ----") files: RSA or DSA.
bool ReadVanDykePrivateKey(CSshBuffer& data, const char* password, hvn::SshKey& out);
bool ReadSsh2EncryptedPrivateKey(CSshBuffer& data, const char* password, hvn::SshKey& out);
// PuTTY key files of versions 1 and 2: RSA and DSA always, other types when admitted.
bool ReadPuttyPrivateKey(CSshBuffer& data, const char* password, hvn::KeyTypeSet admits, hvn::SshKey& out);

// Readers of the newer formats can also recognise a key of a type the object does not admit
// (or the component does not hold), from its public part alone and without the passphrase;
// Load reports that as an unknown key format.
enum class ReaderOutcome { NotRead, Read, OtherKeyType };
// PuTTY key files of version 3.
ReaderOutcome ReadPuttyV3PrivateKey(CSshBuffer& data, const char* password, hvn::KeyTypeSet admits, hvn::SshKey& out);
// OpenSSH's own private key files ("-----BEGIN OPENSSH PRIVATE KEY-----").
ReaderOutcome ReadOpenSshPrivateKey(CSshBuffer& data, const char* password, hvn::KeyTypeSet admits, hvn::SshKey& out);
