// Load hands what OpenSSL does not read to the component's own readers: each format reaches its
// reader through the chain, from a file or as key text.
#include "tests/privkey/privkey_test_util.h"

using namespace hvntest;
using namespace privtest;

namespace {

constexpr char kPass[] = "chain secret";

class PuttyFiles {
public:
    static const PuttyFiles& Get() {
        static PuttyFiles files;
        return files;
    }
    std::string operator[](const std::string& name) const { return m_dir.File(name); }
    bool Made() const { return m_made; }

private:
    PuttyFiles() {
        const std::string d = ShellQuote(m_dir.path().string()) + "/";
        WriteFile(m_dir.File("pass"), kPass);
        const std::string pass = d + "pass";
        const std::string commands[] = {
            "puttygen -q -t rsa -b 1024 --ppk-param version=2 --new-passphrase " + pass + " -o " + d + "rsa.ppk",
            "puttygen -q -t dsa -b 1024 --ppk-param version=2 --new-passphrase /dev/null -o " + d + "dsa.ppk",
            "puttygen -q " + d + "rsa.ppk --old-passphrase " + pass + " -O private-sshcom --new-passphrase " + pass +
                " -o " + d + "rsa.sshcom",
            // Unencrypted: puttygen encrypts SSH1 files with a cipher the SSH1 reader does not know.
            "puttygen -q -t rsa1 -b 1024 --new-passphrase /dev/null -o " + d + "key.rsa1",
        };
        m_made = true;
        for (const std::string& c : commands)
            if (Run(c + " </dev/null 2>/dev/null").status != 0) {
                ADD_FAILURE() << "peer command failed: " << c;
                m_made = false;
            }
    }
    TempDir m_dir;
    bool m_made = false;
};

// puttygen's own view of the key.
std::string PuttyPublic(const std::string& file, const char* format) {
    CommandResult r = Run("puttygen " + ShellQuote(file) + " --old-passphrase " +
                          ShellQuote(PuttyFiles::Get()["pass"]) + " -O " + format + " </dev/null 2>/dev/null");
    EXPECT_EQ(r.status, 0) << file;
    return r.output;
}

// "bits e n" of an SSH1 public line, as the slot holds it.
std::string Ssh1View(IKeys* keys) {
    hvn::RsaFields f = hvn::GetRsaFields(RsaOf(keys));
    char* e = BN_bn2dec(f.e);
    char* n = BN_bn2dec(f.n);
    std::string view = std::to_string(BN_num_bits(f.n)) + " " + e + " " + n;
    OPENSSL_free(e);
    OPENSSL_free(n);
    return view;
}

}  // namespace

TEST(LoadChain, EachOwnFormatReachesItsReader) {
    REQUIRE_TOOL("puttygen");
    const PuttyFiles& f = PuttyFiles::Get();
    ASSERT_TRUE(f.Made());
    struct Case {
        std::string source;
        const char* password;
        SSHKeyTypes type;
        std::string peerFile;
    };
    const Case cases[] = {
        {f["rsa.ppk"], kPass, RSAkey, f["rsa.ppk"]},
        {f["dsa.ppk"], nullptr, DSAkey, f["dsa.ppk"]},
        {f["rsa.sshcom"], kPass, RSAkey, f["rsa.ppk"]},
        {ReadFile(f["rsa.ppk"]), kPass, RSAkey, f["rsa.ppk"]},
        {ReadFile(f["rsa.sshcom"]), kPass, RSAkey, f["rsa.ppk"]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.substr(0, 80));
        ComPtr<IKeys> keys = NewKeys();
        Variant password = c.password ? Variant::Str(c.password) : Variant();
        Bstr name(c.source);
        ASSERT_EQ(keys->Load(name.get(), password.get()), S_OK);
        EXPECT_EQ(KeyPart(PublicKeyOpenSSH(keys.get(), c.type)), KeyPart(PuttyPublic(c.peerFile, "public-openssh")));
        EXPECT_FALSE(SlotFilled(keys.get(), c.type == RSAkey ? DSAkey : RSAkey));
    }

    ComPtr<IKeys> keys = NewKeys();
    Variant password = Variant::Str("ignored by a plain file");
    Bstr name(f["key.rsa1"]);
    ASSERT_EQ(keys->Load(name.get(), password.get()), S_OK);
    EXPECT_EQ(PuttyPublic(f["key.rsa1"], "public").rfind(Ssh1View(keys.get()) + " ", 0), 0u);
    EXPECT_EQ(RSA_check_key(RsaOf(keys.get())), 1);
}

TEST(LoadChain, WrongPasswordForAnOwnFormatChangesNothing) {
    REQUIRE_TOOL("puttygen");
    const PuttyFiles& f = PuttyFiles::Get();
    ASSERT_TRUE(f.Made());
    for (const char* file : {"rsa.ppk", "rsa.sshcom"}) {
        ComPtr<IKeys> keys = NewKeys();
        Variant bits = Variant::I2(1024);
        ASSERT_EQ(keys->Generate(RSAkey, bits.get()), S_OK);
        const RSA* before = RsaOf(keys.get());
        Variant password = Variant::Str("not the chain secret");
        Bstr name(f[file]);
        EXPECT_KEYS_ERROR(keys->Load(name.get(), password.get()), 30006) << file;
        EXPECT_EQ(RsaOf(keys.get()), before) << file;
    }
}
