// The registrar's script, read into steps; each platform's registrar applies them to its
// registry. The format is described in platform/registrar.h.
#pragma once

#include <string>
#include <vector>

#include "platform/registrar.h"

namespace hvn::registrar {

enum class Op { Key, Replace, Keep, Value };

struct Step {
    Op op;
    std::string path;
    std::string name;  // value name (Value only)
    bool hasData = false;
    std::string data;
};

// False for a malformed script or an unknown replacement.
bool ParseScript(const char* script, const RegistrarReplacement* replacements, UINT count, std::vector<Step>& steps);

}  // namespace hvn::registrar
