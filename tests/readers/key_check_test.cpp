// Keys checked on entry: a private key whose numbers disagree is refused whatever format brings
// it, and numbers of a size no SSH key has are refused before any arithmetic.
#include "encoding/key_fields.h"
#include "tests/readers/openssh_peer.h"
#include "tests/readers/reader_test_support.h"
#include "tests/privkey/privkey_test_util.h"
#include "tests/support/test_support.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <string>

namespace {

using namespace readertest;

// The BIO owns the memory behind data, so the text is copied out while the BIO is still alive. An
// empty BIO gives an empty string.
std::string MemText(BIO* bio) {
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    return std::string(data, n > 0 ? static_cast<size_t>(n) : 0);
}

// Changes the value by 2 and so keeps its parity: 65537 has bit 1 clear and becomes 65539. An odd
// modulus or prime stays odd, and a large number keeps its bit length, so a check of size or
// parity alone would not notice the damage.
hvn::BignumPtr Flipped(const BIGNUM* b) {
    hvn::BignumPtr out(BN_dup(b));
    if (BN_is_bit_set(out.get(), 1)) {
        BN_clear_bit(out.get(), 1);
    } else {
        BN_set_bit(out.get(), 1);
    }
    return out;
}

// TestRsa() as a traditional PEM file with one of its eight numbers (0 n ... 7 iqmp) damaged,
// or none for -1.
std::string RsaPem(int damaged) {
    const hvn::RsaFields f = hvn::GetRsaFields(TestRsa());
    const BIGNUM* in[8] = {f.n, f.e, f.d, f.p, f.q, f.dmp1, f.dmq1, f.iqmp};
    BIGNUM* v[8];
    // The RSA_set0 calls below take ownership of what they are given, so each entry is a separate
    // copy held by a bare pointer. With -1 no index matches and all eight numbers stay as they
    // were.
    for (int i = 0; i < 8; ++i) v[i] = i == damaged ? Flipped(in[i]).release() : BN_dup(in[i]);
    hvn::RsaPtr rsa(RSA_new());
    RSA_set0_key(rsa.get(), v[0], v[1], v[2]);
    RSA_set0_factors(rsa.get(), v[3], v[4]);
    RSA_set0_crt_params(rsa.get(), v[5], v[6], v[7]);
    hvn::BioPtr bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_RSAPrivateKey(bio.get(), rsa.get(), nullptr, nullptr, 0, nullptr, nullptr);
    return MemText(bio.get());
}

// The same for TestDsa(): 0 p, 1 q, 2 g, 3 y, 4 x.
std::string DsaPem(int damaged) {
    const hvn::DsaFields f = hvn::GetDsaFields(TestDsa());
    const BIGNUM* in[5] = {f.p, f.q, f.g, f.y, f.x};
    BIGNUM* v[5];
    // As in RsaPem, these copies pass to the DSA object through the set0 calls and must not be
    // freed here.
    for (int i = 0; i < 5; ++i) v[i] = i == damaged ? Flipped(in[i]).release() : BN_dup(in[i]);
    hvn::DsaPtr dsa(DSA_new());
    DSA_set0_pqg(dsa.get(), v[0], v[1], v[2]);
    DSA_set0_key(dsa.get(), v[3], v[4]);
    hvn::BioPtr bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_DSAPrivateKey(bio.get(), dsa.get(), nullptr, nullptr, 0, nullptr, nullptr);
    return MemText(bio.get());
}

// A plain OpenSSH file of TestRsa() whose d is damaged: the reader computes the CRT exponents
// from d, so only e d = 1 mod lambda(n) tells.
std::string OpenSshWithDamagedD() {
    const hvn::RsaFields f = hvn::GetRsaFields(TestRsa());
    // The peer's file only lends its outer layout; its public blob and private section are both
    // replaced so that they describe TestRsa().
    OpenSshLayout l = OpenSshLayout::Split(OpenSshPeer().rsa);
    l.publicBlob = Writer().Str("ssh-rsa").Mpint(f.e).Mpint(f.n).Data();
    Writer section;
    // The two equal words are the check values a reader compares. The section lists n before e,
    // the reverse of the public blob, and puts iqmp before p and q; the empty string at the end is
    // the comment.
    section.U32(7).U32(7).Str("ssh-rsa").Mpint(f.n).Mpint(f.e).Mpint(Flipped(f.d).get()).Mpint(f.iqmp).Mpint(f.p).Mpint(
        f.q).Str("");
    std::string s = section.Data();
    // Padding bytes count up from 1 until the length is a multiple of 8. A section with 5 bytes
    // over gets 1, 2, 3; one that already fits gets none.
    for (char pad = 1; s.size() % 8 != 0; ++pad) s += pad;
    l.section = s;
    return l.Join();
}

HRESULT LoadText(IKeys* keys, const std::string& text) {
    hvntest::Bstr b(text);
    return keys->Load(b.get(), hvntest::Variant::Missing().get());
}

// Fills both slots with undamaged keys, so that a later refusal can be compared with real
// contents. It uses EXPECT_EQ because the fatal ASSERT macros cannot stand in a function that
// returns a value.
hvntest::ComPtr<IKeys> FilledKeys() {
    hvntest::ComPtr<IKeys> keys = hvntest::NewKeys();
    EXPECT_EQ(LoadText(keys.get(), RsaPem(-1)), S_OK);
    EXPECT_EQ(LoadText(keys.get(), DsaPem(-1)), S_OK);
    return keys;
}

}  // namespace

