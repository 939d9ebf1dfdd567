#include "tests/privkey/privkey_test_util.h"

#include <openssl/bn.h>

using namespace hvntest;
using namespace privtest;

namespace {

void AppendString(std::vector<uint8_t>& out, const std::string& s) {
    const uint32_t n = static_cast<uint32_t>(s.size());
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(n >> shift));
    out.insert(out.end(), s.begin(), s.end());
}

// OpenSSL's MPI form is the SSH mpint for non-negative numbers: an independent oracle.
void AppendMpint(std::vector<uint8_t>& out, const BIGNUM* bn) {
    std::vector<uint8_t> mpi(static_cast<size_t>(BN_bn2mpi(bn, nullptr)));
    BN_bn2mpi(bn, mpi.data());
    out.insert(out.end(), mpi.begin(), mpi.end());
}

std::vector<uint8_t> ExpectedBlob(IKeys* keys, SSHKeyTypes type) {
    std::vector<uint8_t> blob;
    if (type == RSAkey) {
        hvn::RsaFields f = hvn::GetRsaFields(RsaOf(keys));
        AppendString(blob, "ssh-rsa");
        for (const BIGNUM* bn : {f.n, f.e, f.d, f.p, f.q, f.dmp1, f.dmq1, f.iqmp}) AppendMpint(blob, bn);
    } else {
        hvn::DsaFields f = hvn::GetDsaFields(DsaOf(keys));
        AppendString(blob, "ssh-dss");
        for (const BIGNUM* bn : {f.p, f.q, f.g, f.y, f.x}) AppendMpint(blob, bn);
    }
    return blob;
}

ComPtr<IKeys> Generated(SSHKeyTypes type) {
    ComPtr<IKeys> keys = NewKeys();
    Variant bits = Variant::I2(1024);
    EXPECT_EQ(keys->Generate(type, bits.get()), S_OK);
    return keys;
}

HRESULT PutData(IKeys* keys, SSHKeyTypes type, const std::vector<uint8_t>& bytes, LONG lowerBound = 1) {
    SAFEARRAY* array = NewArray(bytes, lowerBound);
    HRESULT hr = keys->put_PrivateKeyData(type, &array);
    SafeArrayDestroy(array);
    return hr;
}

const SSHKeyTypes kTypes[] = {RSAkey, DSAkey};

}  // namespace

TEST(PrivateKeyBlob, LayoutOfBothKeyTypes) {
    for (SSHKeyTypes type : kTypes) {
        ComPtr<IKeys> keys = Generated(type);
        SAFEARRAY* array = nullptr;
        ASSERT_EQ(keys->get_PrivateKeyData(type, &array), S_OK);
        ArrayBytes data = ReadArray(array);
        SafeArrayDestroy(array);
        EXPECT_EQ(data.lowerBound, 1);
        EXPECT_EQ(Hex(data.bytes), Hex(ExpectedBlob(keys.get(), type))) << "type " << type;
        const std::string prefix = type == RSAkey ? "00000007" + Hex({'s', 's', 'h', '-', 'r', 's', 'a'})
                                                  : "00000007" + Hex({'s', 's', 'h', '-', 'd', 's', 's'});
        EXPECT_EQ(Hex(data.bytes).substr(0, prefix.size()), prefix);
    }
}

TEST(PrivateKeyBlob, RsaBlobHoldsNBeforeE) {
    // Unlike the public key blob: n first, and a 1024-bit n has its top bit set, so a zero byte leads.
    ComPtr<IKeys> keys = Generated(RSAkey);
    std::vector<uint8_t> blob = PrivateBlob(keys.get(), RSAkey);
    ASSERT_GT(blob.size(), 16u);
    EXPECT_EQ(Hex({blob.begin() + 11, blob.begin() + 16}), "0000008100");
    std::vector<uint8_t> n(128);
    BN_bn2binpad(hvn::GetRsaFields(RsaOf(keys.get())).n, n.data(), 128);
    EXPECT_TRUE(std::equal(n.begin(), n.end(), blob.begin() + 16));
}

TEST(PrivateKeyBlob, DataRoundTripMovesTheKeyToAnotherObject) {
    for (SSHKeyTypes type : kTypes) {
        ComPtr<IKeys> source = Generated(type);
        const std::vector<uint8_t> blob = PrivateBlob(source.get(), type);
        ComPtr<IKeys> target = NewKeys();
        SAFEARRAY* array = NewArray(blob);
        ASSERT_EQ(target->put_PrivateKeyData(type, &array), S_OK);
        // The caller's array stays valid and unchanged.
        ArrayBytes after = ReadArray(array);
        EXPECT_EQ(after.lowerBound, 1);
        EXPECT_EQ(after.bytes, blob);
        SafeArrayDestroy(array);

        EXPECT_EQ(PrivateBlob(target.get(), type), blob);
        EXPECT_EQ(PublicKeyOpenSSH(target.get(), type), PublicKeyOpenSSH(source.get(), type));
        if (type == RSAkey) {
            EXPECT_EQ(RSA_check_key(RsaOf(target.get())), 1);
        }
        EXPECT_FALSE(SlotFilled(target.get(), type == RSAkey ? DSAkey : RSAkey)) << "the other slot was touched";
    }
}

