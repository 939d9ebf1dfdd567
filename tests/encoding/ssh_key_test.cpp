/*
 * Checks the byte layout of SSH public key blobs for RSA and DSA keys made through OpenSSL. Each
 * number is expected as a four-byte big-endian length followed by its bytes, with a leading zero
 * byte when the top bit is set. The helpers build keys and expected strings, and the tests compare
 * them with what the key classes and the free append functions write. Keys without public numbers
 * must give a null blob, and the append functions must then leave their buffer empty.
 */
#include "encoding/ssh_key.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoding/key_fields.h"

namespace {

std::string Mpint(const BIGNUM* bn) {
    std::string m(static_cast<size_t>(BN_num_bytes(bn)), '\0');
    BN_bn2bin(bn, reinterpret_cast<unsigned char*>(m.data()));
    // An mpint is signed, so a first byte of 0x80 or more would read as negative. The zero goes in
    // before the length is taken and is counted in it: ff becomes 00 00 00 02 00 ff.
    if (!m.empty() && (static_cast<unsigned char>(m[0]) & 0x80)) m.insert(m.begin(), '\0');
    const uint32_t n = static_cast<uint32_t>(m.size());
    return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)} + m;
}

std::string Text(const CSshBuffer& buf) { return std::string(reinterpret_cast<const char*>(buf.Ptr()), buf.Length()); }

hvn::RsaPtr GenerateRsa(int bits, BN_ULONG exponent) {
    hvn::RsaPtr rsa(RSA_new());
    hvn::BignumPtr e(BN_new());
    if (!rsa || !e || !BN_set_word(e.get(), exponent)) return nullptr;
    if (!RSA_generate_key_ex(rsa.get(), bits, e.get(), nullptr)) return nullptr;
    return rsa;
}

hvn::BignumPtr FromHex(const char* hex) {
    // BN_hex2bn allocates the number itself because bn starts null; the returned owner frees it.
    BIGNUM* bn = nullptr;
    BN_hex2bn(&bn, hex);
    return hvn::BignumPtr(bn);
}

TEST(SshKeyBlob, Rsa1024WithExponent35) {
    hvn::RsaPtr rsa = GenerateRsa(1024, 35);
    ASSERT_NE(rsa, nullptr);
    CSshRsaKey key(rsa.get());
    EXPECT_STREQ(key.TypeName(), "ssh-rsa");
    const CSshBuffer* blob = key.GetPublicBlob();
    ASSERT_NE(blob, nullptr);
    ASSERT_EQ(blob->Length(), 149u);
    // The literal holds zero bytes, so its length is given: 11 for the type name, 5 for the
    // exponent 35 (0x23), and 5 for the modulus length 0x81 with its padding zero. The 128 modulus
    // bytes then bring the blob to 149.
    const std::string prefix("\0\0\0\x07ssh-rsa\0\0\0\x01\x23\0\0\0\x81\0", 21);
    const std::string text = Text(*blob);
    EXPECT_EQ(text.substr(0, prefix.size()), prefix);
    std::string n(128, '\0');
    ASSERT_EQ(BN_bn2bin(hvn::GetRsaFields(rsa.get()).n, reinterpret_cast<unsigned char*>(n.data())), 128);
    EXPECT_EQ(text.substr(prefix.size()), n);
}

TEST(SshKeyBlob, RsaBlobIsRebuiltNotAppendedAndLeavesTheKeyAlone) {
    hvn::RsaPtr rsa = GenerateRsa(768, 65537);
    ASSERT_NE(rsa, nullptr);
    auto key = std::make_unique<CSshRsaKey>(rsa.get());
    CSshBuffer* first = key->GetPublicBlob();
    ASSERT_NE(first, nullptr);
    // The text is copied out because the next call returns the same buffer, rebuilt in place.
    const std::string once = Text(*first);
    CSshBuffer* second = key->GetPublicBlob();
    EXPECT_EQ(second, first);
    EXPECT_EQ(Text(*second), once);

    // The free function writes the same layout, behind whatever the buffer already holds.
    CSshBuffer out;
    ASSERT_TRUE(out.AppendCString("x"));
    ASSERT_TRUE(AppendRsaPublicBlob(out, rsa.get()));
    EXPECT_EQ(Text(out), "x" + once);

    // Destroying the key through its base class must not free the RSA object, which is still read
    // below.
    std::unique_ptr<CSshKey> base = std::move(key);
    base.reset();
    const hvn::RsaFields f = hvn::GetRsaFields(rsa.get());
    ASSERT_NE(f.n, nullptr);
    EXPECT_EQ(once, std::string("\0\0\0\x07ssh-rsa", 11) + Mpint(f.e) + Mpint(f.n));
}

TEST(SshKeyBlob, DsaBlobHoldsPQGYInOrder) {
    hvn::DsaNumbers numbers;
    numbers.p = FromHex("f1e2d3c4b5a69788");  // top bit set: padded
    numbers.q = FromHex("0badcafe");
    numbers.g = FromHex("02");
    numbers.y = FromHex("7eadbeef01");
    numbers.x = FromHex("1234");
    hvn::DsaPtr dsa = hvn::MakeDsa(std::move(numbers));
    ASSERT_NE(dsa, nullptr);
    CSshDsaKey key(dsa.get());
    EXPECT_STREQ(key.TypeName(), "ssh-dss");
    const CSshBuffer* blob = key.GetPublicBlob();
    ASSERT_NE(blob, nullptr);
    // Only p, with first byte f1, needs the padding zero, so its 8 bytes count as 9. The private x
    // does not appear.
    const std::string expected = std::string("\0\0\0\x07ssh-dss", 11) +
                                 std::string("\0\0\0\x09\0\xf1\xe2\xd3\xc4\xb5\xa6\x97\x88", 13) +
                                 std::string("\0\0\0\x04\x0b\xad\xca\xfe", 8) + std::string("\0\0\0\x01\x02", 5) +
                                 std::string("\0\0\0\x05\x7e\xad\xbe\xef\x01", 9);
    EXPECT_EQ(Text(*blob), expected);
    EXPECT_EQ(Text(*key.GetPublicBlob()), expected);
}

TEST(SshKeyBlob, MissingPublicNumbersGiveNoBlob) {
    hvn::RsaPtr rsa(RSA_new());
    hvn::DsaPtr dsa(DSA_new());
    ASSERT_TRUE(rsa && dsa);
    EXPECT_EQ(CSshRsaKey(rsa.get()).GetPublicBlob(), nullptr);
    EXPECT_EQ(CSshDsaKey(dsa.get()).GetPublicBlob(), nullptr);
    EXPECT_EQ(CSshRsaKey(nullptr).GetPublicBlob(), nullptr);
    CSshBuffer out;
    EXPECT_FALSE(AppendRsaPublicBlob(out, rsa.get()));
    EXPECT_FALSE(AppendDsaPublicBlob(out, dsa.get()));
    EXPECT_EQ(out.Length(), 0u) << "nothing half-written";
}

}  // namespace
