// OpenSSH certificates ("ssh-ed25519-cert-v01@openssh.com" and kin): building and signing,
// reading, checking the CA signature, and the text ssh-keygen -L prints.
#pragma once

#include "signing/public_key.h"
#include "signing/signature.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace hvn::sig {

constexpr uint32_t kUserCert = 1;
constexpr uint32_t kHostCert = 2;

struct CertOption {
    std::string name;
    Bytes data;  // the option's data field as carried (a wrapped string, or empty)
};

struct Certificate {
    const KeyTypeInfo* type = nullptr;  // of the embedded key
    Bytes nonce;
    PublicKey key;                      // the certified key
    uint64_t serial = 0;
    uint32_t kind = 0;                  // kUserCert or kHostCert
    std::string keyId;
    std::vector<std::string> principals;
    uint64_t validAfter = 0;
    uint64_t validBefore = 0;
    std::vector<CertOption> criticalOptions;
    std::vector<CertOption> extensions;
    PublicKey ca;                       // the signature key
    Bytes signature;                    // the CA's signature blob
    Bytes blob;                         // the whole certificate
    size_t signedLength = 0;            // bytes of blob the signature covers
};

// Reads a whole certificate blob. out set only on success; the signature is not checked.
bool ParseCertificateBlob(ByteView blob, Certificate& out);
// "TYPE-cert-v01@openssh.com BASE64 [COMMENT]". out and comment set only on success.
bool ParseCertificateLine(std::string_view line, Certificate& out, std::string* comment = nullptr);
// Whether a line's first word is a certificate type this code reads.
bool IsCertificateLine(std::string_view line);

// What a new certificate says besides its key and CA.
struct CertRequest {
    uint32_t kind = kUserCert;
    std::string keyId;
    std::vector<std::string> principals;
    uint64_t validAfter = 0;
    uint64_t validBefore = UINT64_MAX;
    uint64_t serial = 0;
    // Option name to its value; an option without a value (verify-required, the permit-*
    // extensions) maps to nullopt-like empty with hasValue false.
    struct Value {
        bool hasValue = false;
        std::string text;
        bool operator==(const Value&) const = default;
    };
    std::map<std::string, Value> criticalOptions;
    std::map<std::string, Value> extensions;

    CertRequest();  // a user certificate with ssh-keygen's default extensions
};

// Principals from a comma list: each non-empty and free of control characters. An empty list
// stays empty (valid for any principal). False otherwise.
bool ParsePrincipals(std::string_view list, std::vector<std::string>& out);
// An identity (key ID) that is free of control characters.
bool ValidKeyId(std::string_view id);
// Applies one ssh-keygen -O option ("clear", "force-command=CMD", "source-address=LIST",
// "verify-required", "no-pty", "permit-pty", ..., "critical:NAME[=V]", "extension:NAME[=V]").
// False for an unknown option or a bad value; the request is then unchanged.
bool ApplyCertOption(std::string_view option, CertRequest& request);
// Makes a request a host certificate: no extensions.
void MakeHostRequest(CertRequest& request);

// Signs a certificate of subject by the CA's private key (RSA CAs as rsa-sha2-512). False
// when the CA cannot sign or the request is out of range.
bool BuildCertificate(EVP_PKEY* ca, const PublicKey& subject, const CertRequest& request, Bytes& out_blob);
std::string CertificateLine(const Certificate& cert, std::string_view comment = {});

// Checks the CA signature (and, when expectedCa is given, that it is that CA).
VerifyResult CheckCertificate(const Certificate& cert, const PublicKey* expectedCa = nullptr);

// The lines ssh-keygen -L prints after its "FILE:" line, each indented by 8 spaces.
std::string DescribeCertificate(const Certificate& cert);

}  // namespace hvn::sig
