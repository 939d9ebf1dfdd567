#include "keys_under_test.h"
#include "platform/linux/oleauto.h"
#include "pubkey/bubblebabble.h"

using namespace hvntest;
using namespace pubtest;

namespace {

struct DigestCase {
    const char* name;
    void (*fill)(VARIANT&);
    bool sha1;
};

LONG g_one = 1;

const DigestCase kDigestCases[] = {
    {"omitted (VT_ERROR)", [](VARIANT& v) { v.vt = VT_ERROR, v.scode = DISP_E_PARAMNOTFOUND; }, false},
    {"omitted (VT_EMPTY)", [](VARIANT&) {}, false},
    {"VT_I4 0", [](VARIANT& v) { v.vt = VT_I4, v.lVal = 0; }, false},
    {"VT_I4 1", [](VARIANT& v) { v.vt = VT_I4, v.lVal = 1; }, true},
    {"VT_I4 2", [](VARIANT& v) { v.vt = VT_I4, v.lVal = 2; }, false},
    {"VT_I4 -1", [](VARIANT& v) { v.vt = VT_I4, v.lVal = -1; }, false},
    {"VT_I4 7", [](VARIANT& v) { v.vt = VT_I4, v.lVal = 7; }, false},
    {"VT_I2 1", [](VARIANT& v) { v.vt = VT_I2, v.iVal = 1; }, true},
    {"VT_R8 1.0", [](VARIANT& v) { v.vt = VT_R8, v.dblVal = 1.0; }, true},
    {"string \"1\"", [](VARIANT& v) { v.vt = VT_BSTR, v.bstrVal = SysAllocString(u"1"); }, true},
    {"VT_BOOL true (-1)", [](VARIANT& v) { v.vt = VT_BOOL, v.boolVal = VARIANT_TRUE; }, false},
    {"string that is no number", [](VARIANT& v) { v.vt = VT_BSTR, v.bstrVal = SysAllocString(u"abc"); }, false},
    {"VT_I4 by reference to 1", [](VARIANT& v) { v.vt = VT_I4 | VT_BYREF, v.plVal = &g_one; }, true},
};

std::vector<uint8_t> FingerPrintDataOf(IKeys* keys, SSHKeyTypes type, VARIANT digestType, LONG* lowerBound) {
    VARIANT out;
    VariantInit(&out);
    EXPECT_EQ(keys->get_FingerPrintData(type, digestType, &out), S_OK);
    EXPECT_EQ(out.vt, VT_ARRAY | VT_UI1);
    if (out.vt != (VT_ARRAY | VT_UI1)) return {};
    ArrayBytes data = ReadArray(out.parray);
    *lowerBound = data.lowerBound;
    VariantClear(&out);
    return data.bytes;
}

}  // namespace

TEST(FingerPrint, DigestTypeSelectsSha1OnlyForOne) {
    for (SSHKeyTypes type : {RSAkey, DSAkey}) {
        const std::vector<uint8_t> blob = PublicKeyData(BothKeys(), type);
        for (const DigestCase& c : kDigestCases) {
            const std::vector<uint8_t> expected = Digest(c.sha1 ? EVP_sha1() : EVP_md5(), blob);
            Variant digestType;
            c.fill(digestType.get());
            LONG lowerBound = -1;
            EXPECT_EQ(FingerPrintDataOf(BothKeys(), type, digestType.get(), &lowerBound), expected) << c.name;
            EXPECT_EQ(lowerBound, 0) << c.name;

            Variant again;
            c.fill(again.get());
            Bstr text;
            ASSERT_EQ(BothKeys()->get_FingerPrint(type, again.get(), text.put()), S_OK) << c.name;
            EXPECT_EQ(text.Length(), expected.size()) << c.name;
            const std::string bytes = text.Text();
            EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), expected) << c.name;
        }
    }
}

TEST(FingerPrint, PublicHalfAloneHasTheFingerprintOfTheKeyPair) {
    ComPtr<IKeys> publicOnly = NewKeys();
    CopyKey(BothKeys(), publicOnly.get(), DSAkey, KeyCopy::PublicHalf);
    for (LONG digest : {0, 1}) {
        EXPECT_EQ(FingerPrintData(publicOnly.get(), DSAkey, digest), FingerPrintData(BothKeys(), DSAkey, digest));
    }
    Bstr a, b;
    ASSERT_EQ(publicOnly->get_BubbleBabble(DSAkey, a.put()), S_OK);
    ASSERT_EQ(BothKeys()->get_BubbleBabble(DSAkey, b.put()), S_OK);
    EXPECT_EQ(a.Text(), b.Text());
}

