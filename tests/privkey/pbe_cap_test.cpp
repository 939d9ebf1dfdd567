// Encrypted PKCS#8 and PKCS#12 content whose key derivation would pass the Load's work budget
// is refused before any key is derived from the password; the budget is one for all of a Load.
#include "tests/privkey/privkey_test_util.h"

#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include "keyfile/kdf_budget.h"
#include "privkey/pbe_context.h"

using namespace hvntest;
using namespace privtest;

namespace {

using AlgorPtr = std::unique_ptr<X509_ALGOR, hvn::OpenSslDeleter<X509_ALGOR_free>>;
using SigPtr = std::unique_ptr<X509_SIG, hvn::OpenSslDeleter<X509_SIG_free>>;

unsigned char kSalt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
unsigned char kIv[16] = {};

// Parameters only: building them derives nothing.
AlgorPtr Pbes2(int64_t iterations, int prf = NID_hmacWithSHA256) {
    return AlgorPtr(
        PKCS5_pbe2_set_iv(EVP_aes_256_cbc(), static_cast<int>(iterations), kSalt, sizeof kSalt, kIv, prf));
}

AlgorPtr Scrypt(uint64_t n, uint64_t r, uint64_t p) {
    return AlgorPtr(PKCS5_pbe2_set_scrypt(EVP_aes_256_cbc(), kSalt, sizeof kSalt, kIv, n, r, p));
}

AlgorPtr Pbes1(int nid, int64_t iterations) {
    return AlgorPtr(PKCS5_pbe_set(nid, static_cast<int>(iterations), kSalt, sizeof kSalt));
}

// An EncryptedPrivateKeyInfo with the given algorithm over bytes that decrypt to nothing.
SigPtr Encrypted(const X509_ALGOR* algorithm) {
    SigPtr sig(X509_SIG_new());
    X509_ALGOR* alg = nullptr;
    ASN1_OCTET_STRING* digest = nullptr;
    X509_SIG_getm(sig.get(), &alg, &digest);
    const unsigned char body[64] = {};
    if (!X509_ALGOR_copy(alg, algorithm) || !ASN1_OCTET_STRING_set(digest, body, sizeof body)) return nullptr;
    return sig;
}

std::string Der(const SigPtr& sig) {
    unsigned char* der = nullptr;
    const int n = i2d_X509_SIG(sig.get(), &der);
    std::string out(reinterpret_cast<char*>(der), n > 0 ? static_cast<size_t>(n) : 0);
    OPENSSL_free(der);
    return out;
}

std::string Pem(const SigPtr& sig) {
    hvn::BioPtr bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PKCS8(bio.get(), sig.get());
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(n));
}

// A PKCS#12 file whose one shrouded key bag holds the encrypted key; no MAC, none is verified.
std::string Pkcs12(const SigPtr& sig) {
    X509_SIG* copy = X509_SIG_new();
    X509_ALGOR* alg = nullptr;
    ASN1_OCTET_STRING* digest = nullptr;
    X509_SIG_getm(copy, &alg, &digest);
    const X509_ALGOR* fromAlg = nullptr;
    const ASN1_OCTET_STRING* fromDigest = nullptr;
    X509_SIG_get0(sig.get(), &fromAlg, &fromDigest);
    X509_ALGOR_copy(alg, fromAlg);
    ASN1_STRING_copy(digest, fromDigest);
    STACK_OF(PKCS12_SAFEBAG)* bags = sk_PKCS12_SAFEBAG_new_null();
    sk_PKCS12_SAFEBAG_push(bags, PKCS12_SAFEBAG_create0_pkcs8(copy));
    STACK_OF(PKCS7)* safes = nullptr;
    PKCS12_add_safe(&safes, bags, -1, 0, nullptr);
    sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
    std::unique_ptr<PKCS12, hvn::OpenSslDeleter<PKCS12_free>> p12(PKCS12_add_safes(safes, 0));
    sk_PKCS7_pop_free(safes, PKCS7_free);
    unsigned char* der = nullptr;
    const int n = p12 ? i2d_PKCS12(p12.get(), &der) : 0;
    std::string out(reinterpret_cast<char*>(der), n > 0 ? static_cast<size_t>(n) : 0);
    OPENSSL_free(der);
    return out;
}

}  // namespace

TEST(PbeCap, WorkPastTheBudgetIsRefusedUnread) {
    struct Case {
        const char* name;
        AlgorPtr algorithm;
        bool accepted;
    };
    Case cases[] = {
        {"PBES2, OpenSSL's default", Pbes2(2048), true},
        {"PBES2, 900,000", Pbes2(900000), true},
        {"PBES2, 1,000,000", Pbes2(1000000), false},
        {"PBES2, 2^31 - 1", Pbes2(INT32_MAX), false},
        // SHA-1 gives 20 bytes: an AES-256 key takes two runs of the iterations.
        {"PBES2 HMAC-SHA-1, 450,000", Pbes2(450000, NID_hmacWithSHA1), true},
        {"PBES2 HMAC-SHA-1, 500,000", Pbes2(500000, NID_hmacWithSHA1), false},
        {"PKCS#5 v1, 900,000", Pbes1(NID_pbeWithMD5AndDES_CBC, 900000), true},
        {"PKCS#5 v1, 1,000,000", Pbes1(NID_pbeWithMD5AndDES_CBC, 1000000), false},
        {"PKCS#12 PBE, 2048", Pbes1(NID_pbe_WithSHA1And3_Key_TripleDES_CBC, 2048), true},
        {"PKCS#12 PBE, 2^31 - 1", Pbes1(NID_pbe_WithSHA1And3_Key_TripleDES_CBC, INT32_MAX), false},
        {"scrypt, N 2^14 r 8 p 1", Scrypt(16384, 8, 1), true},
        {"scrypt, N 2^14 r 8 p 24", Scrypt(16384, 8, 24), false},
        {"scrypt, N 2 r 1 p 15000", Scrypt(2, 1, 15000), true},
        {"scrypt, N 16 r 1 p 200000", Scrypt(16, 1, 200000), false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.algorithm) << c.name;
        hvn::CKdfBudget budget;
        const hvn::CKdfBudgetScope scope(budget);
        EXPECT_EQ(ChargePbeWork(c.algorithm.get()), c.accepted) << c.name;
        EXPECT_EQ(budget.Exceeded(), !c.accepted) << c.name;
    }
}

