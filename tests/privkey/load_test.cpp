#include "tests/privkey/privkey_test_util.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cstring>
#include <vector>

using namespace hvntest;
using namespace privtest;

namespace {

// Key files made once by the peers for the whole program.
class PeerFiles {
public:
    static const PeerFiles& Get() {
        static PeerFiles files;
        return files;
    }
    std::string operator[](const std::string& name) const { return m_dir.File(name); }
    bool Made() const { return m_made; }

private:
    PeerFiles() { m_made = Make(); }

    bool Make() {
        const std::string kLegacy = "-provider legacy -provider default -passout 'pass:legacy secret'";
        const std::string d = ShellQuote(m_dir.path().string()) + "/";
        const std::string commands[] = {
            "ssh-keygen -q -m PEM -t rsa -b 2048 -N '' -C '' -f " + d + "rsa.pem",
            "ssh-keygen -q -m PEM -t rsa -b 1024 -N 'rsa secret' -C '' -f " + d + "rsa_enc.pem",
            "ssh-keygen -q -m PEM -t dsa -N '' -C '' -f " + d + "dsa.pem",
            "ssh-keygen -q -m PEM -t dsa -N 'dsa secret' -C '' -f " + d + "dsa_enc.pem",
            "ssh-keygen -q -t ed25519 -N '' -C '' -f " + d + "openssh_format",
            "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + d + "p8.pem",
            "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -aes-128-cbc -pass 'pass:p8 secret' -out " +
                d + "p8_enc.pem",
            "openssl pkcs8 -topk8 -nocrypt -in " + d + "dsa.pem -out " + d + "p8_dsa.pem",
            "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + d + "ec.pem",
            "openssl genpkey -algorithm ED25519 -out " + d + "ed25519.pem",
            "openssl req -x509 -new -key " + d + "rsa.pem -subj /CN=hvn -days 2 -out " + d + "cert.pem",
            "openssl pkcs12 -export -inkey " + d + "rsa.pem -in " + d + "cert.pem -passout 'pass:p12 secret' -out " + d +
                "rsa.p12",
            "openssl pkcs12 -export -legacy -inkey " + d + "rsa.pem -in " + d +
                "cert.pem -passout 'pass:p12 secret' -out " + d + "legacy.p12",
            "openssl pkcs12 -export -nocerts -inkey " + d + "dsa.pem -passout 'pass:p12 secret' -out " + d + "dsa.p12",
            "openssl pkcs8 -topk8 -in " + d + "rsa.pem -outform DER -v2 aes-256-cbc -passout 'pass:der secret' -out " +
                d + "rsa.der",
            "openssl pkcs8 -topk8 -in " + d + "dsa.pem -outform DER -v1 PBE-SHA1-3DES -passout 'pass:der secret' -out " +
                d + "dsa.der",
            "openssl pkcs8 -topk8 -in " + d + "rsa.pem -outform DER -v1 PBE-MD5-DES -provider legacy -provider default"
                " -passout 'pass:der secret' -out " + d + "rsa_des.der",
            "openssl pkcs8 -topk8 -nocrypt -in " + d + "rsa.pem -outform DER -out " + d + "plain.der",
            // Ciphers that OpenSSL 3 keeps in its legacy provider, traditional and PKCS#8.
            "openssl rsa -in " + d + "rsa.pem -traditional -des " + kLegacy + " -out " + d + "rsa_des.pem",
            "openssl rsa -in " + d + "rsa.pem -traditional -bf " + kLegacy + " -out " + d + "rsa_bf.pem",
            "openssl rsa -in " + d + "rsa.pem -traditional -seed " + kLegacy + " -out " + d + "rsa_seed.pem",
            "openssl dsa -in " + d + "dsa.pem -des " + kLegacy + " -out " + d + "dsa_des.pem",
            "openssl pkcs8 -topk8 -in " + d + "dsa.pem -v1 PBE-MD5-DES " + kLegacy + " -out " + d + "p8_des.pem",
            "chmod 600 " + d + "*.pem",
            ": > " + d + "empty",
            "head -c 3000 /dev/urandom > " + d + "garbage",
        };
        for (const std::string& c : commands)
            if (Run(c + " </dev/null").status != 0) {
                ADD_FAILURE() << "peer command failed: " << c;
                return false;
            }
        return MakeBadMac() && MakeTwoKeys();
    }

    static hvn::EvpPkeyPtr ReadPem(const std::string& file) {
        hvn::BioPtr bio(BIO_new_file(file.c_str(), "r"));
        return hvn::EvpPkeyPtr(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, const_cast<char*>(""))
                                   : nullptr);
    }