TEST(KeyCheck, DamagedPrivateNumbersAreRefusedAndChangeNoSlot) {
    const char* rsaNames[] = {"n", "e", "d", "p", "q", "d mod (p - 1)", "d mod (q - 1)", "iqmp"};
    const char* dsaNames[] = {"p", "q", "g", "y", "x"};
    struct Case {
        std::string name, text;
    };
    std::vector<Case> cases;
    for (int i = 0; i < 8; ++i) cases.push_back({std::string("RSA ") + rsaNames[i], RsaPem(i)});
    for (int i = 0; i < 5; ++i) cases.push_back({std::string("DSA ") + dsaNames[i], DsaPem(i)});
    cases.push_back({"OpenSSH format, RSA d", OpenSshWithDamagedD()});
    hvntest::ComPtr<IKeys> keys = FilledKeys();
    // The states are taken once and the same object goes through all the cases, so a slot changed
    // by any refused file fails the comparison.
    const hvntest::SlotState rsa = hvntest::StateOf(keys.get(), RSAkey), dsa = hvntest::StateOf(keys.get(), DSAkey);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_KEYS_ERROR(LoadText(keys.get(), c.text), 30006);
        EXPECT_EQ(hvntest::StateOf(keys.get(), RSAkey), rsa);
        EXPECT_EQ(hvntest::StateOf(keys.get(), DSAkey), dsa);
    }
}

TEST(KeyCheck, SizesNoSshKeyHasAreRefused) {
    // Gives 2^bits - 1, a number of exactly that many bits: for 4 bits, 16 - 1 = 15. Being odd, it
    // can stand in for a modulus or prime where only the size matters.
    auto ones = [](int bits) {
        hvn::BignumPtr b(BN_new());
        BN_set_bit(b.get(), bits);
        BN_sub_word(b.get(), 1);
        return b;
    };
    auto rsaPublic = [&](int bits) {
        hvn::RsaPtr rsa(RSA_new());
        hvn::BignumPtr e(BN_new());
        BN_set_word(e.get(), 65537);
        RSA_set0_key(rsa.get(), ones(bits).release(), e.release(), nullptr);
        hvn::BioPtr bio(BIO_new(BIO_s_mem()));
        PEM_write_bio_RSA_PUBKEY(bio.get(), rsa.get());
        return MemText(bio.get());
    };
    // The default subprime of 160 bits lets the two prime cases differ in p alone, while the
    // subprime cases hold p at 2048 bits.
    auto dsaPublic = [&](int bits, int qBits = 160) {
        hvn::DsaPtr dsa(DSA_new());
        hvn::BignumPtr g(BN_new()), y(BN_new());
        BN_set_word(g.get(), 2);
        BN_set_word(y.get(), 3);
        DSA_set0_pqg(dsa.get(), ones(bits).release(), ones(qBits).release(), g.release());
        DSA_set0_key(dsa.get(), y.release(), nullptr);
        hvn::BioPtr bio(BIO_new(BIO_s_mem()));
        PEM_write_bio_DSA_PUBKEY(bio.get(), dsa.get());
        return MemText(bio.get());
    };
    // The cases come in pairs, the largest size that loads and the same size plus one bit, so a
    // limit moved in either direction fails one of them.
    const struct {
        const char* name;
        std::string text;
        bool loads;
    } cases[] = {
        {"RSA modulus of 16384 bits", rsaPublic(16384), true},
        {"RSA modulus of 16385 bits", rsaPublic(16385), false},
        {"DSA prime of 10000 bits", dsaPublic(10000), true},
        {"DSA prime of 10001 bits", dsaPublic(10001), false},
        {"DSA subprime of 256 bits", dsaPublic(2048, 256), true},
        {"DSA subprime of 257 bits", dsaPublic(2048, 257), false},
    };
    hvntest::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hvntest::WriteFile(dir.File("key.pem"), c.text);
        hvntest::ComPtr<IKeys> keys = hvntest::NewKeys();
        const HRESULT hr = keys->PublicKeyLoad(hvntest::Bstr(dir.File("key.pem")).get());
        if (c.loads) {
            EXPECT_EQ(hr, S_OK);
        } else {
            EXPECT_KEYS_ERROR(hr, 30006);
        }
    }
}

