// JSON string literals, UTF-8 as RFC 8259 has it: well-formed UTF-8 is kept as it is, quotes,
// backslashes and control characters are escaped, and each byte that is not part of well-formed
// UTF-8 becomes U+FFFD, so the output is valid JSON whatever the bytes were.
//
// Ours rather than a library's: of the JSON libraries Debian ships, jansson refuses a string
// that is not UTF-8 (json_string returns null) and json-c copies its bytes through unchanged,
// which is not JSON; neither gives U+FFFD, which show --json promises for any comment bytes.
#pragma once

#include <string>
#include <string_view>

namespace hvntool {

std::string JsonString(std::string_view bytes);

// The length of the well-formed UTF-8 sequence at the start of bytes, or 0 (also for empty).
size_t Utf8SequenceLength(std::string_view bytes);

}  // namespace hvntool