    // The peer's PKCS#12 with a MAC made under another password: the key bags stay intact.
    bool MakeBadMac() {
        hvn::BioPtr in(BIO_new_file((*this)["rsa.p12"].c_str(), "rb"));
        std::unique_ptr<PKCS12, hvn::OpenSslDeleter<PKCS12_free>> p12(in ? d2i_PKCS12_bio(in.get(), nullptr) : nullptr);
        if (!p12 || !PKCS12_set_mac(p12.get(), "not the password", -1, nullptr, 0, 2048, EVP_sha256())) return false;
        hvn::BioPtr out(BIO_new_file((*this)["badmac.p12"].c_str(), "wb"));
        return out && i2d_PKCS12_bio(out.get(), p12.get()) == 1;
    }

    // No CLI writes two key bags; build it: rsa.pem's key first, then p8.pem's.
    bool MakeTwoKeys() {
        hvn::EvpPkeyPtr first = ReadPem((*this)["rsa.pem"]), second = ReadPem((*this)["p8.pem"]);
        if (!first || !second) return false;
        STACK_OF(PKCS12_SAFEBAG)* bags = nullptr;
        STACK_OF(PKCS7)* safes = nullptr;
        const char* pass = "p12 secret";
        const int shrouded = NID_pbe_WithSHA1And3_Key_TripleDES_CBC;
        bool ok = PKCS12_add_key(&bags, first.get(), 0, 2048, shrouded, pass) &&
                  PKCS12_add_key(&bags, second.get(), 0, 2048, shrouded, pass) &&
                  PKCS12_add_safe(&safes, bags, -1, 0, pass);
        sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
        std::unique_ptr<PKCS12, hvn::OpenSslDeleter<PKCS12_free>> p12(ok ? PKCS12_add_safes(safes, 0) : nullptr);
        sk_PKCS7_pop_free(safes, PKCS7_free);
        if (!p12 || !PKCS12_set_mac(p12.get(), pass, -1, nullptr, 0, 2048, EVP_sha256())) return false;
        hvn::BioPtr out(BIO_new_file((*this)["two.p12"].c_str(), "wb"));
        return out && i2d_PKCS12_bio(out.get(), p12.get()) == 1;
    }

    TempDir m_dir;
    bool m_made = false;
};

#define REQUIRE_PEERS()                    \
    REQUIRE_TOOL("ssh-keygen");            \
    REQUIRE_TOOL("openssl");               \
    ASSERT_TRUE(PeerFiles::Get().Made())

const PeerFiles& Files() { return PeerFiles::Get(); }

void SetPassword(Variant& v, const char* password) {
    if (!password) return;
    Bstr text(password);
    v.get().vt = VT_BSTR;
    v.get().bstrVal = SysAllocStringLen(text.get(), text.Length());
}

ComPtr<IKeys> Prefilled() {
    ComPtr<IKeys> keys = NewKeys();
    Variant bits = Variant::I2(1024);
    EXPECT_EQ(keys->Generate(RSAkey, bits.get()), S_OK);
    EXPECT_EQ(keys->Generate(DSAkey, bits.get()), S_OK);
    return keys;
}

// The private half belongs to the public one.
void ExpectCompletePrivateKey(IKeys* keys, SSHKeyTypes type) {
    if (type == RSAkey) {
        EXPECT_EQ(RSA_check_key(RsaOf(keys)), 1);
        return;
    }
    hvn::DsaFields f = hvn::GetDsaFields(DsaOf(keys));
    ASSERT_NE(f.x, nullptr);
    hvn::BignumPtr y(BN_new());
    hvn::BnCtxPtr ctx(BN_CTX_new());
    ASSERT_TRUE(BN_mod_exp(y.get(), f.g, f.x, f.p, ctx.get()));
    EXPECT_EQ(BN_cmp(y.get(), f.y), 0);
}

std::string TextOf(const std::string& file) { return ReadFile(file); }

}  // namespace

