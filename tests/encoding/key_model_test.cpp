// The key value and its per-type wire forms.
#include "keymodel/ssh_key.h"

#include <gtest/gtest.h>

#include <openssl/core_names.h>
#include <openssl/ec.h>

#include <map>
#include <string>
#include <vector>

#include "encoding/key_fields.h"

namespace {

using hvn::KeyParse;
using hvn::KeyType;
using hvn::SshKey;

// Builds the expected wire form of a number without the code under test: a four-byte length, then
// the big-endian magnitude. A zero byte goes in front when the top bit is set, because the number
// would otherwise read as negative: 0x80 becomes 00 00 00 02 00 80. Zero has no magnitude bytes,
// so it gives just four zero bytes.
std::string Mpint(const BIGNUM* bn) {
    std::string m(static_cast<size_t>(BN_num_bytes(bn)), '\0');
    BN_bn2bin(bn, reinterpret_cast<unsigned char*>(m.data()));
    if (!m.empty() && (static_cast<unsigned char>(m[0]) & 0x80)) m.insert(m.begin(), '\0');
    // Only the two low length bytes are filled in, so the magnitude must stay below 65536 bytes. A
    // padded 1024-bit modulus of 129 bytes gets 00 00 00 81.
    return std::string{'\0', '\0', static_cast<char>(m.size() >> 8), static_cast<char>(m.size())} + m;
}

// Puts a four-byte big-endian length before the raw bytes, so Str("nistp256") is 12 bytes long.
// The length comes from the string object and zero bytes inside it count, but a plain literal
// argument ends at its first zero.
std::string Str(const std::string& s) {
    const auto n = static_cast<uint32_t>(s.size());
    return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                       static_cast<char>(n)} +
           s;
}

// Copies the unread content by length, so zero bytes survive and the result may outlive the
// buffer.
std::string Text(const CSshBuffer& buf) { return std::string(reinterpret_cast<const char*>(buf.Ptr()), buf.Length()); }

// A view without a copy: the string must live as long as the span is used.
std::span<const uint8_t> Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Returns null on any failure, so callers must check before they read fields from the key. The
// exponent has to be odd for a key to exist.
hvn::RsaPtr GenerateRsa(int bits, BN_ULONG exponent) {
    hvn::RsaPtr rsa(RSA_new());
    hvn::BignumPtr e(BN_new());
    if (!rsa || !e || !BN_set_word(e.get(), exponent)) return nullptr;
    if (!RSA_generate_key_ex(rsa.get(), bits, e.get(), nullptr)) return nullptr;
    return rsa;
}

// BN_hex2bn allocates the number because it is handed a null pointer, and the returned BignumPtr
// then owns it. Leading zero digits leave no trace: "0badcafe" is the four bytes 0b ad ca fe.
hvn::BignumPtr FromHex(const char* hex) {
    BIGNUM* bn = nullptr;
    BN_hex2bn(&bn, hex);
    return hvn::BignumPtr(bn);
}

// Uses EXPECT because gtest's ASSERT macros return without a value and do not compile in a
// function that returns one. On failure the test is marked failed, but the caller goes on with
// whatever the buffer holds.
std::string PublicBlob(const SshKey& key) {
    CSshBuffer out;
    EXPECT_TRUE(key.AppendPublicBlob(out));
    return Text(out);
}

std::string PrivateWire(const SshKey& key) {
    CSshBuffer out;
    EXPECT_TRUE(key.AppendPrivateWire(out));
    return Text(out);
}

// One generated key per type, made once (a map: references to its keys stay valid).
const SshKey& Generated(KeyType type, int bits) {
    // Shared by the tests of this process, so a type and size is generated once and later tests
    // get the same key. A second, different key of one type has to come from GenerateKey directly.
    static std::map<std::pair<KeyType, int>, SshKey> made;
    auto [at, added] = made.try_emplace({type, bits});
    if (added) {
        const hvn::KeyTypeInfo* info = hvn::FindKeyTypeBySlot(type, bits);
        // Without a matching type the entry stays an empty key and is handed out again on later
        // calls, which is why the tests assert the key before using it.
        if (info) at->second = hvn::GenerateKey(*info, bits);
    }
    return at->second;
}

