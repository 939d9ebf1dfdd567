/*
 * Applies options written as text to a certificate request, and renders the options of a parsed
 * certificate as text. A request keeps critical options and extensions in two maps, which
 * ApplyCertOption edits in place, so the order of calls matters: "clear" drops the extensions set
 * so far, and a later "permit-pty" adds its own again. Rendering works on the encoded data
 * instead, and marks what it does not recognise as unknown.
 */
#include "signing/cert_options.h"

#include "keyfile/codec_support.h"

#include <openssl/crypto.h>
#include <openssl/x509v3.h>

#include <cctype>
#include <cstring>

namespace hvn::sig {
namespace {

bool SameName(std::string_view a, const char* b) {
    return a.size() == std::strlen(b) && OPENSSL_strncasecmp(a.data(), b, a.size()) == 0;
}

bool ValidAddress(std::string_view entry) {
    const size_t slash = entry.find('/');
    const std::string address(entry.substr(0, slash));
    // OpenSSL reads IPv4 and IPv6 addresses alike (4 or 16 bytes), on every system.
    std::unique_ptr<ASN1_OCTET_STRING, OpenSslDeleter<ASN1_OCTET_STRING_free>> raw(a2i_IPADDRESS(address.c_str()));
    if (!raw) return FailOpenSsl();
    const int maxBits = ASN1_STRING_length(raw.get()) * 8;
    if (slash == std::string_view::npos) return true;
    const std::string_view bits = entry.substr(slash + 1);
    // Three digits at most keep n at 999 or below, so the sum can't overflow.
    if (bits.empty() || bits.size() > 3) return false;
    int n = 0;
    for (char c : bits) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        n = n * 10 + (c - '0');
    }
    return n <= maxBits;
}

// The data must be exactly one string with nothing after it. The result is a view into data and
// must not outlive it.
bool Unwrap(const Bytes& data, std::string_view& out) {
    WireReader in(data);
    return in.GetText(out) && in.Empty();
}

// When permit is true the option adds the extension; otherwise it removes it.
struct FlagOption {
    const char* option;  // as ssh-keygen -O names it
    const char* extension;
    bool permit;
};

// Options match in any letter case, but the extension is stored in the spelling given here, such
// as the capital X11.
const FlagOption kFlags[] = {
    {"no-x11-forwarding", "permit-X11-forwarding", false},
    {"no-agent-forwarding", "permit-agent-forwarding", false},
    {"no-port-forwarding", "permit-port-forwarding", false},
    {"no-pty", "permit-pty", false},
    {"no-user-rc", "permit-user-rc", false},
    {"permit-x11-forwarding", "permit-X11-forwarding", true},
    {"permit-agent-forwarding", "permit-agent-forwarding", true},
    {"permit-port-forwarding", "permit-port-forwarding", true},
    {"permit-pty", "permit-pty", true},
    {"permit-user-rc", "permit-user-rc", true},
};

bool ValidOptionName(std::string_view name) {
    if (name.empty()) return false;
    // Unsigned bytes make values from 0x80 up compare as large, so they are refused along with
    // spaces and control characters.
    for (unsigned char c : name)
        if (c <= 0x20 || c >= 0x7f) return false;
    return true;
}

}  // namespace

bool ValidAddressList(std::string_view list) {
    if (list.empty()) return false;
    size_t start = 0;
    while (true) {
        const size_t comma = list.find(',', start);
        if (!ValidAddress(list.substr(start, comma == std::string_view::npos ? list.npos : comma - start)))
            return false;
        if (comma == std::string_view::npos) return true;
        start = comma + 1;
    }
}

bool ApplyCertOption(std::string_view option, CertRequest& request) {
    // This covers the value as well as the name, so a forced command can't contain a line break or
    // a tab.
    for (unsigned char c : option)
        if (c < 0x20 || c == 0x7f) return false;
    const size_t eq = option.find('=');
    const std::string_view name = option.substr(0, eq);
    const bool hasValue = eq != std::string_view::npos;
    const std::string value(hasValue ? option.substr(eq + 1) : std::string_view());

    // The whole option is compared, not just the name, so "clear=x" is not taken for "clear".
    // Critical options are left as they are.
    if (SameName(option, "clear")) {
        request.extensions.clear();
        return true;
    }
    for (const auto& f : kFlags) {
        if (!SameName(option, f.option)) continue;
        if (f.permit)
            request.extensions[f.extension] = {};
        else
            request.extensions.erase(f.extension);
        return true;
    }
    if (SameName(option, "no-touch-required")) {
        request.extensions["no-touch-required"] = {};
        return true;
    }
    if (SameName(option, "verify-required")) {
        request.criticalOptions["verify-required"] = {};
        return true;
    }
    if (hasValue && SameName(name, "force-command")) {
        if (value.empty()) return false;
        // The true marks a value, which PackOptions wraps in a string of its own; the {} used for
        // flags becomes empty data.
        request.criticalOptions["force-command"] = {true, value};
        return true;
    }
    if (hasValue && SameName(name, "source-address")) {
        if (!ValidAddressList(value)) return false;
        request.criticalOptions["source-address"] = {true, value};
        return true;
    }
    // The lengths 9 and 10 are those of the prefixes, and a longer name means something follows
    // the colon.
    const bool critical = name.size() > 9 && SameName(name.substr(0, 9), "critical:");
    const bool extension = name.size() > 10 && SameName(name.substr(0, 10), "extension:");
    if (critical || extension) {
        // "critical:foo=bar" gives the name "foo" with the value "bar". "critical:foo" is a flag
        // without data, while "critical:foo=" has a value that is an empty string, and the two are
        // encoded differently.
        const std::string own(name.substr(critical ? 9 : 10));
        if (!ValidOptionName(own)) return false;
        (critical ? request.criticalOptions : request.extensions)[own] = {hasValue, value};
        return true;
    }
    return false;
}

std::string DescribeCertOption(const CertOption& option, bool critical) {
    const std::string& name = option.name;
    std::string_view text;
    // Data that does not unwrap falls through to the cases below instead of failing.
    if (critical && (name == "force-command" || name == "source-address") && Unwrap(option.data, text))
        return name + " " + std::string(text);
    if (option.data.empty()) {
        // A flag is known only in its own list: "permit-pty" among the critical options is printed
        // as unknown.
        bool known = critical ? name == "verify-required" : name == "no-touch-required";
        for (const char* ext : kDefaultUserExtensions) known = known || (!critical && name == ext);
        return known ? name : name + " UNKNOWN FLAG OPTION";
    }
    return name + " UNKNOWN OPTION: " + HexText(option.data) + " (len " + std::to_string(option.data.size()) + ")";
}

}  // namespace hvn::sig
