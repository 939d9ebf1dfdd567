// The comment a key file carries (PuTTY key files in the clear, OpenSSH key files in their
// private section), kept when the key is written in another format that has room for one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tools/hvnkeys/secret.h"

namespace hvntool {

// True when a file starting with head may carry such a comment.
bool MayCarryComment(std::string_view head);

// The file's comment, or nullopt when it has none the tool can read without its passphrase (an
// encrypted OpenSSH key file keeps it inside: the component's Load gives it).
std::optional<std::string> CommentOfKeyFile(std::string_view content);

}  // namespace hvntool
