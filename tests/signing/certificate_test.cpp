// OpenSSH certificates against ssh-keygen: ours printed by ssh-keygen -L exactly as we print
// them, ssh-keygen -s certificates read, printed and checked by ours, and tampering caught.
#include "tests/signing/signing_fixture.h"

#include "signing/certificate.h"
#include "signing/validity.h"

#include <ctime>

namespace signtest {
namespace {

using namespace hvn::sig;
using hvntest::ReadFile;
using hvntest::TempDir;
using hvntest::WriteFile;

// A failing ssh-keygen is recorded without stopping the test, and its output is still returned.
// The listing starts with the file name and a colon, which callers put before their own text when
// comparing.
std::string KeygenListing(const std::string& file) {
    const auto r = Sh("ssh-keygen -L -f " + file);
    EXPECT_EQ(r.status, 0) << r.output;
    return r.output;
}

// One certificate request in text form. The strings go through the same parsers a caller would
// use, so a row tests those parsers along with the encoding.
struct OurCase {
    const char* what;
    KeyAlg ca;
    KeyAlg subject;
    bool host;
    // Applied in order, and the order matters: "clear" followed by "permit-pty" leaves only that
    // permission, while the reverse would clear it again.
    std::vector<std::string> options;
    std::string principals;
    const char* after;
    const char* before;
};

TEST(Certificate, OursListedBySshKeygenAsWeListThem) {
    REQUIRE_TOOL("ssh-keygen");
    TempDir dir;
    // Read once, so "-1d" and "+52w" in a row are measured from the same instant.
    const std::time_t now = std::time(nullptr);
    const OurCase cases[] = {
        {"rsa CA, user", KeyAlg::Rsa, KeyAlg::Ed25519, false, {}, "alice,bob", "-1d", "+52w"},
        {"ed25519 CA, host", KeyAlg::Ed25519, KeyAlg::Rsa, true, {}, "host.example,10.0.0.1", "always", "forever"},
        {"p256 CA, options", KeyAlg::EcdsaP256, KeyAlg::EcdsaP384,  false,
         {"force-command=/bin/echo hi", "source-address=10.0.0.0/8,::1/128", "verify-required", "no-pty",
          "extension:foo@example.com=bar", "critical:zed@example.com"},
         "alice", "20250101", "forever"},
        {"p384 CA, cleared", KeyAlg::EcdsaP384, KeyAlg::EcdsaP521, false, {"clear", "permit-pty"}, "", "always",
         "21060101Z"},
        {"p521 CA, no principals", KeyAlg::EcdsaP521, KeyAlg::EcdsaP256, false, {}, "", "20200101120000", "20300101"},
        {"dsa CA", KeyAlg::Dsa, KeyAlg::Dsa, false, {}, "carol", "always", "+1h"},
    };
    uint64_t serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CertRequest request;
        // This comes before the row's ID, serial, principals, times and options are set, so those
        // are applied on top of the host settings.
        if (c.host) MakeHostRequest(request);
        request.keyId = std::string("id of ") + c.what;
        // Serials are 0, 0x123456789, twice that and so on. From the second row they exceed 32
        // bits, so a serial cut to 32 bits would show in the listing.
        request.serial = serial++ * 0x123456789ULL;
        ASSERT_TRUE(ParsePrincipals(c.principals, request.principals));
        // The flag tells which end of the interval is parsed: true for the start, where "always"
        // is used, and false for the end, where "forever" is.
        ASSERT_TRUE(ParseValidityTime(c.after, true, now, request.validAfter));
        ASSERT_TRUE(ParseValidityTime(c.before, false, now, request.validBefore));
        for (const auto& o : c.options) ASSERT_TRUE(ApplyCertOption(o, request)) << o;
        Bytes blob;
        ASSERT_TRUE(BuildCertificate(TestKey(c.ca), PublicOf(TestKey(c.subject)), request, blob));
        Certificate cert;
        // The blob is read back, and both the line and the description come from the parsed
        // certificate, not from the request. An encoding mistake therefore shows against
        // ssh-keygen even if our own parser accepts it.
        ASSERT_TRUE(ParseCertificateBlob(blob, cert));
        EXPECT_EQ(CheckCertificate(cert), VerifyResult::Valid);
        const std::string file = dir.File("key-cert.pub");
        WriteFile(file, CertificateLine(cert, "comment") + "\n");
        EXPECT_EQ(KeygenListing(file), file + ":\n" + DescribeCertificate(cert));
    }
}

TEST(Certificate, SshKeygenCertificatesReadAndChecked) {
    REQUIRE_TOOL("ssh-keygen");
    TempDir dir;
    struct Case {
        const char* caType;
        const char* subjectType;
        // Pasted into a shell command as it stands, so values with spaces carry their own single
        // quotes.
        const char* args;
    } cases[] = {
        {"rsa", "ed25519", "-I 'user id' -n alice,bob -V -1d:+5d -z 42"},
        {"ed25519", "rsa", "-I hostid -h -n host.example -V always:forever"},
        {"ecdsa -b 384", "ecdsa -b 256",
         "-I opts -n a -O force-command='/bin/ls -l' -O source-address=10.0.0.0/8 -O verify-required -O no-pty "
         "-O extension:x@y=z -V 20260101:20270101123456"},
        {"rsa", "ecdsa -b 521", "-I sha256 -t rsa-sha2-256 -n u"},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // The index gives each row its own key files, so ssh-keygen never meets an existing key
        // and stops to ask about overwriting it.
        const std::string ca = dir.File("ca" + std::to_string(i)), key = dir.File("key" + std::to_string(i));
        ++i;
        ASSERT_EQ(Sh(std::string("ssh-keygen -q -N '' -t ") + c.caType + " -f " + ca).status, 0);
        ASSERT_EQ(Sh(std::string("ssh-keygen -q -N '' -t ") + c.subjectType + " -f " + key).status, 0);
        const auto sign = Sh("ssh-keygen -q -s " + ca + " " + c.args + " " + key + ".pub");
        ASSERT_EQ(sign.status, 0) << sign.output;
        // For key.pub, ssh-keygen -s writes the certificate to key-cert.pub beside it.
        const std::string line = ReadFile(key + "-cert.pub");
        Certificate cert;
        std::string comment;
        ASSERT_TRUE(ParseCertificateLine(line, cert, &comment));
        // Parsing and printing must give back the same line byte for byte, comment included. Only
        // the newline is added here.
        EXPECT_EQ(CertificateLine(cert, comment) + "\n", line);
        EXPECT_EQ(KeygenListing(key + "-cert.pub"), key + "-cert.pub:\n" + DescribeCertificate(cert));

        PublicKey caKey, subject, other;
        ASSERT_TRUE(ParsePublicLine(ReadFile(ca + ".pub"), caKey));
        ASSERT_TRUE(ParsePublicLine(ReadFile(key + ".pub"), subject));
        EXPECT_EQ(cert.key.blob, subject.blob);
        EXPECT_EQ(CheckCertificate(cert), VerifyResult::Valid);
        // Passing a key also asks who signed: the same certificate is valid for its CA's key and
        // invalid for the subject's own key.
        EXPECT_EQ(CheckCertificate(cert, &caKey), VerifyResult::Valid);
        EXPECT_EQ(CheckCertificate(cert, &subject), VerifyResult::Invalid);  // not the CA

        // Any byte changed in what the CA signed leaves no valid certificate.
        for (size_t at : {size_t{40}, cert.signedLength / 2, cert.signedLength - 1}) {
            Bytes bad = cert.blob;
            // Flipping one bit always gives a different byte, whatever the value was.
            bad[at] ^= 0x20;
            Certificate tampered;
            // Damage to a length or a name may already stop the parser, which is as good an
            // outcome. Only a blob that still parses has to fail the check.
            if (ParseCertificateBlob(bad, tampered)) {
                EXPECT_NE(CheckCertificate(tampered), VerifyResult::Valid) << at;
            }
        }
    }
}

TEST(Certificate, DamagedCertificatesAreRefused) {
    CertRequest request;
    request.keyId = "x";
    Bytes blob;
    ASSERT_TRUE(BuildCertificate(TestKey(KeyAlg::Ed25519), PublicOf(TestKey(KeyAlg::Rsa)), request, blob));
    Certificate cert;
    // The undamaged blob must parse first, so that the refusals below can be put down to the
    // damage.
    ASSERT_TRUE(ParseCertificateBlob(blob, cert));
    const std::string line = CertificateLine(cert);
    Bytes trailing = blob;
    // The parser must account for the whole blob: one extra byte after a complete certificate is
    // refused, just like one byte too few.
    trailing.push_back(0);
    const struct {
        const char* what;
        Bytes blob;
    } cases[] = {
        {"truncated", Bytes(blob.begin(), blob.end() - 1)},
        {"trailing byte", trailing},
        {"plain key", PublicOf(TestKey(KeyAlg::Rsa)).blob},
        {"empty", {}},
    };
    for (const auto& c : cases) {
        Certificate out;
        EXPECT_FALSE(ParseCertificateBlob(c.blob, out)) << c.what;
    }
    Certificate out;
    // The name in front is changed to the Ed25519 type while the base64 still holds an RSA
    // certificate, so the line's name and the type inside the blob must agree.
    EXPECT_FALSE(ParseCertificateLine("ssh-ed25519-cert-v01@openssh.com" + line.substr(line.find(' ')), out));
    EXPECT_FALSE(ParseCertificateLine(PublicLineOf(TestKey(KeyAlg::Rsa)), out));
    EXPECT_TRUE(IsCertificateLine("  " + line));
    EXPECT_FALSE(IsCertificateLine(PublicLineOf(TestKey(KeyAlg::Rsa))));
}

TEST(Certificate, BadRequestsAreRefused) {
    // The starting value shows that a refused list leaves the caller's vector untouched, not
    // cleared or half filled.
    std::vector<std::string> principals{"kept"};
    for (const char* bad : {"a,,b", ",a", "a,", "tab\there", "new\nline", "del\x7f"}) {
        EXPECT_FALSE(ParsePrincipals(bad, principals)) << bad;
        EXPECT_EQ(principals, std::vector<std::string>{"kept"});
    }
    // An empty text is a valid list of no principals and replaces the old content, whereas an
    // empty name between or beside commas is an error.
    ASSERT_TRUE(ParsePrincipals("", principals));
    EXPECT_TRUE(principals.empty());

    CertRequest request;
    // A copy of the extensions a new request starts with, to show that a refused option changes
    // neither list.
    const auto before = request.extensions;
    // These cover an unknown name, a prefix longer than IPv4's 32 bits, a host name in place of an
    // address, missing values or names, a space in a name, and a trailing newline.
    for (const char* bad : {"no-such-option", "source-address=10.0.0.0/33", "source-address=example.com",
                            "source-address=", "force-command=", "critical:", "extension:bad name", "permit-pty\n"})
        EXPECT_FALSE(ApplyCertOption(bad, request)) << bad;
    EXPECT_TRUE(request.criticalOptions.empty());
    EXPECT_EQ(request.extensions, before);

    // A request the CA must not sign: control characters in the ID, an empty interval, a
    // CA that is only a public key.
    Bytes blob;
    const PublicKey subject = PublicOf(TestKey(KeyAlg::Ed25519));
    request.keyId = "line\nbreak";
    EXPECT_FALSE(BuildCertificate(TestKey(KeyAlg::Ed25519), subject, request, blob));
    // Each step makes the previous field good again before breaking the next, so every refusal has
    // a single cause.
    request.keyId = "ok";
    request.validAfter = request.validBefore = 100;
    EXPECT_FALSE(BuildCertificate(TestKey(KeyAlg::Ed25519), subject, request, blob));
    // The interval is now 0 to 100 and acceptable, leaving the CA key without its private half as
    // the only reason to refuse.
    request.validAfter = 0;
    EXPECT_FALSE(BuildCertificate(subject.pkey.get(), subject, request, blob));
    // The same blob was passed to all three calls, so none of them left partial output.
    EXPECT_TRUE(blob.empty());
}

}  // namespace
}  // namespace signtest