TEST(FingerPrintData, NullOutPointerSucceedsAndLeaksNoArray) {
    const long before = PlatformLiveArrayCount();
    EXPECT_EQ(BothKeys()->get_FingerPrintData(RSAkey, Variant::I4(1).get(), nullptr), S_OK);
    EXPECT_EQ(PlatformLiveArrayCount(), before);
}

TEST(Digests, EmptySlotIsNotLoadedAndBadKeyTypeIsInvalid) {
    ComPtr<IKeys> empty = NewKeys();
    struct Case {
        const char* name;
        IKeys* keys;
        SSHKeyTypes type;
        int32_t code;
    };
    const Case cases[] = {
        {"new object, RSA", empty.get(), RSAkey, 30010},
        {"new object, DSA", empty.get(), DSAkey, 30010},
        {"only RSA held, DSA asked", OnlyRsa(), DSAkey, 30010},
        {"only DSA held, RSA asked", OnlyDsa(), RSAkey, 30010},
        {"key type 2, both held", BothKeys(), static_cast<SSHKeyTypes>(2), 30002},
        {"key type 2, none held", empty.get(), static_cast<SSHKeyTypes>(2), 30002},
    };
    BSTR sentinel = SysAllocString(u"sentinel");
    for (const Case& c : cases) {
        BSTR out = sentinel;
        EXPECT_KEYS_ERROR(c.keys->get_FingerPrint(c.type, Variant::I4(1).get(), &out), c.code) << c.name;
        EXPECT_EQ(out, sentinel) << "FingerPrint, " << c.name;
        EXPECT_KEYS_ERROR(c.keys->get_BubbleBabble(c.type, &out), c.code) << c.name;
        EXPECT_EQ(out, sentinel) << "BubbleBabble, " << c.name;

        VARIANT data;
        VariantInit(&data);
        data.vt = VT_I4;
        data.lVal = 99;
        EXPECT_KEYS_ERROR(c.keys->get_FingerPrintData(c.type, Variant().get(), &data), c.code) << c.name;
        EXPECT_TRUE(data.vt == VT_I4 && data.lVal == 99) << "FingerPrintData, " << c.name;
    }
    SysFreeString(sentinel);
}

TEST(BubbleBabbleEncode, PublishedVectors) {
    struct Case {
        std::string input;
        const char* expected;
    };
    const Case cases[] = {
        {"", "xexax"},
        {"1234567890", "xesef-disof-gytuf-katof-movif-baxux"},
        {"Pineapple", "xigak-nyryk-humil-bosek-sonax"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BubbleBabbleEncode(reinterpret_cast<const uint8_t*>(c.input.data()), c.input.size()), c.expected)
            << '"' << c.input << '"';
    }
}

TEST(BubbleBabble, IsTheEncodingOfTheBlobsSha1InElevenGroups) {
    for (SSHKeyTypes type : {RSAkey, DSAkey}) {
        Bstr out;
        ASSERT_EQ(BothKeys()->get_BubbleBabble(type, out.put()), S_OK);
        const std::string text = out.Text();
        ASSERT_EQ(text.size(), 65u) << text;
        for (size_t i = 0; i < text.size(); ++i) {
            const size_t position = i + 1;
            if (position % 6 == 0) {
                EXPECT_EQ(text[i], '-') << text << " at " << position;
            } else {
                EXPECT_NE(std::string("aeiouybcdfghklmnprstvzx").find(text[i]), std::string::npos)
                    << text << " at " << position;
            }
        }
        EXPECT_EQ(text[0], 'x');
        EXPECT_EQ(text[62], 'x');
        EXPECT_EQ(text[64], 'x');
        const std::vector<uint8_t> sha1 = Digest(EVP_sha1(), PublicKeyData(BothKeys(), type));
        EXPECT_EQ(text, BubbleBabbleEncode(sha1.data(), sha1.size()));
    }
}
