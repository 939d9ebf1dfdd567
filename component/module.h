// Process-wide state of the module: the lock count and the crypto set-up.
#pragma once

#include "platform/types.h"

void ModuleLock();
void ModuleUnlock();
LONG ModuleLockCount();

// Registers the library's ciphers and digests and installs the component's random method;
// every construction of a Keys object runs it.
void SetupCryptoForObject();

// Keeps the module mapped until the process ends. The random method installed in the crypto
// library points into the module, and the library keeps calling it after the host unloads us.
void PinModule();

// True when the library's random method in force is the component's.
bool ComponentRandomMethodInForce();

// The module's own path, as the loader knows it (empty when linked statically).
const char* ModulePath();
