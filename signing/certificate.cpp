/*
 * Encodes, signs, parses, checks and prints SSH certificates. BuildCertificate and
 * ParseCertificateBlob must agree on one field order, with the signature last and covering
 * everything before it. Parsing proves only the structure and records how many bytes were signed;
 * CheckCertificate then verifies the signature over those bytes, so it needs a parsed certificate.
 * The parsers fill a local object and move it out at the end, leaving the caller's untouched on
 * failure.
 */
#include "signing/certificate.h"

#include "signing/cert_options.h"
#include "signing/validity.h"

#include <openssl/rand.h>

namespace hvn::sig {
namespace {

constexpr size_t kNonceLength = 32;

bool HasControl(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

bool ReadOptions(ByteView packed, std::vector<CertOption>& out) {
    WireReader in(packed);
    std::vector<CertOption> options;
    while (!in.Empty()) {
        std::string_view name;
        ByteView data;
        if (!in.GetText(name) || !in.GetString(data)) return false;
        // The data is copied as it stands, with any inner string wrapper still on it;
        // DescribeCertOption takes that off.
        options.push_back({std::string(name), Bytes(data.begin(), data.end())});
    }
    out = std::move(options);
    return true;
}

// A value is a string within a string: "ls" becomes 6 inner bytes, a 4-byte length and the text,
// and the outer length is then 6. A flag has an outer length of 0.
Bytes PackOptions(const std::map<std::string, CertRequest::Value>& options) {
    WireWriter w;  // std::map keeps names in the byte order the format asks for
    for (const auto& [name, value] : options) {
        w.PutString(std::string_view(name));
        if (value.hasValue) {
            WireWriter inner;
            inner.PutString(std::string_view(value.text));
            w.PutString(inner.Data());
        } else {
            w.PutString(ByteView());
        }
    }
    return w.Take();
}

}  // namespace

// A new request starts with the user defaults, so options like "no-pty" have something to remove.
CertRequest::CertRequest() {
    for (const char* name : kDefaultUserExtensions) extensions[name] = {};
}

// This also drops extensions the caller has added, so it has to come before any extension options
// are applied.
void MakeHostRequest(CertRequest& request) {
    request.kind = kHostCert;
    request.extensions.clear();
}

bool ValidKeyId(std::string_view id) { return !HasControl(id); }

bool ParsePrincipals(std::string_view list, std::vector<std::string>& out) {
    std::vector<std::string> principals;
    // An empty list is valid and gives no principals, but an empty item is not: "a,,b" and "a,"
    // are both refused.
    if (!list.empty()) {
        size_t start = 0;
        while (true) {
            const size_t comma = list.find(',', start);
            const std::string_view one = list.substr(start, comma == std::string_view::npos ? list.npos : comma - start);
            if (one.empty() || HasControl(one)) return false;
            principals.emplace_back(one);
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
    }
    out = std::move(principals);
    return true;
}

bool ParseCertificateBlob(ByteView blob, Certificate& out) {
    WireReader in(blob);
    std::string_view certType, keyId;
    ByteView nonce, fields, principals, critical, extensions, reserved, caBlob, signature;
    Certificate cert;
    // The reads run in wire order and stop at the first failure. The type must be found before the
    // key fields are read, since it decides their layout and is dereferenced there.
    if (!in.GetText(certType) || !(cert.type = FindCertType(certType)) || !in.GetString(nonce) ||
        !ReadKeyFields(*cert.type, in, fields) || !ParseKeyFields(*cert.type, fields, cert.key) ||
        !in.GetU64(cert.serial) || !in.GetU32(cert.kind) || !in.GetText(keyId) || !in.GetString(principals) ||
        !in.GetU64(cert.validAfter) || !in.GetU64(cert.validBefore) || !in.GetString(critical) ||
        !in.GetString(extensions) || !in.GetString(reserved) || !in.GetString(caBlob))
        return false;
    // This has to be taken between the CA key and the signature: at this point all that has been
    // read is what the CA signed.
    cert.signedLength = blob.size() - in.Remaining();
    // Bytes after the signature are refused, as no signature would cover them.
    if (!in.GetString(signature) || !in.Empty()) return false;
    if (cert.kind != kUserCert && cert.kind != kHostCert) return false;
    WireReader names(principals);
    while (!names.Empty()) {
        std::string_view name;
        if (!names.GetText(name)) return false;
        cert.principals.emplace_back(name);
    }
    if (!ReadOptions(critical, cert.criticalOptions) || !ReadOptions(extensions, cert.extensions) ||
        !ParsePublicBlob(caBlob, cert.ca))
        return false;
    // The fields read so far are views into the caller's blob, so they are copied for the
    // certificate to outlive it. The whole blob is kept too, because the signature is checked over
    // its exact bytes.
    cert.nonce.assign(nonce.begin(), nonce.end());
    cert.keyId = std::string(keyId);
    cert.signature.assign(signature.begin(), signature.end());
    cert.blob.assign(blob.begin(), blob.end());
    out = std::move(cert);
    return true;
}

bool IsCertificateLine(std::string_view line) {
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) return false;
    line = line.substr(start);
    // Only the first word is looked at, so a true result does not mean that the rest of the line
    // parses.
    return FindCertType(line.substr(0, line.find_first_of(" \t\r\n"))) != nullptr;
}

bool ParseCertificateLine(std::string_view line, Certificate& out, std::string* comment) {
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    size_t i = 0;
    // Both helpers advance the shared i, so the order of the calls below sets which word is the
    // type and which the Base64.
    auto skip = [&] { while (i < line.size() && isSpace(line[i])) ++i; };
    auto word = [&] {
        skip();
        const size_t start = i;
        while (i < line.size() && !isSpace(line[i])) ++i;
        return line.substr(start, i - start);
    };
    const std::string_view type = word();
    const std::string_view base64 = word();
    skip();
    std::string_view rest = line.substr(i);
    while (!rest.empty() && isSpace(rest.back())) rest.remove_suffix(1);
    Bytes blob;
    Certificate cert;
    // The type in front of the Base64 is not signed, so it must equal the one inside the blob.
    // That test comes last because cert.type is set only once the blob has parsed.
    if (base64.empty() || !DecodeBase64(base64, blob) || !ParseCertificateBlob(blob, cert) ||
        type != cert.type->certName)
        return false;
    out = std::move(cert);
    if (comment) *comment = std::string(rest);
    return true;
}

bool BuildCertificate(EVP_PKEY* ca, const PublicKey& subject, const CertRequest& request, Bytes& out_blob) {
    Bytes caBlob;
    // The end of the period is exclusive, so equal times would make a certificate that is never
    // valid.
    if (!subject.type || !EncodePublicBlob(ca, caBlob) || !ValidKeyId(request.keyId) ||
        request.validAfter >= request.validBefore || (request.kind != kUserCert && request.kind != kHostCert))
        return false;
    for (const auto& p : request.principals)
        if (p.empty() || HasControl(p)) return false;

    // Fresh random bytes go into each certificate, so the same request made twice gives different
    // signed data.
    uint8_t nonce[kNonceLength];
    if (RAND_bytes(nonce, sizeof nonce) != 1) return FailOpenSsl();
    // The plain blob starts with the plain type name. It is read off here so that Rest() begins at
    // the key's fields, and the certificate's type name is written in its place.
    WireReader subjectBlob(subject.blob);
    std::string_view subjectType;
    if (!subjectBlob.GetText(subjectType)) return false;

    WireWriter w;
    w.PutString(std::string_view(subject.type->certName));
    w.PutString(ByteView(nonce, sizeof nonce));
    w.PutRaw(subjectBlob.Rest());  // the key's fields, as in its plain blob
    w.PutU64(request.serial);
    w.PutU32(request.kind);
    w.PutString(std::string_view(request.keyId));
    WireWriter names;
    for (const auto& p : request.principals) names.PutString(std::string_view(p));
    w.PutString(names.Data());
    w.PutU64(request.validAfter);
    w.PutU64(request.validBefore);
    w.PutString(PackOptions(request.criticalOptions));
    w.PutString(PackOptions(request.extensions));
    // It is empty but still has to be written, as the parser expects a string here.
    w.PutString(ByteView());  // reserved
    w.PutString(caBlob);
    Bytes signature;
    // The signature covers everything written so far, so no field may be added between here and
    // the final PutString.
    if (!SignData(ca, w.Data(), signature)) return false;
    w.PutString(signature);
    out_blob = w.Take();
    return true;
}

std::string CertificateLine(const Certificate& cert, std::string_view comment) {
    std::string line = std::string(cert.type->certName) + " " + Base64Text(cert.blob);
    if (!comment.empty()) line += " " + std::string(comment);
    return line;
}

// The signature is checked against the CA key inside the certificate, so without expectedCa a
// valid result says nothing about who that CA is. Kind, period and principals are not looked at;
// FindAllowedSigner tests those itself.
VerifyResult CheckCertificate(const Certificate& cert, const PublicKey* expectedCa) {
    // Old CAs signed with ssh-rsa (SHA-1); such a signature is still a valid one.
    const VerifyResult r = VerifyData(cert.ca.pkey.get(), cert.signature,
                                      ByteView(cert.blob).first(cert.signedLength), true);
    // The CA is compared only after a valid signature, so other failures keep their own result.
    if (r == VerifyResult::Valid && expectedCa && expectedCa->blob != cert.ca.blob) return VerifyResult::Invalid;
    return r;
}

// The certificate must have been parsed, as its type and the CA's type are dereferenced without a
// test.
std::string DescribeCertificate(const Certificate& cert) {
    const std::string indent = "        ";
    const std::string inner = indent + indent;
    std::string text;
    text += indent + "Type: " + cert.type->certName + (cert.kind == kHostCert ? " host" : " user") + " certificate\n";
    text += indent + "Public key: " + cert.type->shortName + "-CERT " + Sha256Fingerprint(cert.key.blob) + "\n";
    text += indent + "Signing CA: " + cert.ca.type->shortName + " " + Sha256Fingerprint(cert.ca.blob) + " (using " +
            SignatureAlgorithm(cert.signature) + ")\n";
    text += indent + "Key ID: \"" + cert.keyId + "\"\n";
    text += indent + "Serial: " + std::to_string(cert.serial) + "\n";
    text += indent + "Valid: " + DescribeValidity(cert.validAfter, cert.validBefore) + "\n";
    if (cert.principals.empty()) {
        text += indent + "Principals: (none)\n";
    } else {
        text += indent + "Principals: \n";
        for (const auto& p : cert.principals) text += inner + p + "\n";
    }
    // The critical flag goes on to DescribeCertOption, since the same name can be known in one
    // list and unknown in the other.
    auto options = [&](const char* title, const std::vector<CertOption>& list, bool critical) {
        if (list.empty()) {
            text += indent + title + ": (none)\n";
            return;
        }
        text += indent + title + ": \n";
        for (const auto& o : list) text += inner + DescribeCertOption(o, critical) + "\n";
    };
    options("Critical Options", cert.criticalOptions, true);
    options("Extensions", cert.extensions, false);
    return text;
}

}  // namespace hvn::sig