TEST(SshKeyBlob, Rsa1024WithExponent35) {
    hvn::RsaPtr rsa = GenerateRsa(1024, 35);
    ASSERT_NE(rsa, nullptr);
    // The modulus is taken before the move below gives the RSA object away.
    const std::string n = Mpint(hvn::GetRsaFields(rsa.get()).n);
    const SshKey key = SshKey::FromRsa(std::move(rsa));
    ASSERT_TRUE(key);
    EXPECT_STREQ(key.SshName(), "ssh-rsa");
    EXPECT_EQ(key.Bits(), 1024);
    const std::string blob = PublicBlob(key);
    // 4 + 7 for the name, 4 + 1 for e, and 4 + 129 for n, whose top bit is set and so needs a zero
    // byte in front: 149.
    ASSERT_EQ(blob.size(), 149u);
    // The explicit length 16 keeps the zero bytes of the literal, which would otherwise end the
    // string at once. 0x23 is the exponent 35.
    EXPECT_EQ(blob, std::string("\0\0\0\x07ssh-rsa\0\0\0\x01\x23", 16) + n);
}

TEST(SshKeyBlob, WrittenBehindWhatTheBufferHolds) {
    const SshKey& key = Generated(KeyType::Ed25519, 0);
    ASSERT_TRUE(key);
    CSshBuffer out;
    ASSERT_TRUE(out.AppendCString("x"));
    ASSERT_TRUE(key.AppendPublicBlob(out));
    EXPECT_EQ(Text(out), "x" + PublicBlob(key));
}

TEST(SshKeyBlob, DsaBlobHoldsPQGYInOrder) {
    // Toy numbers that form no usable DSA group: this test is about layout alone. The private x is
    // set as well, to show that it stays out of the public blob.
    hvn::DsaNumbers numbers;
    numbers.p = FromHex("f1e2d3c4b5a69788");  // top bit set: padded
    numbers.q = FromHex("0badcafe");
    numbers.g = FromHex("02");
    numbers.y = FromHex("7eadbeef01");
    numbers.x = FromHex("1234");
    const SshKey key = SshKey::FromDsa(hvn::MakeDsa(std::move(numbers)));
    ASSERT_TRUE(key);
    EXPECT_STREQ(key.SshName(), "ssh-dss");
    // Each piece is a length word plus its number. p has eight bytes but is written as nine
    // because of the padding, so its piece is 4 + 9 = 13 bytes.
    const std::string expected = std::string("\0\0\0\x07ssh-dss", 11) +
                                 std::string("\0\0\0\x09\0\xf1\xe2\xd3\xc4\xb5\xa6\x97\x88", 13) +
                                 std::string("\0\0\0\x04\x0b\xad\xca\xfe", 8) + std::string("\0\0\0\x01\x02", 5) +
                                 std::string("\0\0\0\x05\x7e\xad\xbe\xef\x01", 9);
    EXPECT_EQ(PublicBlob(key), expected);
}

TEST(SshKeyBlob, MissingNumbersGiveNoBlobAndNothingHalfWritten) {
    // An RSA or DSA object without numbers can still be wrapped and tests as true, so the absence
    // shows up only when a blob is written.
    const SshKey rsa = SshKey::FromRsa(hvn::RsaPtr(RSA_new()));
    const SshKey dsa = SshKey::FromDsa(hvn::DsaPtr(DSA_new()));
    ASSERT_TRUE(rsa && dsa);
    CSshBuffer out;
    EXPECT_FALSE(rsa.AppendPublicBlob(out));
    EXPECT_FALSE(dsa.AppendPublicBlob(out));
    EXPECT_FALSE(rsa.AppendPrivateWire(out));
    EXPECT_FALSE(SshKey().AppendPublicBlob(out));
    // One check covers all four calls, since they share the buffer: a type name left behind by any
    // of them would show here.
    EXPECT_EQ(out.Length(), 0u);
}

