// SSH signatures against ssh-keygen -Y, both ways, and the refusals of damaged ones.
#include "tests/signing/signing_fixture.h"

#include "signing/sshsig.h"

namespace signtest {
namespace {

using namespace hvn::sig;
using hvntest::ReadFile;
using hvntest::TempDir;
using hvntest::WriteFile;

const std::string kMessage = "a message\nwith two lines\n";

// Signs through the streaming path: the message is hashed in pieces, then the digest is signed.
// kMessage is 25 bytes, so the pieces are 7, 7, 7 and 4, which also covers a short last one. The
// result must match what a one-pass verifier computes.
std::string SignInPieces(EVP_PKEY* key, const std::string& ns, HashAlg alg, const std::string& message) {
    MessageHasher hasher(alg);
    for (size_t i = 0; i < message.size(); i += 7) EXPECT_TRUE(hasher.Update(ViewOf(std::string_view(message).substr(i, 7))));
    Bytes digest;
    EXPECT_TRUE(hasher.Final(digest));
    std::string armored;
    EXPECT_TRUE(SignDigest(key, ns, alg, digest, armored));
    return armored;
}

// Signs with our code and lets ssh-keygen judge, for each key type with both hashes. DSA is
// included because the key comes from OpenSSL and ssh-keygen is not asked to make one.
TEST(Sshsig, OursVerifyWithSshKeygen) {
    REQUIRE_TOOL("ssh-keygen");
    TempDir dir;
    WriteFile(dir.File("msg"), kMessage);
    for (const auto& c : kKeyCases) {
        for (HashAlg alg : {HashAlg::Sha512, HashAlg::Sha256}) {
            SCOPED_TRACE(std::string(c.label) + " " + HashAlgName(alg));
            EVP_PKEY* key = TestKey(c.alg);
            const std::string armored = SignInPieces(key, "file", alg, kMessage);
            WriteFile(dir.File("msg.sig"), armored);
            // An allowed signers line: the identity, the namespaces the key may sign for, then the
            // public key. The identity must equal the -I argument below, and the list must contain
            // the -n namespace.
            WriteFile(dir.File("allowed"), "signer@example.com namespaces=\"file,git\" " + PublicLineOf(key) + "\n");
            // check-novalidate tests the signature without asking who made it; the verify call
            // after it also requires the signer to be listed in the allowed file. A failure in the
            // second alone therefore points at the public line or the identity.
            const auto novalidate = Sh("ssh-keygen -Y check-novalidate -n file -s " + dir.File("msg.sig") + " < " +
                                       dir.File("msg"));
            EXPECT_EQ(novalidate.status, 0) << novalidate.output;
            const auto verify = Sh("ssh-keygen -Y verify -f " + dir.File("allowed") + " -I signer@example.com -n file -s " +
                                   dir.File("msg.sig") + " < " + dir.File("msg"));
            EXPECT_EQ(verify.status, 0) << verify.output;
            // ssh-keygen agrees that other data does not verify.
            WriteFile(dir.File("other"), kMessage + "x");
            EXPECT_NE(Sh("ssh-keygen -Y check-novalidate -n file -s " + dir.File("msg.sig") + " < " + dir.File("other")).status, 0);
            EXPECT_EQ(VerifyMessage(armored, "file", ViewOf(kMessage)), SshsigStatus::Valid);
        }
    }
}

// The other direction: ssh-keygen makes both key and signature, and our verifier has to accept
// them for the right message and reject them for a changed one.
TEST(Sshsig, SshKeygenSignaturesVerifyWithOurs) {
    REQUIRE_TOOL("ssh-keygen");
    TempDir dir;
    WriteFile(dir.File("msg"), kMessage);
    for (const auto& c : kKeyCases) {
        if (c.alg == KeyAlg::Dsa) continue;  // ssh-keygen no longer makes DSA keys by default
        for (const char* hash : {"sha512", "sha256"}) {
            SCOPED_TRACE(std::string(c.label) + " " + hash);
            const std::string key = dir.File(std::string("k_") + c.label);
            // The key is made on the first hash and reused for the second; ssh-keygen would stop
            // to ask before overwriting an existing file.
            if (!std::filesystem::exists(key)) {
                ASSERT_EQ(Sh(std::string("ssh-keygen -q -N '' -t ") + c.keygenType + " -f " + key).status, 0);
            }
            // The output name is the same on each pass, so the old signature goes first. What is
            // read below is then sure to come from this run.
            std::filesystem::remove(dir.File("msg.sig"));
            const auto sign = Sh("ssh-keygen -Y sign -q -f " + key + " -n git -O hashalg=" + hash + " " + dir.File("msg"));
            ASSERT_EQ(sign.status, 0) << sign.output;
            PublicKey pub;
            ASSERT_TRUE(ParsePublicLine(ReadFile(key + ".pub"), pub));
            const std::string armored = ReadFile(dir.File("msg.sig"));
            Sshsig sig;
            // Passes the expected signer, so the key inside the signature has to be this one, and
            // takes the parsed signature back to check which hash it names.
            EXPECT_EQ(VerifyMessage(armored, "git", ViewOf(kMessage), &pub, &sig), SshsigStatus::Valid);
            EXPECT_EQ(sig.hashAlgName, hash);
            // One added space is enough to change the digest, while the armor, namespace and
            // signer still fit, so the answer is Invalid and not a parse error.
            EXPECT_EQ(VerifyMessage(armored, "git", ViewOf(kMessage + " "), &pub), SshsigStatus::Invalid);
        }
    }
}

// Rebuilds a signature blob with one field replaced, to reach the checks behind the parser.
Bytes Reframe(const Sshsig& s, std::string_view hashName, ByteView signature) {
    WireWriter w;
    // The magic goes in raw, without the length prefix that PutString writes, and is followed by
    // the version number 1.
    w.PutRaw(ViewOf("SSHSIG"));
    w.PutU32(1);
    w.PutString(s.signerBlob);
    w.PutString(std::string_view(s.ns));
    // The reserved field, which is present in the format but empty.
    w.PutString(ByteView());
    w.PutString(hashName);
    w.PutString(signature);
    return w.Take();
}

// Starts from one good signature per key type, damages the binary form byte by byte, then runs a
// table of cases that each expect one exact status.
TEST(Sshsig, DamagedSignaturesAreRefused) {
    for (KeyAlg alg : {KeyAlg::Ed25519, KeyAlg::Rsa, KeyAlg::EcdsaP256}) {
        EVP_PKEY* key = TestKey(alg);
        std::string armored;
        ASSERT_TRUE(SignMessage(key, "file", HashAlg::Sha512, ViewOf(kMessage), armored));
        Bytes blob;
        Sshsig sig;
        ASSERT_TRUE(DecodeArmor(armored, blob));
        ASSERT_EQ(ParseSshsig(blob, sig), SshsigStatus::Valid);

        // Every single flipped bit of the binary signature is refused, whatever field it hits.
        for (size_t i = 0; i < blob.size(); ++i) {
            Bytes bad = blob;
            // Flips the lowest bit of one byte per pass. The expected status is left open because
            // a hit may break a length, a name, the key or the signature value, and these fail in
            // different ways.
            bad[i] ^= 0x01;
            const SshsigStatus s = VerifyMessage(EncodeArmor(bad), "file", ViewOf(kMessage));
            ASSERT_NE(s, SshsigStatus::Valid) << "byte " << i;
        }

        Bytes renamed = sig.signature;  // the signature blob's algorithm name, as another one
        WireWriter asSha1Rsa;
        asSha1Rsa.PutString(std::string_view("ssh-rsa"));
        // The signature field is itself a small blob: an algorithm name, then the raw signature.
        // Splitting it lets the same raw bytes be wrapped again under another name.
        WireReader inner(sig.signature);
        std::string_view oldName;
        ByteView raw;
        ASSERT_TRUE(inner.GetText(oldName) && inner.GetString(raw));
        asSha1Rsa.PutString(raw);
        WireWriter unknownAlg;
        unknownAlg.PutString(std::string_view("rsa-sha2-1024"));
        unknownAlg.PutString(raw);

        // A key of another type, so it is sure to differ from the signer.
        const PublicKey other = PublicOf(TestKey(alg == KeyAlg::Rsa ? KeyAlg::Ed25519 : KeyAlg::Rsa));
        // Drops the first line of the armor, the begin marker, and keeps the rest with its end
        // marker.
        const std::string body = armored.substr(armored.find('\n') + 1);
        // The table opens with the intact signature, so a refusal below it comes from the change
        // made. The name ssh-rsa belongs to RSA keys, so with an RSA key it counts as an
        // unsupported algorithm, while with another key type it contradicts the key and counts as
        // malformed. The name rsa-sha2-1024 is unknown for any key type and is unsupported
        // throughout.
        struct Case {
            const char* what;
            std::string text;
            std::string ns;
            std::string message;
            const PublicKey* expected;
            SshsigStatus status;
        } cases[] = {
            {"as made", armored, "file", kMessage, nullptr, SshsigStatus::Valid},
            {"other namespace", armored, "git", kMessage, nullptr, SshsigStatus::NamespaceMismatch},
            {"other data", armored, "file", kMessage.substr(1), nullptr, SshsigStatus::Invalid},
            {"empty data", armored, "file", "", nullptr, SshsigStatus::Invalid},
            {"another signer expected", armored, "file", kMessage, &other, SshsigStatus::Invalid},
            {"no end line", armored.substr(0, armored.rfind("-----END")), "file", kMessage, nullptr, SshsigStatus::Malformed},
            {"cut in the middle", armored.substr(0, armored.size() / 2) + "\n-----END SSH SIGNATURE-----\n", "file",
             kMessage, nullptr, SshsigStatus::Malformed},
            {"no begin line", body, "file", kMessage, nullptr, SshsigStatus::Malformed},
            {"empty", "", "file", kMessage, nullptr, SshsigStatus::Malformed},
            {"hash sha1", EncodeArmor(Reframe(sig, "sha1", sig.signature)), "file", kMessage, nullptr,
             SshsigStatus::UnsupportedAlgorithm},
            {"signature alg ssh-rsa", EncodeArmor(Reframe(sig, "sha512", asSha1Rsa.Data())), "file", kMessage, nullptr,
             alg == KeyAlg::Rsa ? SshsigStatus::UnsupportedAlgorithm : SshsigStatus::Malformed},
            {"unknown signature alg", EncodeArmor(Reframe(sig, "sha512", unknownAlg.Data())), "file", kMessage, nullptr,
             SshsigStatus::UnsupportedAlgorithm},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " / key " + std::to_string(static_cast<int>(alg)));
            EXPECT_EQ(VerifyMessage(c.text, c.ns, ViewOf(c.message), c.expected), c.status);
        }
    }
}

TEST(Sshsig, SigningRefusesWhatCannotBeSigned) {
    // A marker value: after both refusals it must still be there, so a failed signing writes
    // nothing to its output.
    std::string out = "unchanged";
    // An empty namespace is refused even though the key could sign.
    EXPECT_FALSE(SignMessage(TestKey(KeyAlg::Ed25519), "", HashAlg::Sha512, ViewOf(kMessage), out));
    // A public key alone cannot sign.
    PublicKey pub = PublicOf(TestKey(KeyAlg::Rsa));
    // PublicOf builds its key from the public blob, so there is no private half in it.
    EXPECT_FALSE(SignMessage(pub.pkey.get(), "file", HashAlg::Sha512, ViewOf(kMessage), out));
    EXPECT_EQ(out, "unchanged");
}

}  // namespace
}  // namespace signtest
