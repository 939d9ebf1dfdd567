// The picture ssh-keygen -lv draws of a fingerprint: a bishop's walk over a 17 x 9 board, each
// digest byte giving four diagonal steps, squares marked by how often they were visited.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hvntool {

// title: "[RSA 2048]"-style text for the top border; digestName: "SHA256", "MD5", "SHA1" for the
// bottom one. Eleven lines, each ended by a line end.
std::string Randomart(const std::string& title, const std::string& digestName, const std::vector<uint8_t>& digest);

}  // namespace hvntool