TEST(PrivateKeyBlob, ArrayLowerBoundDoesNotMatter) {
    ComPtr<IKeys> source = Generated(RSAkey);
    const std::vector<uint8_t> blob = PrivateBlob(source.get(), RSAkey);
    for (LONG lower : {0, 1, 7, -3}) {
        ComPtr<IKeys> target = NewKeys();
        ASSERT_EQ(PutData(target.get(), RSAkey, blob, lower), S_OK) << lower;
        EXPECT_EQ(PrivateBlob(target.get(), RSAkey), blob) << lower;
    }
}

TEST(PrivateKeyBlob, StringCarriesEveryByteThroughTheCodePage) {
    // A DSA blob whose g holds every byte value, zero and the five bytes code page 1252 leaves
    // undefined included. Puts check the numbers, so they are made to agree: q odd, p = k q + 1
    // above g, y = g^x mod p (the check asks no primes).
    hvn::BignumPtr g(BN_new()), q(BN_new()), p(BN_new()), x(BN_new()), y(BN_new());
    hvn::BnCtxPtr ctx(BN_CTX_new());
    std::string all = "\x01";
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    ASSERT_TRUE(BN_bin2bn(reinterpret_cast<const unsigned char*>(all.data()), static_cast<int>(all.size()), g.get()));
    ASSERT_TRUE(BN_set_word(q.get(), 0xFFFFFFFB));
    ASSERT_TRUE(BN_lshift(p.get(), q.get(), 2100) && BN_add_word(p.get(), 1));  // k = 2^2100
    ASSERT_TRUE(BN_set_word(x.get(), 12345) && BN_mod_exp(y.get(), g.get(), x.get(), p.get(), ctx.get()));
    std::vector<uint8_t> blob;
    AppendString(blob, "ssh-dss");
    for (const BIGNUM* bn : {p.get(), q.get(), g.get(), y.get(), x.get()}) AppendMpint(blob, bn);
    const SSHKeyTypes type = DSAkey;
    ComPtr<IKeys> keys = NewKeys();
    ASSERT_EQ(PutData(keys.get(), type, blob), S_OK);

    Bstr text;
    ASSERT_EQ(keys->get_PrivateKey(type, text.put()), S_OK);
    const std::vector<uint8_t> full = PrivateBlob(keys.get(), type);
    EXPECT_EQ(text.Length(), full.size()) << "one character per byte";
    EXPECT_EQ(text.Text(), std::string(full.begin(), full.end()));

    ComPtr<IKeys> other = NewKeys();
    ASSERT_EQ(other->put_PrivateKey(type, text.get()), S_OK);
    EXPECT_EQ(PrivateBlob(other.get(), type), full);
    Bstr again;
    ASSERT_EQ(other->get_PrivateKey(type, again.put()), S_OK);
    EXPECT_EQ(std::u16string(again.get(), again.Length()), std::u16string(text.get(), text.Length()));
}

TEST(PrivateKeyBlob, StringRoundTripOfGeneratedKeys) {
    for (SSHKeyTypes type : kTypes) {
        ComPtr<IKeys> source = Generated(type);
        Bstr text;
        ASSERT_EQ(source->get_PrivateKey(type, text.put()), S_OK);
        ComPtr<IKeys> target = NewKeys();
        ASSERT_EQ(target->put_PrivateKey(type, text.get()), S_OK);
        EXPECT_EQ(PrivateBlob(target.get(), type), PrivateBlob(source.get(), type));
    }
}