TEST(Load, PeerFilesLoadIntoTheSlotOfTheirType) {
    REQUIRE_PEERS();
    struct Case {
        std::string source;        // path, or the key text itself
        const char* password;      // null: argument omitted
        SSHKeyTypes type;
        std::string peerView;      // the key as the peer sees it
    };
    const PeerFiles& f = Files();
    const std::string rsa = PeerPublicKey(f["rsa.pem"]), dsa = PeerPublicKey(f["dsa.pem"]);
    const std::string rsaEnc = PeerPublicKey(f["rsa_enc.pem"], "rsa secret");
    const std::string dsaEnc = PeerPublicKey(f["dsa_enc.pem"], "dsa secret");
    const Case cases[] = {
        {f["rsa.pem"], nullptr, RSAkey, rsa},
        {f["rsa.pem"], "unused by a plain key", RSAkey, rsa},
        {f["rsa_enc.pem"], "rsa secret", RSAkey, rsaEnc},
        {f["dsa.pem"], nullptr, DSAkey, dsa},
        {f["dsa_enc.pem"], "dsa secret", DSAkey, dsaEnc},
        {f["p8.pem"], nullptr, RSAkey, PeerPublicKey(f["p8.pem"])},
        {f["p8_enc.pem"], "p8 secret", RSAkey, PeerPublicKey(f["p8_enc.pem"], "p8 secret")},
        {f["p8_dsa.pem"], nullptr, DSAkey, dsa},
        {f["rsa.p12"], "p12 secret", RSAkey, rsa},
        {f["legacy.p12"], "p12 secret", RSAkey, rsa},
        {f["badmac.p12"], "p12 secret", RSAkey, rsa},
        {f["two.p12"], "p12 secret", RSAkey, PeerPublicKey(f["p8.pem"])},
        {f["dsa.p12"], "p12 secret", DSAkey, dsa},
        {f["rsa.der"], "der secret", RSAkey, rsa},
        {f["dsa.der"], "der secret", DSAkey, dsa},
        {f["rsa_des.der"], "der secret", RSAkey, rsa},
        {f["rsa_des.pem"], "legacy secret", RSAkey, rsa},
        {f["rsa_bf.pem"], "legacy secret", RSAkey, rsa},
        {f["rsa_seed.pem"], "legacy secret", RSAkey, rsa},
        {f["dsa_des.pem"], "legacy secret", DSAkey, dsa},
        {f["p8_des.pem"], "legacy secret", DSAkey, dsa},
        {TextOf(f["rsa.pem"]), nullptr, RSAkey, rsa},
        {TextOf(f["dsa_enc.pem"]), "dsa secret", DSAkey, dsaEnc},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.substr(0, 80));
        ComPtr<IKeys> keys = Prefilled();
        const SSHKeyTypes other = c.type == RSAkey ? DSAkey : RSAkey;
        const void* kept = SlotOf(keys.get(), other);
        Variant password;
        SetPassword(password, c.password);
        Bstr name(c.source);
        ASSERT_EQ(keys->Load(name.get(), password.get()), S_OK);
        EXPECT_EQ(KeyPart(PublicKeyOpenSSH(keys.get(), c.type)), c.peerView);
        ExpectCompletePrivateKey(keys.get(), c.type);
        EXPECT_EQ(SlotOf(keys.get(), other), kept) << "the other slot was touched";
    }
}

TEST(Load, PasswordByReferenceAndNameUpToItsZero) {
    REQUIRE_PEERS();
    ComPtr<IKeys> keys = NewKeys();
    BSTR held = SysAllocString(u"rsa secret");
    Variant password;
    password.get().vt = VT_BSTR | VT_BYREF;
    password.get().pbstrVal = &held;
    Bstr name(Files()["rsa_enc.pem"]);
    EXPECT_EQ(keys->Load(name.get(), password.get()), S_OK);
    SysFreeString(held);
    EXPECT_EQ(KeyPart(PublicKeyOpenSSH(keys.get(), RSAkey)), PeerPublicKey(Files()["rsa_enc.pem"], "rsa secret"));

    ComPtr<IKeys> other = NewKeys();
    Bstr cut(Files()["dsa.pem"] + std::string("\0.missing", 9));
    EXPECT_EQ(other->Load(cut.get(), Variant().get()), S_OK);
    EXPECT_EQ(KeyPart(PublicKeyOpenSSH(other.get(), DSAkey)), PeerPublicKey(Files()["dsa.pem"]));
}

TEST(Load, RsaThenDsaFillsBothSlots) {
    REQUIRE_PEERS();
    ComPtr<IKeys> keys = NewKeys();
    Bstr rsa(Files()["rsa.pem"]), dsa(Files()["dsa.pem"]);
    ASSERT_EQ(keys->Load(rsa.get(), Variant().get()), S_OK);
    const RSA* loaded = RsaOf(keys.get());
    ASSERT_EQ(keys->Load(dsa.get(), Variant().get()), S_OK);
    EXPECT_EQ(RsaOf(keys.get()), loaded);
    EXPECT_EQ(KeyPart(PublicKeyOpenSSH(keys.get(), RSAkey)), PeerPublicKey(Files()["rsa.pem"]));
    EXPECT_EQ(KeyPart(PublicKeyOpenSSH(keys.get(), DSAkey)), PeerPublicKey(Files()["dsa.pem"]));
}

