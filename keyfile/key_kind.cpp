/*
 * Sorts key type names by exact, case-sensitive comparison, with a suffix rule that covers
 * certificates.
 */
#include "keyfile/key_kind.h"

namespace hvn {

SshKeyKind KindOfKeyType(std::string_view type) {
    static constexpr std::string_view kOtherTypes[] = {
        "ssh-ed25519", "ssh-ed448", "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384", "ecdsa-sha2-nistp521",
        "sk-ssh-ed25519@openssh.com", "sk-ecdsa-sha2-nistp256@openssh.com", "ssh-xmss@openssh.com",
    };
    static constexpr std::string_view kCertSuffix = "-cert-v01@openssh.com";
    if (type == "ssh-rsa") return SshKeyKind::Rsa;
    if (type == "ssh-dss") return SshKeyKind::Dsa;
    for (std::string_view other : kOtherTypes)
        if (type == other) return SshKeyKind::Other;
    if (type.size() > kCertSuffix.size() && type.ends_with(kCertSuffix)) return SshKeyKind::Other;
    return SshKeyKind::Unknown;
}

}  // namespace hvn
