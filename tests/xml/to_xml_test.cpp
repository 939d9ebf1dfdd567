/*
 * Pins the exact text ToXmlString writes and the errors it returns. Generated keys are compared
 * with strings built from their own numbers, while keys assembled by hand and put into a slot with
 * StoreSlot cover absent, zero and very short numbers. The failure tests make sure that the
 * caller's result variable is not written when the call fails. The shared generated object is only
 * read here; other slot contents are set up in new objects.
 */
#include "xml_test_util.h"

using namespace hvntest;
using namespace xmltest;

TEST(ToXmlString, PublicRsaKeyWithExponent35IsExactlyModulusAndExponent) {
    const hvn::RsaFields rsa = GeneratedRsa();
    // The expected text below contains this exponent as a literal: 35 is the single byte 0x23,
    // which is Iw== in Base64.
    ASSERT_EQ(BN_get_word(rsa.e), 35u);
    const std::string modulus = Base64Of(rsa.n);
    // 1024 bits are 128 bytes, which fill 43 Base64 groups of four characters, the last one
    // padded.
    ASSERT_EQ(modulus.size(), 172u);
    EXPECT_EQ(ToXml(GeneratedKeys(), RSAkey, VARIANT_FALSE),
              "<RSAKeyValue><Modulus>" + modulus + "</Modulus><Exponent>Iw==</Exponent></RSAKeyValue>");
}

// The expected strings are joined in writing order, so two swapped elements fail even if both
// values are right. For DSA, X carries y and the private x follows in Y.
TEST(ToXmlString, ElementsInTableOrderWithThePublicDsaValueInX) {
    const hvn::RsaFields rsa = GeneratedRsa();
    const hvn::DsaFields dsa = GeneratedDsa();
    const std::string rsaPublic = Element("Modulus", rsa.n) + Element("Exponent", rsa.e);
    const std::string rsaPrivate = Element("P", rsa.p) + Element("Q", rsa.q) + Element("DP", rsa.dmp1) +
                                   Element("DQ", rsa.dmq1) + Element("InverseQ", rsa.iqmp) + Element("D", rsa.d);
    const std::string dsaPublic = Element("P", dsa.p) + Element("Q", dsa.q) + Element("G", dsa.g) + Element("X", dsa.y);
    const std::string dsaPrivate = Element("Y", dsa.x);
    const struct {
        SSHKeyTypes type;
        VARIANT_BOOL includePrivate;
        std::string expected;
    } cases[] = {
        {RSAkey, VARIANT_TRUE, "<RSAKeyValue>" + rsaPublic + rsaPrivate + "</RSAKeyValue>"},
        {RSAkey, 1, "<RSAKeyValue>" + rsaPublic + rsaPrivate + "</RSAKeyValue>"},  // any non-zero is true
        {DSAkey, VARIANT_FALSE, "<DSAKeyValue>" + dsaPublic + "</DSAKeyValue>"},
        {DSAkey, VARIANT_TRUE, "<DSAKeyValue>" + dsaPublic + dsaPrivate + "</DSAKeyValue>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToXml(GeneratedKeys(), c.type, c.includePrivate), c.expected)
            << c.type << " includePrivate " << c.includePrivate;
}

TEST(ToXmlString, AbsentAndZeroNumbersWriteNoElement) {
    const hvn::RsaFields source = GeneratedRsa();
    hvn::RsaNumbers numbers;
    numbers.n.reset(BN_dup(source.n));
    numbers.e.reset(BN_dup(source.e));
    // d is the number that makes the key count as private; without it the call with VARIANT_TRUE
    // could not succeed.
    numbers.d.reset(BN_dup(source.d));
    numbers.dmp1.reset(BN_dup(source.dmp1));  // dmq1 and iqmp absent, p and q absent
    ComPtr<IKeys> keys = NewKeys();
    // The numbers are moved into the new key, which is why they were duplicated above: the
    // originals stay with the shared key and are needed again for the expected text.
    Impl(keys.get())->StoreSlot(hvn::SshKey::FromRsa(hvn::MakeRsa(std::move(numbers))));
    EXPECT_EQ(ToXml(keys.get(), RSAkey, VARIANT_TRUE),
              "<RSAKeyValue>" + Element("Modulus", source.n) + Element("Exponent", source.e) +
                  Element("DP", source.dmp1) + Element("D", source.d) + "</RSAKeyValue>");
}

TEST(ToXmlString, MinimalMagnitudeWithoutSignByte) {
    // A modulus whose top bit is set gets no leading zero byte; a short number is not padded.
    hvn::RsaNumbers numbers = hvn::RsaNumbers::Zeroed();
    // A single byte 0x80 is gA==. With a sign byte in front, as in SSH or DER integers, it would
    // be AIA=.
    BN_set_word(numbers.n.get(), 0x80);
    BN_set_word(numbers.e.get(), 65537);
    BN_set_word(numbers.d.get(), 0x0102);
    ComPtr<IKeys> keys = NewKeys();
    Impl(keys.get())->StoreSlot(hvn::SshKey::FromRsa(hvn::MakeRsa(std::move(numbers))));
    EXPECT_EQ(ToXml(keys.get(), RSAkey, VARIANT_TRUE),
              "<RSAKeyValue><Modulus>gA==</Modulus><Exponent>AQAB</Exponent><D>AQI=</D></RSAKeyValue>");
}

// Six situations, each with both values of includePrivate and the same error for both. A slot
// holding only the public half is therefore refused even when only public elements are asked for.
TEST(ToXmlString, FailuresLeaveTheResultAlone) {
    ComPtr<IKeys> empty = NewKeys();
    ComPtr<IKeys> publicOnly = NewKeys();
    for (SSHKeyTypes type : {RSAkey, DSAkey})
        hvntest::CopyKey(GeneratedKeys(), publicOnly.get(), type, hvntest::KeyCopy::PublicHalf);
    const struct {
        const char* name;
        IKeys* keys;
        SSHKeyTypes type;
        int32_t code;
    } cases[] = {
        {"empty RSA slot", empty.get(), RSAkey, kErrKeysNotLoaded},
        {"empty DSA slot", empty.get(), DSAkey, kErrKeysNotLoaded},
        {"public RSA key only", publicOnly.get(), RSAkey, kErrPublicKeyOnly},
        {"public DSA key only", publicOnly.get(), DSAkey, kErrPublicKeyOnly},
        {"key type 2", GeneratedKeys(), static_cast<SSHKeyTypes>(2), kErrInvalidKeyType},
        {"key type -1", GeneratedKeys(), static_cast<SSHKeyTypes>(-1), kErrInvalidKeyType},
    };
    for (const auto& c : cases) {
        for (VARIANT_BOOL includePrivate : {VARIANT_FALSE, VARIANT_TRUE}) {
            // A real string in the result variable shows whether the call cleared or replaced it.
            // The check compares pointers, not text, and the test keeps ownership and frees the
            // string itself.
            BSTR sentinel = SysAllocString(u"untouched");
            BSTR result = sentinel;
            EXPECT_KEYS_ERROR(c.keys->ToXmlString(c.type, includePrivate, &result), c.code) << c.name;
            EXPECT_EQ(result, sentinel) << c.name;
            SysFreeString(sentinel);
        }
    }
}

// Key and type are valid here, so the null pointer is the only possible cause of the error.
TEST(ToXmlString, NullResultPointerIsRefused) {
    EXPECT_EQ(GeneratedKeys()->ToXmlString(RSAkey, VARIANT_FALSE, nullptr), E_POINTER);
}
