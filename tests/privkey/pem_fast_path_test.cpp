// The PEM stage of Load and PublicKeyLoad against OpenSSL's own readers, which decide what a PEM
// file holds: header lines, labels and blocks around the key that the fast paths must read as
// OpenSSL does.
#include "tests/privkey/privkey_test_util.h"

#include <openssl/dsa.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <regex>

using namespace hvntest;
using namespace privtest;

namespace {

constexpr const char* kPassword = "pem password";

std::string MemText(BIO* bio) {
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    return std::string(data, n > 0 ? static_cast<size_t>(n) : 0);
}

std::string TraditionalPem(IKeys* keys, const EVP_CIPHER* cipher) {
    hvn::BioPtr bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_RSAPrivateKey(bio.get(), RsaOf(keys), cipher, nullptr, 0, nullptr, const_cast<char*>(kPassword));
    return MemText(bio.get());
}

std::string Pkcs8Pem(IKeys* keys) {
    hvn::EvpPkeyPtr pkey(EVP_PKEY_new());
    EVP_PKEY_set1_RSA(pkey.get(), const_cast<RSA*>(RsaOf(keys)));
    hvn::BioPtr bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PKCS8PrivateKey(bio.get(), pkey.get(), nullptr, nullptr, 0, nullptr, nullptr);
    return MemText(bio.get());
}

std::string Edit(const std::string& text, const std::string& pattern, const std::string& with) {
    return std::regex_replace(text, std::regex(pattern), with, std::regex_constants::format_first_only);
}

// OpenSSL's answer: does its PEM reader find a private key, with the password as Load gives it?
bool OpenSslReads(const std::string& text) {
    hvn::BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    hvn::EvpPkeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, const_cast<char*>(kPassword)));
    ERR_clear_error();
    return key != nullptr;
}

const char* kDamagedCertificate =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBszCCAVmgAwIBAgIUQ2Vy\n"
    "-----END CERTIFICAT-----\n";
const char* kPgpSignature =
    "-----BEGIN PGP SIGNATURE-----\n"
    "\n"
    "iQEzBAEBCAAdFiEEabcdefghijklmnopqrstuvwxyz0123456789\n"
    "=ab12\n"
    "-----END PGP SIGNATURE-----\n";

}  // namespace

TEST(PemFastPath, LoadAgreesWithOpenSslsReader) {
    ComPtr<IKeys> source = RsaKeyPair();
    const std::string cbc = TraditionalPem(source.get(), EVP_aes_128_cbc());
    const std::string plain8 = Pkcs8Pem(source.get());
    const std::string mislabelled = Edit(Edit(plain8, "BEGIN PRIVATE KEY", "BEGIN ENCRYPTED PRIVATE KEY"),
                                         "END PRIVATE KEY", "END ENCRYPTED PRIVATE KEY");
    const struct {
        const char* name;
        std::string text;
        bool loads;  // what OpenSSL's reader says, checked below
    } cases[] = {
        {"AES-128-CBC as written", cbc, true},
        {"a blank before the comma", Edit(cbc, "AES-128-CBC,", "AES-128-CBC ,"), true},
        {"blanks around 4,", Edit(cbc, "Proc-Type: 4,", "Proc-Type:\t4, "), true},
        {"text after ENCRYPTED", Edit(cbc, "4,ENCRYPTED", "4,ENCRYPTEDX"), false},
        {"Proc-Type 3", Edit(cbc, "4,ENCRYPTED", "3,ENCRYPTED"), false},
        {"indented DEK-Info", Edit(cbc, "\nDEK-Info:", "\n DEK-Info:"), false},
        {"a cipher without an IV, given one", Edit(cbc, "AES-128-CBC,[0-9A-F]+", "AES-128-ECB,00"), false},
        {"an unknown cipher", Edit(cbc, "AES-128-CBC", "AES-128-XYZ"), false},
        {"a short IV", Edit(cbc, "(DEK-Info: AES-128-CBC,[0-9A-F]{30})[0-9A-F]{2}", "$1"), false},
        {"plain key info labelled ENCRYPTED PRIVATE KEY", mislabelled, true},
        {"ENCRYPTED PRIVATE KEY with Proc-Type 3",
         Edit(mislabelled, "KEY-----\n", "KEY-----\nProc-Type: 3,ENCRYPTED\nDEK-Info: AES-128-CBC,00\n\n"), false},
        {"a damaged certificate first", kDamagedCertificate + plain8, true},
        {"a PGP signature first", kPgpSignature + cbc, true},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(OpenSslReads(c.text), c.loads) << "OpenSSL's reader says otherwise";
        const std::string file = dir.File("key.pem");
        WriteFile(file, c.text);
        ComPtr<IKeys> keys = NewKeys();
        Variant password = Variant::Str(kPassword);
        const HRESULT hr = keys->Load(Bstr(file).get(), password.get());
        if (c.loads) {
            EXPECT_EQ(hr, S_OK);
            EXPECT_EQ(PrivateBlob(keys.get(), RSAkey), PrivateBlob(source.get(), RSAkey));
        } else {
            EXPECT_KEYS_ERROR(hr, 30006);
        }
    }
}

TEST(PemFastPath, PublicKeyLoadAgreesWithOpenSslsReader) {
    // A DSA key whose y is negative, as DER can write it: OpenSSL's reader takes it, no SSH peer
    // does (ssh-keygen refuses the line it would give).
    ComPtr<IKeys> keys = NewKeys();
    Variant bits = Variant::I2(1024);
    ASSERT_EQ(keys->Generate(DSAkey, bits.get()), S_OK);
    hvn::DsaPtr dsa(DSAparams_dup(DsaOf(keys.get())));
    hvn::BignumPtr y(BN_dup(hvn::GetDsaFields(DsaOf(keys.get())).y));
    ASSERT_TRUE(dsa && y);
    BN_set_negative(y.get(), 1);
    ASSERT_TRUE(DSA_set0_key(dsa.get(), y.release(), nullptr));
    hvn::BioPtr bio(BIO_new(BIO_s_mem()));
    ASSERT_TRUE(PEM_write_bio_DSA_PUBKEY(bio.get(), dsa.get()));
    const std::string negative = MemText(bio.get());

    TempDir dir;
    const std::string file = dir.File("negative.pem");
    WriteFile(file, negative);
    const SlotState before = StateOf(keys.get(), DSAkey);
    EXPECT_KEYS_ERROR(keys->PublicKeyLoad(Bstr(file).get()), 30006);
    EXPECT_TRUE(StateOf(keys.get(), DSAkey) == before);
}
