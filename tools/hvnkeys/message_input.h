// Reading the message of a signature in pieces, so any size takes constant memory.
#pragma once

#include "signing/sshsig.h"

#include <string>

namespace hvntool {

// The digest of the file at path ("-": standard input) by hash algorithm alg; throws ToolError
// naming path when it cannot be read.
hvn::sig::Bytes DigestOfFile(const std::string& path, hvn::sig::HashAlg alg);

}  // namespace hvntool
