// hvnkeys show of an OpenSSH certificate file: the fields ssh-keygen -L prints, as text or JSON.
#pragma once

#include <string>

namespace hvntool {

// When the file's first line is a certificate, prints its report and returns true; false (and
// nothing printed) for any other file, which the key readers then take. Throws ToolError for a
// certificate line that cannot be read.
bool ShowCertificateFile(const std::string& operand, bool json);

}  // namespace hvntool
