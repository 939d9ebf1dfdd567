// Process-wide state of the module: the lock count and the crypto set-up.
#pragma once

#include <string>

#include "platform/com_api.h"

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
// The module's full path in UTF-8, as the registry records it, whatever path it was loaded by;
// empty when it cannot be had.
std::string ModuleFullPath();
// The directory part of a full path.
std::string ModuleDirectory(const std::string& path);
// A path as the type library calls take it (path bytes on Linux, UTF-8 on Windows).
OleString ModuleFileNameText(const std::string& path);