TEST(Load, FailuresLeaveBothSlotsAsTheyWere) {
    REQUIRE_PEERS();
    struct Case {
        std::string source;
        const char* password;
        int32_t error;
    };
    const PeerFiles& f = Files();
    const Case cases[] = {
        {f["no such file"], nullptr, 30006},
        {f["empty"], nullptr, 30006},
        {f["garbage"], "any", 30006},
        {f["rsa_enc.pem"], nullptr, 30006},
        {f["rsa_enc.pem"], "", 30006},
        {f["rsa_enc.pem"], "wrong", 30006},
        {f["dsa_enc.pem"], "rsa secret", 30006},
        {f["p8_enc.pem"], "wrong", 30006},
        {f["rsa.p12"], "wrong", 30006},
        {f["rsa.p12"], nullptr, 30006},
        {f["rsa.der"], "wrong", 30006},
        {f["plain.der"], nullptr, 30006},        // unencrypted DER is no OpenSSL-stage format
        {f["openssh_format"], nullptr, 30007},   // an Ed25519 key in OpenSSH's own format
        {"-----BEGIN RSA PRIVATE KEY-----\nnot base64\n-----END RSA PRIVATE KEY-----\n", nullptr, 30006},
        {f["ec.pem"], nullptr, 30007},
        {f["ed25519.pem"], nullptr, 30007},
        {TextOf(f["ec.pem"]), nullptr, 30007},
        {"", nullptr, 30005},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.substr(0, 80));
        ComPtr<IKeys> keys = Prefilled();
        const RSA* rsa = RsaOf(keys.get());
        const DSA* dsa = DsaOf(keys.get());
        Variant password;
        SetPassword(password, c.password);
        Bstr name(c.source);
        EXPECT_KEYS_ERROR(keys->Load(name.get(), password.get()), c.error);
        EXPECT_EQ(RsaOf(keys.get()), rsa);
        EXPECT_EQ(DsaOf(keys.get()), dsa);
    }
    ComPtr<IKeys> keys = NewKeys();
    EXPECT_KEYS_ERROR(keys->Load(nullptr, Variant().get()), 30005);
    EXPECT_FALSE(SlotFilled(keys.get(), RSAkey));
    EXPECT_FALSE(SlotFilled(keys.get(), DSAkey));
}

TEST(Load, PasswordGivenAsNumberIsNoPassword) {
    REQUIRE_PEERS();
    ComPtr<IKeys> keys = NewKeys();
    Variant number = Variant::I4(1234);
    Bstr plain(Files()["rsa.pem"]), encrypted(Files()["rsa_enc.pem"]);
    EXPECT_EQ(keys->Load(plain.get(), number.get()), S_OK);
    const RSA* rsa = RsaOf(keys.get());
    EXPECT_KEYS_ERROR(keys->Load(encrypted.get(), number.get()), 30006);
    EXPECT_EQ(RsaOf(keys.get()), rsa);
}

