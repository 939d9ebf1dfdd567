#include "privkey/readers.h"

// Recognises nothing yet.
bool ReadVanDykePrivateKey(CSshBuffer&, const char*, hvn::RsaPtr&, hvn::DsaPtr&) { return false; }
