/*
 * Turns allowed_signers text into entries and decides which entry, if any, lets an identity have
 * made a signature. Parsing goes from lines to words to options, and a line that fails at any
 * stage yields no entry. The lookup walks the entries in their given order and returns the first
 * that passes its tests, so an entry that fails one never hides a later one. The result points
 * into the caller's vector and is good only while that vector stays unchanged.
 */
#include "signing/allowed_signers.h"

#include "signing/certificate.h"
#include "signing/validity.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

namespace hvn::sig {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The next word; a double-quoted stretch may hold spaces (the quotes stay in the word).
bool NextWord(std::string_view& rest, std::string_view& out) {
    size_t i = 0;
    while (i < rest.size() && IsSpace(rest[i])) ++i;
    rest.remove_prefix(i);
    if (rest.empty()) return false;
    bool quoted = false;
    i = 0;
    for (; i < rest.size(); ++i) {
        if (rest[i] == '"') quoted = !quoted;
        else if (!quoted && IsSpace(rest[i])) break;
    }
    // An unclosed quote fails the word, as the end of the quoted stretch is unknown.
    if (quoted) return false;
    // The word is a view into the same text as rest, which ParseEntry relies on to step back to a
    // word it has already taken.
    out = rest.substr(0, i);
    rest.remove_prefix(i);
    return true;
}

std::string Unquote(std::string_view s) {
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
    return std::string(s);
}

bool MatchPattern(std::string_view s, std::string_view p) {
    // Iterative wildcard match: '*' any run, '?' one character.
    size_t si = 0, pi = 0, star = std::string_view::npos, mark = 0;
    // On a mismatch the last '*' takes one more character and matching resumes behind it. With
    // "abcbd" and "a*bd", the star first takes nothing and "b" matches, but "d" fails on "c"; mark
    // then moves from 1 to 2 to 3, where "bd" fits.
    while (si < s.size()) {
        if (pi < p.size() && (p[pi] == '?' || p[pi] == s[si])) {
            ++si, ++pi;
        } else if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            mark = si;
        } else if (star != std::string_view::npos) {
            pi = star + 1;
            si = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    // With the subject used up, only trailing stars may be left over, since each can match
    // nothing.
    return pi == p.size();
}

// Options "a,b=\"x,y\",c=d" into the entry. False for an unknown option or a bad value.
bool ApplyOptions(std::string_view options, AllowedSigner& entry) {
    while (!options.empty()) {
        size_t end = 0;
        bool quoted = false;
        for (; end < options.size(); ++end) {
            if (options[end] == '"') quoted = !quoted;
            else if (!quoted && options[end] == ',') break;
        }
        const std::string_view option = options.substr(0, end);
        // The last option has no comma after it, so end + 1 would pass the end of the text without
        // the min.
        options.remove_prefix(std::min(options.size(), end + 1));
        const size_t eq = option.find('=');
        const std::string_view name = option.substr(0, eq);
        const std::string value = eq == std::string_view::npos ? std::string() : Unquote(option.substr(eq + 1));
        // The lengths are compared first because name is a view with no zero byte at its end.
        auto is = [&](const char* n) { return name.size() == std::strlen(n) && OPENSSL_strncasecmp(name.data(), n, name.size()) == 0; };
        // Times with a leading sign are refused, so an entry's limits are fixed points that don't
        // depend on when the file is read. A repeated option overwrites the earlier value.
        uint64_t t;
        if (is("cert-authority") && eq == std::string_view::npos) {
            entry.certAuthority = true;
        } else if (is("namespaces") && eq != std::string_view::npos && !value.empty()) {
            entry.namespaces = value;
        } else if (is("valid-after") && ParseValidityTime(value, true, 0, t) && value[0] != '+' && value[0] != '-') {
            entry.validAfter = t;
        } else if (is("valid-before") && ParseValidityTime(value, false, 0, t) && value[0] != '+' && value[0] != '-') {
            entry.validBefore = t;
        } else {
            return false;
        }
    }
    return true;
}

bool ParseEntry(std::string_view line, AllowedSigner& out) {
    std::string_view principals, word;
    if (!NextWord(line, principals) || !NextWord(line, word)) return false;
    AllowedSigner entry;
    entry.principals = Unquote(principals);
    if (entry.principals.empty()) return false;
    // The options are optional, so the second word decides: a known key type means there are none,
    // and anything else must parse as options.
    if (!FindKeyType(word)) {
        if (!ApplyOptions(word, entry)) return false;
    } else {
        // ParsePublicLine needs the key type too, so the line is stretched back over the word just
        // taken. For "alice ssh-ed25519 AAAA me" it goes from " AAAA me" back to "ssh-ed25519 AAAA
        // me".
        line = std::string_view(word.data(), line.data() + line.size() - word.data());
    }
    std::string comment;
    if (!ParsePublicLine(line, entry.key, &comment)) return false;
    out = std::move(entry);
    return true;
}

}  // namespace


bool MatchPatternList(std::string_view subject, std::string_view patterns) {
    // A match is only remembered, as a later negated pattern can still refuse: "ab" against
    // "a*,!ab" sets matched, then returns false. A list of negated patterns alone matches nothing,
    // and neither does an empty list.
    bool matched = false;
    while (true) {
        const size_t comma = patterns.find(',');
        std::string_view p = patterns.substr(0, comma);
        const bool negated = !p.empty() && p[0] == '!';
        if (negated) p.remove_prefix(1);
        if (!p.empty() && MatchPattern(subject, p)) {
            if (negated) return false;
            matched = true;
        }
        if (comma == std::string_view::npos) return matched;
        patterns.remove_prefix(comma + 1);
    }
}

std::vector<AllowedSigner> ParseAllowedSigners(std::string_view text, std::vector<size_t>* out_badLines) {
    std::vector<AllowedSigner> entries;
    size_t number = 0;
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        // Blank lines and comments count too, so the numbers are those of the file, from 1.
        ++number;
        while (!line.empty() && IsSpace(line.front())) line.remove_prefix(1);
        while (!line.empty() && IsSpace(line.back())) line.remove_suffix(1);
        if (line.empty() || line[0] == '#') continue;
        AllowedSigner entry;
        if (!ParseEntry(line, entry)) {
            if (out_badLines) out_badLines->push_back(number);
            continue;
        }
        entry.line = number;
        entries.push_back(std::move(entry));
    }
    return entries;
}

