// What the tool can see in a key file the component would not load: the second line of a
// failed import, under the component's own message and code.
#pragma once

#include <string>
#include <string_view>

namespace hvntool {

// A short sentence ("it is encrypted and no passphrase was given ..."), or "" when the tool
// sees nothing to add.
std::string WhatTheToolSees(std::string_view content, bool passphraseGiven);

}  // namespace hvntool