TEST(PrivateKeyBlob, BlobEndingAfterEIsRefusedAndKeepsTheSlot) {
    // The numbers a blob cut short lacks would read as zero: no key, and the slot keeps its own.
    ComPtr<IKeys> source = Generated(RSAkey);
    hvn::RsaFields f = hvn::GetRsaFields(RsaOf(source.get()));
    std::vector<uint8_t> blob;
    AppendString(blob, "ssh-rsa");
    AppendMpint(blob, f.n);
    AppendMpint(blob, f.e);
    ComPtr<IKeys> keys = Generated(RSAkey);
    const std::vector<uint8_t> before = PrivateBlob(keys.get(), RSAkey);
    EXPECT_KEYS_ERROR(PutData(keys.get(), RSAkey, blob), 30006);
    EXPECT_EQ(PrivateBlob(keys.get(), RSAkey), before);

    // Bytes after the last number are ignored.
    std::vector<uint8_t> longer = PrivateBlob(source.get(), RSAkey);
    const std::vector<uint8_t> exact = longer;
    longer.insert(longer.end(), {1, 2, 3, 4, 5});
    ASSERT_EQ(PutData(keys.get(), RSAkey, longer), S_OK);
    EXPECT_EQ(PrivateBlob(keys.get(), RSAkey), exact);
}

TEST(PrivateKeyBlob, WrongTypeEmptiesTheNamedSlotOnly) {
    ComPtr<IKeys> keys = Generated(RSAkey);
    Variant bits = Variant::I2(1024);
    ASSERT_EQ(keys->Generate(DSAkey, bits.get()), S_OK);
    const DSA* dsa = DsaOf(keys.get());
    const std::vector<uint8_t> dsaBlob = PrivateBlob(keys.get(), DSAkey);

    EXPECT_KEYS_ERROR(PutData(keys.get(), RSAkey, dsaBlob), 30002);
    EXPECT_EQ(RsaOf(keys.get()), nullptr) << "the slot is emptied once the type string was read";
    EXPECT_EQ(DsaOf(keys.get()), dsa);

    // A type string that only starts like the right one is no match either.
    ASSERT_EQ(keys->Generate(RSAkey, bits.get()), S_OK);
    std::vector<uint8_t> padded;
    AppendString(padded, std::string("ssh-rsa\0", 8));
    EXPECT_KEYS_ERROR(PutData(keys.get(), RSAkey, padded), 30002);
    EXPECT_EQ(RsaOf(keys.get()), nullptr);
}

TEST(PrivateKeyBlob, UnreadableTypeStringKeepsTheSlot) {
    const std::vector<std::vector<uint8_t>> cases = {
        {},                                    // no bytes at all
        {0, 0, 0},                             // length cut short
        {0, 0, 0, 9, 's', 's', 'h', '-', 'r'}, // declared longer than the data
        {0xff, 0xff, 0xff, 0xff, 's'},         // absurd length
    };
    ComPtr<IKeys> keys = Generated(RSAkey);
    const RSA* rsa = RsaOf(keys.get());
    for (const auto& blob : cases) {
        EXPECT_KEYS_ERROR(PutData(keys.get(), RSAkey, blob), 30002) << Hex(blob);
        EXPECT_EQ(RsaOf(keys.get()), rsa) << Hex(blob);
    }
    Bstr empty;
    EXPECT_KEYS_ERROR(keys->put_PrivateKey(RSAkey, empty.get()), 30002);
    EXPECT_EQ(RsaOf(keys.get()), rsa);
}

TEST(PrivateKeyBlob, InvalidKeyTypeTouchesNoSlot) {
    ComPtr<IKeys> keys = Generated(RSAkey);
    const RSA* rsa = RsaOf(keys.get());
    const std::vector<uint8_t> blob = PrivateBlob(keys.get(), RSAkey);
    const auto bad = static_cast<SSHKeyTypes>(2);

    Bstr text;
    EXPECT_KEYS_ERROR(keys->get_PrivateKey(bad, text.put()), 30002);
    EXPECT_EQ(text.get(), nullptr);
    SAFEARRAY* out = nullptr;
    EXPECT_KEYS_ERROR(keys->get_PrivateKeyData(bad, &out), 30002);
    EXPECT_EQ(out, nullptr);
    EXPECT_KEYS_ERROR(PutData(keys.get(), bad, blob), 30002);
    Bstr blobText(std::string(blob.begin(), blob.end()));
    EXPECT_KEYS_ERROR(keys->put_PrivateKey(bad, blobText.get()), 30002);
    EXPECT_EQ(RsaOf(keys.get()), rsa);
    EXPECT_EQ(DsaOf(keys.get()), nullptr);
}

TEST(PrivateKeyBlob, MissingKeyOrPrivateHalf) {
    for (SSHKeyTypes type : kTypes) {
        ComPtr<IKeys> keys = NewKeys();
        Bstr text;
        EXPECT_KEYS_ERROR(keys->get_PrivateKey(type, text.put()), 30010);
        SAFEARRAY* out = nullptr;
        EXPECT_KEYS_ERROR(keys->get_PrivateKeyData(type, &out), 30010);

        // The public half only, as a public key import leaves it.
        ComPtr<IKeys> full = Generated(type);
        CopyKey(full.get(), keys.get(), type, KeyCopy::PublicHalf);
        ASSERT_NE(SlotOf(keys.get(), type), nullptr);
        EXPECT_KEYS_ERROR(keys->get_PrivateKey(type, text.put()), 30011);
        EXPECT_KEYS_ERROR(keys->get_PrivateKeyData(type, &out), 30011);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(text.get(), nullptr);
    }
}