TEST(KeyTypes, LookupsByNameSlotAndOpenSslKey) {
    for (const char* name : {"ssh-rsa", "ssh-dss", "ssh-ed25519", "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384",
                             "ecdsa-sha2-nistp521"}) {
        const hvn::KeyTypeInfo* info = hvn::FindKeyTypeByName(name);
        ASSERT_NE(info, nullptr) << name;
        EXPECT_STREQ(info->sshName, name);
    }
    // Names must match exactly and in full: a trailing space, a certificate suffix or an empty
    // name finds nothing.
    for (const char* name : {"ssh-ed448", "ecdsa-sha2-nistp224", "sk-ssh-ed25519@openssh.com",
                             "ssh-ed25519-cert-v01@openssh.com", "ssh-rsa ", ""}) {
        EXPECT_EQ(hvn::FindKeyTypeByName(name), nullptr) << name;
    }
    // Without a size the ECDSA slot resolves to P-256. With one, the size selects the curve, and
    // 1024 matches none.
    EXPECT_STREQ(hvn::FindKeyTypeBySlot(KeyType::Ecdsa)->curveName, "nistp256");
    EXPECT_STREQ(hvn::FindKeyTypeBySlot(KeyType::Ecdsa, 521)->curveName, "nistp521");
    EXPECT_EQ(hvn::FindKeyTypeBySlot(KeyType::Ecdsa, 1024), nullptr);
    EXPECT_STREQ(hvn::FindKeyTypeBySlot(KeyType::Rsa, 2048)->sshName, "ssh-rsa");

    // OpenSSL keys of types SSH has no name for.
    struct Case {
        const char* what;
        EVP_PKEY* key;
    } cases[] = {
        {"Ed448", EVP_PKEY_Q_keygen(nullptr, nullptr, "ED448")},
        {"X25519", EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519")},
        {"secp256k1", EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "secp256k1")},
        {"P-224", EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-224")},
    };
    for (const Case& c : cases) {
        // Takes ownership of the raw pointer from the table. The type lookup below only borrows
        // the key, so it has to come before the move into FromPkey.
        hvn::EvpPkeyPtr key(c.key);
        ASSERT_NE(key, nullptr) << c.what;
        EXPECT_EQ(hvn::FindKeyTypeOfPkey(key.get()), nullptr) << c.what;
        EXPECT_FALSE(SshKey::FromPkey(std::move(key))) << c.what;
    }
    // OpenSSL's secp384r1 is the curve that SSH calls nistp384.
    hvn::EvpPkeyPtr p384(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "secp384r1"));
    const SshKey wrapped = SshKey::FromPkey(std::move(p384));
    ASSERT_TRUE(wrapped);
    EXPECT_STREQ(wrapped.SshName(), "ecdsa-sha2-nistp384");
}

// bits is the size asked of Generated, expectBits the size the key reports. They differ for
// Ed25519, which is requested with 0 and reports 256.
struct TypeCase {
    KeyType type;
    int bits;
    const char* name;
    int expectBits;
};
constexpr TypeCase kTypes[] = {
    {KeyType::Rsa, 1024, "ssh-rsa", 1024},
    {KeyType::Dsa, 1024, "ssh-dss", 1024},
    {KeyType::Ed25519, 0, "ssh-ed25519", 256},
    {KeyType::Ecdsa, 256, "ecdsa-sha2-nistp256", 256},
    {KeyType::Ecdsa, 384, "ecdsa-sha2-nistp384", 384},
    {KeyType::Ecdsa, 521, "ecdsa-sha2-nistp521", 521},
};

// Every wire form reads back to the same key, and a public-only copy has no private half.
TEST(SshKeyWire, EveryFormRoundTripsForEveryType) {
    for (const TypeCase& c : kTypes) {
        SCOPED_TRACE(c.name);
        const SshKey& key = Generated(c.type, c.bits);
        ASSERT_TRUE(key);
        EXPECT_STREQ(key.SshName(), c.name);
        EXPECT_EQ(key.Bits(), c.expectBits);
        EXPECT_TRUE(key.HasPrivate());
        EXPECT_TRUE(key.CheckPrivate());

        const std::string blob = PublicBlob(key);
        SshKey pub;
        ASSERT_EQ(hvn::ParsePublicBlob(Bytes(blob), pub), KeyParse::Ok);
        EXPECT_TRUE(pub.SamePublic(key));
        EXPECT_FALSE(pub.HasPrivate());
        CSshBuffer none;
        // A public-only key must refuse to write private data and leave the buffer empty, not
        // holding the public fields alone.
        EXPECT_FALSE(pub.AppendPrivateWire(none));
        EXPECT_EQ(none.Length(), 0u);

        const std::string wire = PrivateWire(key);
        CSshBuffer in;
        ASSERT_TRUE(in.Append(wire.data(), static_cast<uint32_t>(wire.size())));
        SshKey priv;
        ASSERT_EQ(hvn::ReadPrivateWire(in, priv), KeyParse::Ok);
        // The reader takes exactly one key from the buffer; nothing of it may be left for whatever
        // is read next.
        EXPECT_EQ(in.Length(), 0u);
        EXPECT_TRUE(priv.SamePublic(key));
        // Writing the key again and comparing bytes covers the private numbers as well as the
        // public ones.
        EXPECT_EQ(PrivateWire(priv), wire);

        CSshBuffer putty;
        ASSERT_TRUE(key.AppendPuttyPrivate(putty));
        SshKey fromPutty;
        // The PuTTY private part is read together with the public blob. The span points into
        // putty, which must stay alive and unchanged during the call.
        ASSERT_EQ(hvn::ParsePuttyPrivate(Bytes(blob), {putty.Ptr(), putty.Length()}, fromPutty), KeyParse::Ok);
        EXPECT_EQ(PrivateWire(fromPutty), wire);

        EXPECT_FALSE(key.PublicOnly().HasPrivate());
        EXPECT_TRUE(key.Share().SamePublic(key));
    }
}

