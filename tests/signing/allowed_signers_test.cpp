// allowed_signers decisions, each judged by ssh-keygen -Y verify on the same file, identity
// and signature.
#include "tests/signing/signing_fixture.h"

#include "signing/allowed_signers.h"
#include "signing/certificate.h"

namespace signtest {
namespace {

using namespace hvn::sig;
using hvntest::TempDir;
using hvntest::WriteFile;

// One constant feeds the in-process signer, VerifyMessage and the msg file that ssh-keygen reads.
// The final newline is part of the signed data, so the file must be written without any change to
// it.
const std::string kMessage = "signed by someone\n";

// The signature re-framed with a certificate as its signer: the signed data does not cover the
// signer, so it still verifies.
std::string WithCertificateSigner(const std::string& armored, const Bytes& cert) {
    // The fields go back in SSHSIG order: magic, version, signer, namespace, reserved, hash name,
    // signature. Only the signer differs from what was parsed. The namespace and hash name are
    // under the signature, so they must be copied exactly.
    Bytes blob;
    Sshsig sig;
    EXPECT_TRUE(DecodeArmor(armored, blob));
    EXPECT_EQ(ParseSshsig(blob, sig), SshsigStatus::Valid);
    WireWriter w;
    // The magic is six bare bytes with no length in front, unlike the string fields below.
    w.PutRaw(ViewOf("SSHSIG"));
    w.PutU32(1);
    w.PutString(cert);
    w.PutString(std::string_view(sig.ns));
    // The reserved field is empty but must still be written, or a reader would take the hash name
    // for it.
    w.PutString(ByteView());
    w.PutString(std::string_view(sig.hashAlgName));
    w.PutString(sig.signature);
    return EncodeArmor(w.Data());
}

// The table gives no expected answers: ssh-keygen's exit status is the expectation. A new row
// needs only the entries, the identity to look up and which of the two signatures to use.
TEST(AllowedSigners, DecisionsAgreeWithSshKeygen) {
    REQUIRE_TOOL("ssh-keygen");
    TempDir dir;
    EVP_PKEY* signer = TestKey(KeyAlg::Ed25519);
    EVP_PKEY* ca = TestKey(KeyAlg::EcdsaP256);
    const std::string key = PublicLineOf(signer, "");
    const std::string other = PublicLineOf(TestKey(KeyAlg::Rsa), "");
    const std::string caLine = PublicLineOf(ca, "");

    std::string plain;
    ASSERT_TRUE(SignMessage(signer, "file", HashAlg::Sha512, ViewOf(kMessage), plain));
    CertRequest request;
    request.keyId = "cert signer";
    // The certificate rows depend on these two names. With "bob cert-authority" and identity bob,
    // the entry matches but the certificate does not name bob. With "alice cert-authority" and
    // bob, the entry itself does not match.
    request.principals = {"alice", "carol@example.com"};
    Bytes certBlob;
    ASSERT_TRUE(BuildCertificate(ca, PublicOf(signer), request, certBlob));
    const std::string certified = WithCertificateSigner(plain, certBlob);

    // Rows mostly come in pairs that differ in one thing. For "a?ice,!alice", the identity abice
    // matches only the first pattern, while alice matches both and so meets the negation.
    const struct Case {
        std::string entries;
        std::string identity;
        bool byCertificate;
    } cases[] = {
        {"alice " + key, "alice", false},
        {"alice " + key, "bob", false},
        {"alice " + other, "alice", false},
        {"*@example.com " + key, "a@example.com", false},
        {"*@example.com " + key, "a@example.org", false},
        {"a?ice,!alice " + key, "alice", false},
        {"a?ice,!alice " + key, "abice", false},
        {"ALICE " + key, "alice", false},
        {"alice namespaces=\"git,fi*\" " + key, "alice", false},
        {"alice namespaces=\"git\" " + key, "alice", false},
        {"alice valid-after=\"20200101\",valid-before=\"20990101Z\" " + key, "alice", false},
        {"alice valid-before=\"20200101\" " + key, "alice", false},
        {"alice valid-after=\"209901011200\" " + key, "alice", false},
        {"alice cert-authority " + key, "alice", false},
        {"# comment\n\nbroken line\nalice " + key, "alice", false},
        {"alice cert-authority " + caLine, "alice", true},
        {"*@example.com cert-authority " + caLine, "carol@example.com", true},
        {"alice cert-authority " + caLine, "bob", true},
        {"bob cert-authority " + caLine, "bob", true},
        {"alice " + caLine, "alice", true},
        {"alice " + key, "alice", true},
        {"alice cert-authority,namespaces=\"git\" " + caLine, "alice", true},
    };
    const std::string msg = dir.File("msg"), sigFile = dir.File("msg.sig"), allowed = dir.File("allowed");
    WriteFile(msg, kMessage);
    for (const auto& c : cases) {
        // Key lines are long, so the trace keeps just the first 60 characters, enough to show the
        // principals and the start of the options.
        SCOPED_TRACE(c.entries.substr(0, 60) + " / " + c.identity + (c.byCertificate ? " / certificate" : ""));
        const std::string& armored = c.byCertificate ? certified : plain;
        WriteFile(sigFile, armored);
        // The file gets a final newline, but ParseAllowedSigners below is given the entries
        // without it, so a last line with no line end has to parse too.
        WriteFile(allowed, c.entries + "\n");
        const auto keygen = Sh("ssh-keygen -Y verify -f " + allowed + " -I " + Quote(c.identity) + " -n file -s " +
                               sigFile + " < " + msg);

        Sshsig sig;
        // This settles the signature and the namespace "file", and fills sig. FindAllowedSigner
        // then decides on entry, identity and time from sig, and is reached only when the
        // signature is good.
        const bool good = VerifyMessage(armored, "file", ViewOf(kMessage), nullptr, &sig) == SshsigStatus::Valid;
        std::vector<size_t> bad;
        const auto signers = ParseAllowedSigners(c.entries, &bad);
        const bool ours = good && FindAllowedSigner(signers, c.identity, sig, std::time(nullptr)) != nullptr;
        EXPECT_EQ(ours, keygen.status == 0) << keygen.output;
    }
}

TEST(AllowedSigners, BadLinesAreSkippedAndNamed) {
    const std::string key = PublicLineOf(TestKey(KeyAlg::Ed25519), "");
    std::vector<size_t> bad;
    const auto signers = ParseAllowedSigners("alice " + key + "\n" + "bob unknown-option " + key + "\n" +
                                                 "carol namespaces=\"unterminated " + key + "\n" + "dave ssh-ed25519\n" +
                                                 "erin valid-after=\"+1d\" " + key + "\n" + "  # note\n" +
                                                 "frank,\"g h\" " + key + " trailing comment\n",
                                             &bad);
    ASSERT_EQ(signers.size(), 2u);
    EXPECT_EQ(signers[0].principals, "alice");
    // The principals are kept as written, quotes included, while the space inside the quotes does
    // not end the field.
    EXPECT_EQ(signers[1].principals, "frank,\"g h\"");
    EXPECT_EQ(signers[1].line, 7u);
    EXPECT_EQ(bad, (std::vector<size_t>{2, 3, 4, 5}));
}

}  // namespace
}  // namespace signtest