TEST(Load, EncryptedKeyWithoutPasswordNeverPrompts) {
    REQUIRE_PEERS();
    const std::string file = Files()["rsa_enc.pem"];
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // No terminal, no input: a prompt would show on standard error or fail to read.
        setsid();
        alarm(30);
        const int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(err[1], 2);
        close(err[0]);
        ComPtr<IKeys> keys = NewKeys();
        Bstr name(file);
        const bool refused = keys->Load(name.get(), Variant().get()) == KeysErrorStatus(30006);
        const bool untouched = RsaOf(keys.get()) == nullptr;
        _exit(refused && untouched ? 0 : 1);
    }
    close(err[1]);
    std::string written;
    char chunk[256];
    ssize_t n;
    while ((n = read(err[0], chunk, sizeof chunk)) > 0) written.append(chunk, static_cast<size_t>(n));
    close(err[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the load did not return";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(written, "") << "something was asked for";
}

// Bodies the direct readings of plain PEM and PKCS#8 do not take whole: each loads exactly when
// OpenSSL's own PEM reader reads it, and then gives the same key.
TEST(Load, OddPemBodiesLoadExactlyWhenOpenSslReadsThem) {
    REQUIRE_PEERS();
    auto relabel = [](std::string text, const std::string& from, const std::string& to) {
        for (const char* edge : {"-----BEGIN ", "-----END "}) {
            const size_t at = text.find(edge + from);
            if (at != std::string::npos) text.replace(at + std::strlen(edge), from.size(), to);
        }
        return text;
    };
    // A DSA PrivateKeyInfo of dsa.pem's parameters around the given private key bytes.
    auto dsaPkcs8 = [](const std::vector<uint8_t>& privateKey, int parameterType) {
        hvn::BioPtr in(BIO_new_file(Files()["dsa.pem"].c_str(), "r"));
        hvn::DsaPtr dsa(in ? PEM_read_bio_DSAPrivateKey(in.get(), nullptr, nullptr, nullptr) : nullptr);
        unsigned char* params = nullptr;
        const int paramsLength = dsa ? i2d_DSAparams(dsa.get(), &params) : -1;
        ASN1_STRING* sequence = ASN1_STRING_new();
        ASN1_STRING_set(sequence, params, paramsLength);
        OPENSSL_free(params);
        auto* key = static_cast<unsigned char*>(OPENSSL_memdup(privateKey.data(), privateKey.size()));
        std::unique_ptr<PKCS8_PRIV_KEY_INFO, hvn::OpenSslDeleter<PKCS8_PRIV_KEY_INFO_free>> info(PKCS8_PRIV_KEY_INFO_new());
        if (!PKCS8_pkey_set0(info.get(), OBJ_nid2obj(NID_dsa), 0, parameterType,
                             parameterType == V_ASN1_SEQUENCE ? sequence : nullptr, key,
                             static_cast<int>(privateKey.size()))) {
            ADD_FAILURE() << "PKCS8_pkey_set0";
        }
        if (parameterType != V_ASN1_SEQUENCE) ASN1_STRING_free(sequence);
        hvn::BioPtr out(BIO_new(BIO_s_mem()));
        PEM_write_bio_PKCS8_PRIV_KEY_INFO(out.get(), info.get());
        char* data = nullptr;
        const long length = BIO_get_mem_data(out.get(), &data);
        return std::string(data, static_cast<size_t>(length));
    };
    const std::string rsa = TextOf(Files()["rsa.pem"]), p8 = TextOf(Files()["p8.pem"]);
    std::string withHeader = rsa;
    withHeader.insert(withHeader.find('\n') + 1, "Comment: not a cipher\n\n");
    std::string procType = rsa;
    procType.insert(procType.find('\n') + 1, "Proc-Type: 4,MIC-ONLY\n\n");
    const std::string texts[] = {
        withHeader,
        procType,
        relabel(rsa, "RSA PRIVATE KEY", "PRIVATE KEY"),  // traditional body under the PKCS#8 label
        relabel(p8, "PRIVATE KEY", "RSA PRIVATE KEY"),   // and the other way round
        relabel(TextOf(Files()["dsa.pem"]), "DSA PRIVATE KEY", "RSA PRIVATE KEY"),
        dsaPkcs8({0x02, 0x01, 0x05}, V_ASN1_SEQUENCE),        // x = 5
        dsaPkcs8({0x02, 0x01, 0xFB}, V_ASN1_SEQUENCE),        // x = -5
        dsaPkcs8({0x04, 0x01, 0x05}, V_ASN1_SEQUENCE),        // x as an OCTET STRING
        dsaPkcs8({0x02, 0x01, 0x05}, V_ASN1_NULL),            // no parameters
        dsaPkcs8({0x02, 0x01, 0x05, 0x00}, V_ASN1_SEQUENCE),  // a byte after the number
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 120));
        const std::string file = Files()["odd.pem"];
        WriteFile(file, text);
        hvn::BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
        hvn::EvpPkeyPtr peer(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, const_cast<char*>("")));
        ERR_clear_error();
        ComPtr<IKeys> keys = NewKeys();
        Bstr name(file);
        const HRESULT hr = keys->Load(name.get(), Variant().get());
        if (!peer) {
            EXPECT_NE(hr, S_OK);
            continue;
        }
        ASSERT_EQ(hr, S_OK);
        const SSHKeyTypes type = EVP_PKEY_get_base_id(peer.get()) == EVP_PKEY_RSA ? RSAkey : DSAkey;
        if (type == RSAkey) {
            EXPECT_EQ(BN_cmp(hvn::GetRsaFields(RsaOf(keys.get())).n, RSA_get0_n(EVP_PKEY_get0_RSA(peer.get()))), 0);
        } else {
            EXPECT_EQ(BN_cmp(hvn::GetDsaFields(DsaOf(keys.get())).y, DSA_get0_pub_key(EVP_PKEY_get0_DSA(peer.get()))), 0);
        }
        ExpectCompletePrivateKey(keys.get(), type);
    }
}