// Hand-built blobs: each fault is refused, unknown names told apart.
TEST(SshKeyWire, MalformedBlobsAreRefused) {
    const SshKey& p256 = Generated(KeyType::Ecdsa, 256);
    const SshKey& ed = Generated(KeyType::Ed25519, 0);
    ASSERT_TRUE(p256 && ed);
    // An uncompressed P-256 point: the byte 04, then 32 bytes each of X and Y.
    std::vector<uint8_t> q(65);
    ASSERT_TRUE(EVP_PKEY_get_octet_string_param(p256.Pkey(), OSSL_PKEY_PARAM_PUB_KEY, q.data(), q.size(), nullptr));
    const std::string point(q.begin(), q.end());
    std::string offCurve = point;
    // For a given X only Y and p - Y lie on the curve, so changing the last bit of Y takes the
    // point off it in practice.
    offCurve[64] ^= 1;
    std::string compressed = point.substr(0, 33);
    // The compressed form is 02 for an even Y and 03 for an odd one, followed by X. It names the
    // same valid point, so only its form can be the reason for refusal.
    compressed[0] = static_cast<char>(0x02 | (static_cast<uint8_t>(point[64]) & 1));
    const std::string edBlob = PublicBlob(ed);
    // The blob ends with the raw 32-byte public key.
    const std::string pk = edBlob.substr(edBlob.size() - 32);
    const std::string nist256 = Str("ecdsa-sha2-nistp256");

    // Most rows change one thing in a good blob. A cut keeps the original length word: Str(point)
    // is 69 bytes, and its first 40 promise 65 bytes but hold 36. The Ed448 row shows that an
    // unknown name is reported as such, apart from malformed data.
    struct Case {
        const char* what;
        std::string blob;
        KeyParse expected;
    } cases[] = {
        {"the good P-256 blob", nist256 + Str("nistp256") + Str(point), KeyParse::Ok},
        {"curve name of another curve", nist256 + Str("nistp384") + Str(point), KeyParse::Malformed},
        {"curve name in another case", nist256 + Str("NISTP256") + Str(point), KeyParse::Malformed},
        {"point not on the curve", nist256 + Str("nistp256") + Str(offCurve), KeyParse::Malformed},
        {"compressed point", nist256 + Str("nistp256") + Str(compressed), KeyParse::Malformed},
        {"point at infinity", nist256 + Str("nistp256") + Str(std::string(1, '\0')), KeyParse::Malformed},
        {"P-256 point under the P-384 name", Str("ecdsa-sha2-nistp384") + Str("nistp384") + Str(point),
         KeyParse::Malformed},
        {"point cut short", nist256 + Str("nistp256") + Str(point).substr(0, 40), KeyParse::Malformed},
        {"no point", nist256 + Str("nistp256"), KeyParse::Malformed},
        {"bytes after the point", nist256 + Str("nistp256") + Str(point) + "x", KeyParse::Malformed},
        {"the good Ed25519 blob", Str("ssh-ed25519") + Str(pk), KeyParse::Ok},
        {"Ed25519 key of 31 bytes", Str("ssh-ed25519") + Str(pk.substr(1)), KeyParse::Malformed},
        {"Ed25519 key of 33 bytes", Str("ssh-ed25519") + Str(pk + "x"), KeyParse::Malformed},
        {"Ed25519 length past the end", Str("ssh-ed25519") + Str(pk).substr(0, 20), KeyParse::Malformed},
        {"Ed448", Str("ssh-ed448") + Str(std::string(57, 'a')), KeyParse::UnknownType},
        {"RSA e with its sign bit set", Str("ssh-rsa") + Str("\x81") + Str(std::string("\x00\xc1", 2) + std::string(127, '\x01')),
         KeyParse::Malformed},
        {"RSA e of no bytes", Str("ssh-rsa") + Str("") + Str(std::string("\x00\xc1", 2) + std::string(127, '\x01')),
         KeyParse::Malformed},
        {"RSA e and n positive", Str("ssh-rsa") + Str("\x01\x01") + Str(std::string("\x00\xc1", 2) + std::string(127, '\x01')),
         KeyParse::Ok},
        {"type name cut short", Str("ssh-ed25519").substr(0, 8), KeyParse::Malformed},
        {"empty", "", KeyParse::Malformed},
    };
    for (const Case& c : cases) {
        SshKey out;
        EXPECT_EQ(hvn::ParsePublicBlob(Bytes(c.blob), out), c.expected) << c.what;
        // The output key is filled exactly when parsing succeeds; a refused blob leaves it empty.
        EXPECT_EQ(static_cast<bool>(out), c.expected == KeyParse::Ok) << c.what;
    }
}