const AllowedSigner* FindAllowedSigner(const std::vector<AllowedSigner>& signers, std::string_view identity,
                                       const Sshsig& sig, std::time_t now) {
    // A negative time would become a huge unsigned one and pass the valid-after test, so it is
    // taken as 0.
    const uint64_t at = now < 0 ? 0 : static_cast<uint64_t>(now);
    Certificate cert;
    if (sig.signerIsCertificate && !ParseCertificateBlob(sig.signerBlob, cert)) return nullptr;
    for (const auto& entry : signers) {
        if (!MatchPatternList(identity, entry.principals)) continue;
        if (entry.namespaces && !MatchPatternList(sig.ns, *entry.namespaces)) continue;
        // The entry's valid-before is inclusive, unlike the certificate's below: with both at 100,
        // time 100 passes here but fails there.
        if ((entry.validAfter && at < *entry.validAfter) || (entry.validBefore && at > *entry.validBefore)) continue;
        if (!sig.signerIsCertificate) {
            // A cert-authority entry vouches only for certificates, so its own key can't sign
            // directly.
            if (!entry.certAuthority && entry.key.blob == sig.signer.blob) return &entry;
            continue;
        }
        // The entry's key is passed as the expected CA, which ties the certificate to this entry
        // and not just to the CA it names itself.
        if (!entry.certAuthority || cert.kind != kUserCert || at < cert.validAfter || at >= cert.validBefore ||
            CheckCertificate(cert, &entry.key) != VerifyResult::Valid)
            continue;
        // Here the identity must equal a listed principal exactly, without wildcards. A
        // certificate that lists no principals therefore matches no one.
        if (std::find(cert.principals.begin(), cert.principals.end(), identity) != cert.principals.end()) return &entry;
    }
    return nullptr;
}

}  // namespace hvn::sig
