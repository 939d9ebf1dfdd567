// Public key blobs of every type: ssh-keygen's lines read back to the same blob and
// fingerprint, and damaged blobs refused.
#include "tests/signing/signing_fixture.h"

#include "signing/owners.h"

namespace signtest {
namespace {

using namespace hvn::sig;
using hvntest::ReadFile;
using hvntest::TempDir;

// Round trip against ssh-keygen: its .pub line is parsed, the blob is encoded again from the
// parsed key alone, and blob, line and fingerprint are compared with what ssh-keygen wrote.
TEST(PublicKeyBlob, SshKeygenLinesReadBackExactly) {
    REQUIRE_TOOL("ssh-keygen");
    TempDir dir;
    for (const auto& c : kKeyCases) {
        // ssh-keygen may be built or set up without DSA, so that type is left out here.
        if (c.alg == KeyAlg::Dsa) continue;
        SCOPED_TRACE(c.label);
        const std::string key = dir.File(c.label);
        // keygenType goes in unquoted because it can carry an option of its own: "ecdsa -b 256"
        // becomes "-t ecdsa -b 256".
        ASSERT_EQ(Sh(std::string("ssh-keygen -q -N '' -C 'a comment' -t ") + c.keygenType + " -f " + key).status, 0);
        const std::string line = ReadFile(key + ".pub");
        PublicKey pub;
        std::string comment;
        ASSERT_TRUE(ParsePublicLine(line, pub, &comment));
        EXPECT_EQ(comment, "a comment");
        Bytes again;
        ASSERT_TRUE(EncodePublicBlob(pub.pkey.get(), again));
        EXPECT_EQ(again, pub.blob);
        // The .pub file ends in a newline that PublicLine does not write, hence the one added
        // here.
        EXPECT_EQ(PublicLine(pub, comment) + "\n", line);
        const std::string fp = Sh("ssh-keygen -l -E sha256 -f " + key + ".pub").output;
        // ssh-keygen -l prints the key size, comment and type around the fingerprint, so it is
        // searched for, not compared whole.
        EXPECT_NE(fp.find(Sha256Fingerprint(pub.blob)), std::string::npos) << fp;
    }
}

TEST(PublicKeyBlob, DamagedBlobsAreRefused) {
    const PublicKey ec = PublicOf(TestKey(KeyAlg::EcdsaP256));
    const PublicKey rsa = PublicOf(TestKey(KeyAlg::Rsa));
    const PublicKey ed = PublicOf(TestKey(KeyAlg::Ed25519));
    WireReader ecIn(ec.blob);
    std::string_view name, curve;
    ByteView point;
    ASSERT_TRUE(ecIn.GetText(name) && ecIn.GetText(curve) && ecIn.GetString(point));
    auto ecBlob = [&](std::string_view type, std::string_view curveName, Bytes q) {
        WireWriter w;
        w.PutString(type);
        w.PutString(curveName);
        w.PutString(q);
        return w.Take();
    };
    Bytes offCurve(point.begin(), point.end());
    // Changes the last byte of y while x stays, so the pair no longer satisfies the curve
    // equation.
    offCurve.back() ^= 1;
    // An uncompressed P-256 point is 04, then 32 bytes of x and 32 of y. The first 33 bytes with
    // the prefix set to 2 make a well-formed compressed point, so it is the form that gets
    // refused, not the value.
    Bytes compressed(point.begin(), point.begin() + 33);
    compressed[0] = 2;
    Bytes trailing = rsa.blob;
    trailing.push_back(0);
    Bytes negativeE = rsa.blob;  // e's first byte with the sign bit set
    // Skips the type's length (4), "ssh-rsa" (7) and e's length (4) to reach index 15, the first
    // byte of e.
    negativeE[4 + 7 + 4] |= 0x80;
    WireWriter shortEd;
    shortEd.PutString(std::string_view("ssh-ed25519"));
    // One byte short of the 32 an Ed25519 public key has.
    shortEd.PutString(Bytes(31, 7));

    const struct {
        const char* what;
        Bytes blob;
    } cases[] = {
        {"point off the curve", ecBlob(name, curve, offCurve)},
        {"compressed point", ecBlob(name, curve, compressed)},
        {"curve of another type", ecBlob(name, "nistp384", Bytes(point.begin(), point.end()))},
        {"trailing byte", trailing},
        {"negative exponent", negativeE},
        {"short Ed25519 key", shortEd.Take()},
        {"truncated", Bytes(ed.blob.begin(), ed.blob.end() - 1)},
        {"unknown type", ecBlob("ssh-foo", curve, Bytes(point.begin(), point.end()))},
        {"empty", {}},
    };
    for (const auto& c : cases) {
        PublicKey out;
        EXPECT_FALSE(ParsePublicBlob(c.blob, out)) << c.what;
        // A refusal must also leave no key behind in the output.
        EXPECT_FALSE(out.pkey) << c.what;
    }
    // A line whose type word disagrees with its blob is refused too.
    PublicKey out;
    EXPECT_FALSE(ParsePublicLine("ssh-rsa " + Base64Text(ed.blob), out));
}

}  // namespace
}  // namespace signtest