TEST(KeyCheck, DsaPkcs8WithAHugePrimeIsRefusedBeforeItsPower) {
    // A PrivateKeyInfo holds no y: reading it computes g^x mod p, minutes for this p.
    hvn::BignumPtr p(BN_new()), q(BN_new()), g(BN_new()), x(BN_new());
    // p is 2^1000000 + 1 and q is 2^159 + 1, so q has an ordinary 160 bits and only p is out of
    // range. x has at most 159 bits and is therefore below q.
    BN_set_bit(p.get(), 1000000);
    BN_add_word(p.get(), 1);
    BN_set_bit(q.get(), 159);
    BN_add_word(q.get(), 1);
    BN_set_word(g.get(), 3);
    BN_rand(x.get(), 159, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
    hvn::DsaPtr params(DSA_new());
    ASSERT_TRUE(DSA_set0_pqg(params.get(), p.release(), q.release(), g.release()));
    unsigned char* paramsDer = nullptr;
    const int paramsLength = i2d_DSAparams(params.get(), &paramsDer);
    ASN1_STRING* sequence = ASN1_STRING_new();
    ASN1_STRING_set(sequence, paramsDer, paramsLength);
    // ASN1_STRING_set has copied the encoded parameters, so this buffer can go. xDer is different:
    // PKCS8_pkey_set0 takes over both it and sequence on success, and info then frees them.
    OPENSSL_free(paramsDer);
    ASN1_INTEGER* xInteger = BN_to_ASN1_INTEGER(x.get(), nullptr);
    unsigned char* xDer = nullptr;
    const int xLength = i2d_ASN1_INTEGER(xInteger, &xDer);
    ASN1_INTEGER_free(xInteger);
    std::unique_ptr<PKCS8_PRIV_KEY_INFO, hvn::OpenSslDeleter<PKCS8_PRIV_KEY_INFO_free>> info(PKCS8_PRIV_KEY_INFO_new());
    ASSERT_TRUE(PKCS8_pkey_set0(info.get(), OBJ_nid2obj(NID_dsa), 0, V_ASN1_SEQUENCE, sequence, xDer, xLength));
    hvn::BioPtr bio(BIO_new(BIO_s_mem()));
    ASSERT_TRUE(PEM_write_bio_PKCS8_PRIV_KEY_INFO(bio.get(), info.get()));
    const std::string text = MemText(bio.get());
    // The child's status must be the one for error 30006, so a load that ends in any other way
    // fails the comparison.
    EXPECT_EQ(privtest::InBoundedChild([&] {
                  hvntest::ComPtr<IKeys> keys = hvntest::NewKeys();
                  return LoadText(keys.get(), text);
              }),
              KeysErrorStatus(30006));
}

TEST(KeyCheck, PutsRefuseDamagedNumbersAndKeepTheSlot) {
    const hvn::RsaFields f = hvn::GetRsaFields(TestRsa());
    Writer good, damaged;
    good.Str("ssh-rsa");
    damaged.Str("ssh-rsa");
    // One pass writes both blobs in the order n, e, d, p, q and then the three CRT numbers, so
    // they differ in iqmp alone.
    for (const BIGNUM* b : {f.n, f.e, f.d, f.p, f.q, f.dmp1, f.dmq1, f.iqmp}) {
        good.Mpint(b);
        // The comparison is of pointers, which picks out the iqmp field itself. The temporary from
        // Flipped lives until the end of the statement, long enough for Mpint to read it.
        damaged.Mpint(b == f.iqmp ? Flipped(b).get() : b);
    }
    hvntest::ComPtr<IKeys> keys = FilledKeys();
    const hvntest::SlotState before = hvntest::StateOf(keys.get(), RSAkey);
    EXPECT_KEYS_ERROR(keys->put_PrivateKey(RSAkey, hvntest::Bstr(damaged.Data()).get()), 30006);
    EXPECT_EQ(hvntest::StateOf(keys.get(), RSAkey), before);
    // Accepting the undamaged blob shows that the layout is right and that the refusal above came
    // from the changed number.
    EXPECT_EQ(keys->put_PrivateKey(RSAkey, hvntest::Bstr(good.Data()).get()), S_OK);
}