TEST(PbeCap, OneBudgetForEveryDerivationOfALoad) {
    const AlgorPtr algorithm = Pbes2(600000);
    hvn::CKdfBudget budget;
    const hvn::CKdfBudgetScope scope(budget);
    EXPECT_TRUE(ChargePbeWork(algorithm.get()));
    EXPECT_FALSE(ChargePbeWork(algorithm.get()));
    // The message counts what was asked for in rounds of ssh-keygen's bcrypt.
    EXPECT_EQ(budget.AskedRounds(), 165u);
    EXPECT_EQ(budget.LimitRounds(), 128u);
}

TEST(PbeCap, LoadRefusesAHugeCountAtOnce) {
    struct Case {
        const char* name;
        std::string (*file)(const SigPtr&);
    };
    const Case cases[] = {{"DER PKCS#8", Der}, {"PEM PKCS#8", Pem}, {"PKCS#12 shrouded key bag", Pkcs12}};
    const SigPtr sig = Encrypted(Pbes2(INT32_MAX).get());
    ASSERT_TRUE(sig);
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.File("huge");
        WriteFile(file, c.file(sig));
        ComPtr<IKeys> keys = RsaKeyPair();
        const SlotState before = StateOf(keys.get(), RSAkey);
        EXPECT_EQ(InBoundedChild([&] {
                      Variant password = Variant::Str("any password");
                      const HRESULT hr = keys->Load(Bstr(file).get(), password.get());
                      return StateOf(keys.get(), RSAkey) == before ? hr : E_FAIL;
                  }),
                  KeysErrorStatus(30006));
    }
}

TEST(PbeCap, KeyBagsOfOnePkcs12FileShareTheBudget) {
    // Two shrouded bags, keys A then B, at 600,000 PBKDF2 iterations each: either fits the budget
    // alone, both do not. The walk stops at B's bag, and a key found before the walk stopped is
    // still loaded: A, where a budget per derivation would give B.
    ComPtr<IKeys> a = RsaKeyPair(), b = RsaKeyPair();
    const char* password = "bags share one budget";
    STACK_OF(PKCS12_SAFEBAG)* bags = nullptr;
    for (IKeys* k : {a.get(), b.get()}) {
        hvn::EvpPkeyPtr pkey(EVP_PKEY_new());
        ASSERT_TRUE(pkey && EVP_PKEY_set1_RSA(pkey.get(), const_cast<RSA*>(RsaOf(k))));
        ASSERT_TRUE(PKCS12_add_key(&bags, pkey.get(), 0, 600000, NID_aes_256_cbc, password));
    }
    STACK_OF(PKCS7)* safes = nullptr;
    ASSERT_TRUE(PKCS12_add_safe(&safes, bags, -1, 0, nullptr));
    sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
    std::unique_ptr<PKCS12, hvn::OpenSslDeleter<PKCS12_free>> p12(PKCS12_add_safes(safes, 0));
    sk_PKCS7_pop_free(safes, PKCS7_free);
    unsigned char* der = nullptr;
    const int n = p12 ? i2d_PKCS12(p12.get(), &der) : 0;
    ASSERT_GT(n, 0);
    TempDir dir;
    const std::string file = dir.File("two-bags.p12");
    WriteFile(file, std::string(reinterpret_cast<char*>(der), static_cast<size_t>(n)));
    OPENSSL_free(der);

    ComPtr<IKeys> keys = NewKeys();
    Variant pass = Variant::Str(password);
    ASSERT_EQ(keys->Load(Bstr(file).get(), pass.get()), S_OK);
    EXPECT_EQ(PrivateBlob(keys.get(), RSAkey), PrivateBlob(a.get(), RSAkey));
}

TEST(PbeCap, PublicKeyLoadDerivesNothing) {
    // OpenSSL's public reader would decrypt the private block with the empty passphrase at the
    // file's count (hours at 2^31 - 1), before it reached the public key behind it.
    const SigPtr sig = Encrypted(Pbes2(INT32_MAX).get());
    ASSERT_TRUE(sig);
    ComPtr<IKeys> source = RsaKeyPair();
    hvn::BioPtr bio(BIO_new(BIO_s_mem()));
    ASSERT_TRUE(PEM_write_bio_RSA_PUBKEY(bio.get(), RsaOf(source.get())));
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    const std::string publicPem(data, static_cast<size_t>(length));
    TempDir dir;
    const struct {
        const char* name;
        std::string text;
        HRESULT expected;
    } cases[] = {
        {"the private block alone", Pem(sig), KeysErrorStatus(30006)},
        {"the private block, then a public key", Pem(sig) + publicPem, S_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.File("mixed.pem");
        WriteFile(file, c.text);
        EXPECT_EQ(InBoundedChild([&] {
                      ComPtr<IKeys> keys = NewKeys();
                      return keys->PublicKeyLoad(Bstr(file).get());
                  }),
                  c.expected);
    }
}
