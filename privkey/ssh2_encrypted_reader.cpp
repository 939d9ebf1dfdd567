#include "privkey/readers.h"

// Recognises nothing yet.
bool ReadSsh2EncryptedPrivateKey(CSshBuffer&, const char*, hvn::RsaPtr&, hvn::DsaPtr&) { return false; }