// Private halves that do not belong to their public halves are refused.
TEST(SshKeyWire, PrivateHalvesMustAgreeWithThePublicOnes) {
    const SshKey& ed = Generated(KeyType::Ed25519, 0);
    const SshKey& p256 = Generated(KeyType::Ecdsa, 256);
    // Made directly, because Generated would return the same cached P-256 key again.
    const SshKey other = hvn::GenerateKey(*hvn::FindKeyTypeBySlot(KeyType::Ecdsa), 256);
    ASSERT_TRUE(ed && p256 && other);

    const std::string edWire = PrivateWire(ed);  // name, pk, seed || pk
    // The name takes 4 + 11 = 15 bytes and the length of pk another 4, so pk starts at 19. After
    // its 32 bytes and the next length word, the seed starts at 55 and the second copy of pk at
    // 87.
    const size_t pkAt = Str("ssh-ed25519").size() + 4, skAt = pkAt + 32 + 4;
    // Both copies of pk still agree here, so the mismatch shows only when the public key is
    // derived from the seed.
    std::string seedFlipped = edWire;
    seedFlipped[skAt] ^= 1;
    // Comparing the two copies is not enough to catch this one, as both change alike.
    std::string pkFlippedBoth = edWire;
    pkFlippedBoth[pkAt] ^= 1;
    pkFlippedBoth[skAt + 32] ^= 1;
    std::string tailDiffers = edWire;
    // Eight bytes into the second copy of pk, leaving the seed and the first copy intact.
    tailDiffers[skAt + 40] ^= 1;

    // P-256 with the private number of another key.
    BIGNUM* d = nullptr;
    // OpenSSL allocates the number because d is null; otherD then frees it.
    ASSERT_TRUE(EVP_PKEY_get_bn_param(other.Pkey(), OSSL_PKEY_PARAM_PRIV_KEY, &d));
    const hvn::BignumPtr otherD(d);
    const std::string wire = PrivateWire(p256);
    const std::string publicPart = PublicBlob(p256);
    // The ECDSA wire form is the public blob followed by the private number, so a foreign number
    // can simply be appended.
    const std::string mixed = publicPart + Mpint(otherD.get());
    const std::string zeroD = publicPart + std::string("\0\0\0\x01\x00", 5);
    // The first of the 32 bytes has its top bit set and no zero byte before it, which makes the
    // number negative.
    const std::string negativeD = publicPart + Str("\xff" + std::string(31, '\x01'));

    struct Case {
        const char* what;
        std::string wire;
    } cases[] = {
        {"Ed25519 seed of another key", seedFlipped},
        {"Ed25519 public key changed in both places", pkFlippedBoth},
        {"Ed25519 public key copies differ", tailDiffers},
        {"Ed25519 cut in the seed", edWire.substr(0, edWire.size() - 10)},
        {"ECDSA private number of another key", mixed},
        {"ECDSA private number zero", zeroD},
        {"ECDSA private number negative", negativeD},
        {"ECDSA without its private number", publicPart},
    };
    for (const Case& c : cases) {
        // Reading consumes the buffer, so each case starts with a fresh one.
        CSshBuffer in;
        ASSERT_TRUE(in.Append(c.wire.data(), static_cast<uint32_t>(c.wire.size())));
        SshKey out;
        EXPECT_EQ(hvn::ReadPrivateWire(in, out), KeyParse::Malformed) << c.what;
        EXPECT_FALSE(out) << c.what;
    }
    // The good ones, for contrast.
    for (const std::string& good : {edWire, wire}) {
        CSshBuffer in;
        ASSERT_TRUE(in.Append(good.data(), static_cast<uint32_t>(good.size())));
        SshKey out;
        EXPECT_EQ(hvn::ReadPrivateWire(in, out), KeyParse::Ok);
    }
}

}  // namespace
