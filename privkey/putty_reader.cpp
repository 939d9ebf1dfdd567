#include "privkey/readers.h"

// Recognises nothing yet.
bool ReadPuttyPrivateKey(CSshBuffer&, const char*, hvn::RsaPtr&, hvn::DsaPtr&) { return false; }
