#include "component/keys.h"
#include "encoding/key_fields.h"
#include "tests/support/test_support.h"

using namespace hvntest;

namespace {

SHORT Bits(IKeys* keys, SSHKeyTypes type) {
    SHORT bits = 0;
    EXPECT_EQ(keys->get_BitCount(type, &bits), S_OK);
    return bits;
}

const RSA* RsaOf(IKeys* keys) { return static_cast<CKeys*>(keys)->RsaSlot(); }
const DSA* DsaOf(IKeys* keys) { return static_cast<CKeys*>(keys)->DsaSlot(); }

}  // namespace

TEST(Generate, RsaSizeFromTheOptionalIntegerRule) {
    struct Case {
        const char* name;
        Variant (*make)();
        SHORT expected;
    };
    const Case cases[] = {
        {"omitted (VT_EMPTY)", [] { return Variant(); }, 1024},
        {"omitted (VT_ERROR)", [] { return Variant::Missing(); }, 1024},
        {"string 2048", [] { return Variant::Str("2048"); }, 2048},
        {"string that is no number", [] { return Variant::Str("abc"); }, 1024},
        {"string with a thousands separator", [] { return Variant::Str("2,048"); }, 2048},
        {"hex string", [] { return Variant::Str("&H600"); }, 1536},
        {"VT_I4 1536", [] { return Variant::I4(1536); }, 1536},
        {"VT_R8 1024.0", [] { return Variant::R8(1024.0); }, 1024},
        {"VT_I4 out of 16-bit range", [] { return Variant::I4(70000); }, 1024},
    };
    ComPtr<IKeys> keys = NewKeys();
    for (const Case& c : cases) {
        Variant size = c.make();
        ASSERT_EQ(keys->Generate(RSAkey, size.get()), S_OK) << c.name;
        EXPECT_EQ(Bits(keys.get(), RSAkey), c.expected) << c.name;
        EXPECT_EQ(BN_get_word(hvn::GetRsaFields(RsaOf(keys.get())).e), 35u) << c.name;
        EXPECT_TRUE(hvn::RsaHasPrivate(RsaOf(keys.get())));
    }
}

TEST(Generate, DsaKeyAndSlotsStayIndependent) {
    ComPtr<IKeys> keys = NewKeys();
    Variant size = Variant::I2(1024);
    ASSERT_EQ(keys->Generate(DSAkey, size.get()), S_OK);
    EXPECT_EQ(Bits(keys.get(), DSAkey), 1024);
    EXPECT_TRUE(hvn::DsaHasPrivate(DsaOf(keys.get())));
    const DSA* dsa = DsaOf(keys.get());

    ASSERT_EQ(keys->Generate(RSAkey, Variant().get()), S_OK);
    EXPECT_EQ(DsaOf(keys.get()), dsa) << "RSA generation touched the DSA slot";
    const RSA* rsa = RsaOf(keys.get());

    Variant refused = Variant::I2(16);
    EXPECT_KEYS_ERROR(keys->Generate(DSAkey, refused.get()), 30004);
    EXPECT_EQ(RsaOf(keys.get()), rsa) << "DSA generation touched the RSA slot";
}

TEST(Generate, FailureEmptiesTheSlot) {
    ComPtr<IKeys> keys = NewKeys();
    ASSERT_EQ(keys->Generate(RSAkey, Variant().get()), S_OK);
    for (SHORT refused : {SHORT(16), SHORT(-1), SHORT(0)}) {
        Variant size = Variant::I2(refused);
        EXPECT_KEYS_ERROR(keys->Generate(RSAkey, size.get()), 30004);
        SHORT bits = 77;
        EXPECT_KEYS_ERROR(keys->get_BitCount(RSAkey, &bits), 30002);
        EXPECT_EQ(bits, 77);
    }
}

TEST(Generate, InvalidKeyTypeChangesNothing) {
    ComPtr<IKeys> keys = NewKeys();
    ASSERT_EQ(keys->Generate(RSAkey, Variant().get()), S_OK);
    ASSERT_EQ(keys->Generate(DSAkey, Variant().get()), S_OK);
    const RSA* rsa = RsaOf(keys.get());
    const DSA* dsa = DsaOf(keys.get());
    EXPECT_KEYS_ERROR(keys->Generate(static_cast<SSHKeyTypes>(2), Variant().get()), 30002);
    SHORT bits = 0;
    EXPECT_KEYS_ERROR(keys->get_BitCount(static_cast<SSHKeyTypes>(2), &bits), 30002);
    EXPECT_EQ(RsaOf(keys.get()), rsa);
    EXPECT_EQ(DsaOf(keys.get()), dsa);
}
