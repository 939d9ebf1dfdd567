// The registry content of the Keys class, as the module's registration script (REGISTRY 101).
#pragma once

#include "platform/com_api.h"

extern const char kKeysRegistrationScript[];

// Runs the script for the module at modulePath (UTF-8), registering or removing.
HRESULT RunKeysRegistrationScript(const char* modulePath, bool doRegister);
