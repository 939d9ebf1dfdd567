// The comment a key file carries in the clear (PuTTY key files), kept when the key is written
// in another format that has room for one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hvntool {

// True when a file starting with head may carry such a comment.
bool MayCarryComment(std::string_view head);

// The file's comment, or nullopt when it has none the tool can read without the passphrase.
std::optional<std::string> CommentOfKeyFile(std::string_view content);

}  // namespace hvntool
