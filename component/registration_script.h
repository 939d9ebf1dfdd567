// The registry content of the classes, as the module's registration scripts: Keys (REGISTRY
// 101) and Keys2 (REGISTRY 102).
#pragma once

#include "platform/com_api.h"

extern const char kKeysRegistrationScript[];
extern const char kKeys2RegistrationScript[];

// Runs the script for the module at modulePath (UTF-8), registering or removing.
HRESULT RunKeysRegistrationScript(const char* modulePath, bool doRegister);
HRESULT RunKeys2RegistrationScript(const char* modulePath, bool doRegister);
