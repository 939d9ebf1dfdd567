// The component's own private key file readers. Each takes its own copy of the key data and
// the password (8-bit text, "" when none), checks its format's signature first and fails
// silently when it is absent, so the next reader can be tried. On failure nothing is handed
// back and whatever the reader built is released.
#pragma once

#include "encoding/openssl_owners.h"
#include "encoding/ssh_buffer.h"

// SSH1 private key files ("SSH PRIVATE KEY FILE FORMAT 1.1"): an RSA key or null.
hvn::RsaPtr ReadSsh1PrivateKey(CSshBuffer& data, const char* password);

// The other three hand back exactly one of the two keys on success.
bool ReadPuttyPrivateKey(CSshBuffer& data, const char* password, hvn::RsaPtr& outRsa, hvn::DsaPtr& outDsa);
bool ReadVanDykePrivateKey(CSshBuffer& data, const char* password, hvn::RsaPtr& outRsa, hvn::DsaPtr& outDsa);
bool ReadSsh2EncryptedPrivateKey(CSshBuffer& data, const char* password, hvn::RsaPtr& outRsa, hvn::DsaPtr& outDsa);

// Readers of the newer formats can also recognise a key of a type the slots do not hold, from
// its public part alone; Load reports that as an unknown key format.
enum class ReaderOutcome { NotRead, Read, OtherKeyType };
// PuTTY key files of version 3 (versions 1 and 2 are ReadPuttyPrivateKey's).
ReaderOutcome ReadPuttyV3PrivateKey(CSshBuffer& data, const char* password, hvn::RsaPtr& outRsa, hvn::DsaPtr& outDsa);
// OpenSSH's own private key files ("-----BEGIN OPENSSH PRIVATE KEY-----").
ReaderOutcome ReadOpenSshPrivateKey(CSshBuffer& data, const char* password, hvn::RsaPtr& outRsa, hvn::DsaPtr& outDsa);
