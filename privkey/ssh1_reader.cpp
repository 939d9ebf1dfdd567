#include "privkey/readers.h"

// Recognises nothing yet.
hvn::RsaPtr ReadSsh1PrivateKey(CSshBuffer&, const char*) { return nullptr; }
