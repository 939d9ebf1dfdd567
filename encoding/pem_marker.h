// A cheap look for PEM text before handing data to OpenSSL's PEM readers, whose set-up alone
// (OpenSSL 3.0 builds its decoder chain on every call) costs more than the rest of a key load.
#pragma once

#include <openssl/bio.h>

// True when the source holds "-----BEGIN " somewhere: without it no PEM reader can succeed.
// Reads the source through and seeks it back to the start; a source that is not at its start
// or cannot seek is taken as possibly PEM and left unread.
bool MayHoldPem(BIO* source);
