// The name ssh-keygen gives a new key: the user's login name and the machine's host name.
#pragma once

#include <string>

namespace hvntool {

// "user@host"; the numeric user id stands in for a user without a name.
std::string UserAtHost();

}  // namespace hvntool
