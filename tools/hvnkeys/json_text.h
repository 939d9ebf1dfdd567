// JSON string literals for bytes in the component's code page: printable ASCII as is, every
// other character as a \u escape, so the output is valid JSON whatever the bytes were.
#pragma once

#include <string>
#include <string_view>

namespace hvntool {

std::string JsonString(std::string_view bytes);

}  // namespace hvntool
