// Certificate critical options and extensions by name: the ones ssh-keygen -O knows, the
// defaults of user certificates, and how ssh-keygen -L prints each.
#pragma once

#include "signing/certificate.h"

namespace hvn::sig {

inline constexpr const char* kDefaultUserExtensions[] = {
    "permit-X11-forwarding", "permit-agent-forwarding", "permit-port-forwarding", "permit-pty", "permit-user-rc",
};

// "10.0.0.0/8,::1": addresses with optional prefix lengths, as source-address takes them.
bool ValidAddressList(std::string_view list);

std::string DescribeCertOption(const CertOption& option, bool critical);

}  // namespace hvn::sig