TEST(PrivateKeyBlob, PrivateExponentWithoutFactorsWritesZeros) {
    ComPtr<IKeys> full = Generated(RSAkey);
    hvn::RsaFields f = hvn::GetRsaFields(RsaOf(full.get()));
    hvn::RsaNumbers k;
    k.n.reset(BN_dup(f.n));
    k.e.reset(BN_dup(f.e));
    k.d.reset(BN_dup(f.d));
    ComPtr<IKeys> keys = NewKeys();
    Impl(keys.get())->StoreSlot(hvn::SshKey::FromRsa(hvn::MakeRsa(std::move(k))));

    std::vector<uint8_t> expected;
    AppendString(expected, "ssh-rsa");
    for (const BIGNUM* bn : {f.n, f.e, f.d}) AppendMpint(expected, bn);
    expected.resize(expected.size() + 5 * 4, 0);  // five numbers of length 0
    EXPECT_EQ(Hex(PrivateBlob(keys.get(), RSAkey)), Hex(expected));
}

TEST(PrivateKeyBlob, NullArrayFailsWithoutErrorObject) {
    ComPtr<IKeys> keys = Generated(RSAkey);
    const RSA* rsa = RsaOf(keys.get());
    // Leave a known error object, which the failing put must not replace.
    Bstr text;
    EXPECT_EQ(keys->get_PrivateKey(static_cast<SSHKeyTypes>(5), text.put()), KeysErrorStatus(30002));
    EXPECT_EQ(keys->put_PrivateKeyData(RSAkey, nullptr), E_FAIL);
    SAFEARRAY* none = nullptr;
    EXPECT_EQ(keys->put_PrivateKeyData(RSAkey, &none), E_FAIL);
    ErrorObject error = TakeErrorObject();
    EXPECT_TRUE(error.present);
    EXPECT_EQ(error.description, "Invalid key type.");
    EXPECT_EQ(RsaOf(keys.get()), rsa);
}

// A key of three primes loads and works through every member that can carry it; the two-prime
// forms refuse it rather than hand out a key whose n is not p*q.
TEST(PrivateKeyBlob, KeyOfThreePrimesIsRefusedByTheTwoPrimeForms) {
    REQUIRE_TOOL("openssl");
    TempDir dir;
    const std::string file = dir.File("three.pem");
    Sh("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -pkeyopt rsa_keygen_primes:3 -out " +
       ShellQuote(file + ".p8") + " 2>/dev/null");
    Sh("openssl rsa -traditional -in " + ShellQuote(file + ".p8") + " -out " + ShellQuote(file) + " 2>/dev/null");
    ComPtr<IKeys> keys = NewKeys();
    ASSERT_EQ(keys->Load(Bstr(file).get(), Variant().get()), S_OK);
    ASSERT_EQ(RSA_get_multi_prime_extra_count(RsaOf(keys.get())), 1);
    EXPECT_EQ(KeyPart(PublicKeyOpenSSH(keys.get(), RSAkey)), PeerPublicKey(file));

    SAFEARRAY* array = nullptr;
    EXPECT_KEYS_ERROR(keys->get_PrivateKeyData(RSAkey, &array), 30003);
    EXPECT_EQ(array, nullptr);
    Bstr text;
    EXPECT_KEYS_ERROR(keys->get_PrivateKey(RSAkey, text.put()), 30003);
    Bstr xml;
    EXPECT_KEYS_ERROR(keys->ToXmlString(RSAkey, VARIANT_TRUE, xml.put()), 30003);
    EXPECT_EQ(keys->ToXmlString(RSAkey, VARIANT_FALSE, xml.put()), S_OK);

    // Save keeps all three primes.
    Bstr saved(dir.File("saved.pem"));
    ASSERT_EQ(keys->Save(RSAkey, saved.get(), Variant().get()), S_OK);
    ComPtr<IKeys> again = NewKeys();
    ASSERT_EQ(again->Load(saved.get(), Variant().get()), S_OK);
    EXPECT_EQ(RSA_get_multi_prime_extra_count(RsaOf(again.get())), 1);
    EXPECT_EQ(RSA_check_key(RsaOf(again.get())), 1);
    EXPECT_EQ(PublicKeyData(again.get(), RSAkey), PublicKeyData(keys.get(), RSAkey));
}
