// ssh-keygen's allowed_signers files: "PRINCIPALS [OPTIONS] KEYTYPE BASE64", options
// cert-authority, namespaces="LIST", valid-after=TIME, valid-before=TIME; and whether an
// identity may have made a signature by them.
#pragma once

#include "signing/public_key.h"
#include "signing/sshsig.h"

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hvn::sig {

struct AllowedSigner {
    std::string principals;  // a pattern list
    bool certAuthority = false;
    std::optional<std::string> namespaces;  // a pattern list
    std::optional<uint64_t> validAfter;
    std::optional<uint64_t> validBefore;
    PublicKey key;
    size_t line = 0;
};

// The entries of the file. Lines that are no entry are skipped, as ssh-keygen skips them, and
// their numbers put in out_badLines.
std::vector<AllowedSigner> ParseAllowedSigners(std::string_view text, std::vector<size_t>* out_badLines = nullptr);

// ssh_config(5) pattern lists: "a*,?b,!c" (a negated match refuses, whatever else matches).
bool MatchPatternList(std::string_view subject, std::string_view patterns);

// The entry that lets identity have made sig (whose signature was checked already) for the
// namespace at time now, or null. A certificate signer needs a cert-authority entry for its CA,
// a valid user certificate naming identity and in its validity period.
const AllowedSigner* FindAllowedSigner(const std::vector<AllowedSigner>& signers, std::string_view identity,
                                       const Sshsig& sig, std::time_t now);

}  // namespace hvn::sig
