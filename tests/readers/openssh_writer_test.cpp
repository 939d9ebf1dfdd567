// The OpenSSH key file writer of the codec: what ssh-keygen and the reader make of its files,
// its defaults, and what it refuses.
#include "encoding/key_fields.h"
#include "keyfile/openssh_key.h"
#include "tests/readers/openssh_peer.h"
#include "tests/readers/reader_test_support.h"
#include "tests/support/test_support.h"

#include <sys/stat.h>

#include <string>

namespace {

using namespace readertest;

hvn::SshKey KeyOf(const RSA* rsa, const DSA* dsa) {
    if (rsa) return hvn::SshKey::FromRsa(hvn::RsaPtr(RSAPrivateKey_dup(rsa)));
    hvn::DsaPtr copy(DSAparams_dup(dsa));
    const hvn::DsaFields f = hvn::GetDsaFields(dsa);
    EXPECT_TRUE(DSA_set0_key(copy.get(), BN_dup(f.y), BN_dup(f.x)));
    return hvn::SshKey::FromDsa(std::move(copy));
}

std::string Write(const hvn::SshKey& key, const std::string& comment, const std::string& passphrase,
                  const hvn::openssh::WriteOptions& options = {}) {
    CSshBuffer out;
    const bool ok = hvn::openssh::WritePrivateKey(
        key, comment, {reinterpret_cast<const uint8_t*>(passphrase.data()), passphrase.size()}, options, out);
    return ok ? std::string(reinterpret_cast<const char*>(out.Ptr()), out.Length()) : "";
}

// Every cipher a key file can use, RSA and DSA, plain and encrypted: ssh-keygen derives the
// key's public line with the comment, and the reader takes the file back.
TEST(OpenSshWriter, WritesWhatSshKeygenReads) {
    const OpenSshPeerFiles& p = OpenSshPeer();
    hvntest::TempDir dir;
    const hvn::SshKey rsa = KeyOf(TestRsa(), nullptr), dsa = KeyOf(nullptr, TestDsa());
    struct Case {
        std::string cipher;  // empty: plain
        bool isDsa;
    };
    std::vector<Case> cases = {{"", false}, {"", true}, {"aes256-ctr", true}};
    for (const CipherFile& c : p.rsaByCipher) cases.push_back({c.cipher, false});
    for (const Case& c : cases) {
        SCOPED_TRACE((c.isDsa ? "DSA " : "RSA ") + (c.cipher.empty() ? "plain" : c.cipher));
        hvn::openssh::WriteOptions options;
        options.cipher = c.cipher.c_str();
        options.rounds = 2;
        const std::string comment = "written: " + (c.cipher.empty() ? "plain" : c.cipher);
        const std::string passphrase = c.cipher.empty() ? "" : kPassphrase;
        const std::string file = Write(c.isDsa ? dsa : rsa, comment, passphrase, options);
        ASSERT_FALSE(file.empty());
        hvntest::WriteFile(dir.File("id"), file);
        ASSERT_EQ(chmod(dir.File("id").c_str(), 0600), 0);
        const std::string line = hvntest::Run("ssh-keygen -y -P '" + passphrase + "' -f " + dir.File("id") +
                                              " 2>/dev/null </dev/null").output;
        const std::string expected = c.isDsa ? OpenSshLine(TestDsa()) : OpenSshLine(TestRsa());
        EXPECT_EQ(line, expected + " " + comment + "\n");
        const ReadResult back = ReadFile(Reader::OpenSsh, file, passphrase.c_str());
        EXPECT_TRUE(c.isDsa ? DsaIsConsistent(back.dsa.get()) : RsaIsConsistent(back.rsa.get()));
        if (!passphrase.empty()) {
            EXPECT_FALSE(ReadFile(Reader::OpenSsh, file, "").ok);
        }
    }
}

// PuTTY reads what ssh-keygen writes by default: plain, and aes256-ctr under bcrypt.
TEST(OpenSshWriter, PuttygenReadsTheDefaults) {
    REQUIRE_TOOL("puttygen");
    hvntest::TempDir dir;
    hvntest::WriteFile(dir.File("pw"), std::string(kPassphrase) + "\n");
    for (bool isDsa : {false, true}) {
        for (const std::string passphrase : {"", kPassphrase}) {
            SCOPED_TRACE(std::string(isDsa ? "DSA" : "RSA") + (passphrase.empty() ? " plain" : " encrypted"));
            const std::string file = Write(isDsa ? KeyOf(nullptr, TestDsa()) : KeyOf(TestRsa(), nullptr), "by us",
                                           passphrase);
            ASSERT_FALSE(file.empty());
            hvntest::WriteFile(dir.File("id"), file);
            const std::string line = hvntest::Run("puttygen " + dir.File("id") + " -O public-openssh -o /dev/stdout" +
                                                  " --old-passphrase " + (passphrase.empty() ? "/dev/null" : dir.File("pw")) +
                                                  " 2>/dev/null </dev/null").output;
            EXPECT_EQ(line, (isDsa ? OpenSshLine(TestDsa()) : OpenSshLine(TestRsa())) + " by us\n");
        }
    }
}

TEST(OpenSshWriter, DefaultsAreSshKeygens) {
    const hvn::SshKey rsa = KeyOf(TestRsa(), nullptr);
    const std::string first = Write(rsa, "c", kPassphrase), second = Write(rsa, "c", kPassphrase);
    for (const std::string& line : SplitLines(first)) EXPECT_LE(line.size(), 70u) << line;
    EXPECT_EQ(first.find('\r'), std::string::npos);
    const OpenSshLayout a = OpenSshLayout::Split(first), b = OpenSshLayout::Split(second);
    EXPECT_EQ(a.cipher, "aes256-ctr");
    EXPECT_EQ(a.kdf, "bcrypt");
    ASSERT_EQ(a.kdfOptions.size(), 4u + 16u + 4u);
    EXPECT_EQ(a.kdfOptions.substr(0, 4), Writer().U32(16).Data());  // salt length
    EXPECT_EQ(a.kdfOptions.substr(20), Writer().U32(16).Data());    // rounds
    EXPECT_EQ(a.keyCount, 1u);
    EXPECT_EQ(a.section.size() % 16, 0u);
    EXPECT_TRUE(a.tail.empty());
    // A fresh salt, and fresh check words, each time.
    EXPECT_NE(a.kdfOptions, b.kdfOptions);
    EXPECT_NE(a.section, b.section);

    const OpenSshLayout plain = OpenSshLayout::Split(Write(rsa, "c", ""));
    EXPECT_EQ(plain.cipher, "none");
    EXPECT_EQ(plain.kdf, "none");
    EXPECT_EQ(plain.kdfOptions, "");
    EXPECT_EQ(plain.section.size() % 8, 0u);
    EXPECT_EQ(plain.section.substr(0, 4), plain.section.substr(4, 4));
}

TEST(OpenSshWriter, RefusesWhatItCannotWriteWell) {
    const hvn::SshKey rsa = KeyOf(TestRsa(), nullptr), none;
    const hvn::SshKey publicOnly = hvn::SshKey::FromRsa(hvn::RsaPtr(RSAPublicKey_dup(TestRsa())));
    auto with = [](const char* cipher, uint32_t rounds) {
        hvn::openssh::WriteOptions o;
        o.cipher = cipher;
        o.rounds = rounds;
        return o;
    };
    EXPECT_EQ(Write(rsa, "", kPassphrase, with("aes512-ctr", 16)), "");
    EXPECT_EQ(Write(rsa, "", kPassphrase, with("aes256-ctr", 0)), "");
    EXPECT_EQ(Write(rsa, "", kPassphrase, with("aes256-ctr", hvn::openssh::MaxKdfRounds() + 1)), "");
    EXPECT_EQ(Write(none, "", ""), "");
    EXPECT_EQ(Write(publicOnly, "", ""), "");
    EXPECT_NE(Write(rsa, "", ""), "");
}

}  // namespace
