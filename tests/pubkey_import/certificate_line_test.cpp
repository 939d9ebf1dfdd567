// A certificate line where a public key is expected stands for the key it certifies, on the
// objects of the newer key types; class Keys answers it as it always did.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

using namespace hvntest;

namespace {

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// "type base64" of a .pub line: what PublicKeyOpenSSH gives.
std::string KeyPart(const std::string& pubLine) {
    const size_t second = pubLine.find(' ', pubLine.find(' ') + 1);
    return pubLine.substr(0, second == std::string::npos ? pubLine.find('\n') : second);
}

TEST(CertificateLine, LoadsTheCertifiedKeyWithTheLineComment) {
    REQUIRE_TOOL("ssh-keygen");
    TempDir dir;
    const std::string ca = dir.File("ca");
    ASSERT_EQ(hvntest::Run("ssh-keygen -q -t ed25519 -N '' -C ca -f " + Quoted(ca)).status, 0);
    struct Case {
        const char* type;
        SSHKeyTypes slot;
    };
    for (const Case& c : {Case{"ed25519", ED25519key}, Case{"ecdsa", ECDSAkey}, Case{"rsa", RSAkey}}) {
        SCOPED_TRACE(c.type);
        const std::string key = dir.File(std::string("user_") + c.type);
        ASSERT_EQ(hvntest::Run("ssh-keygen -q -t " + std::string(c.type) + " -N '' -C 'alice@host' -f " + Quoted(key)).status, 0);
        ASSERT_EQ(hvntest::Run("ssh-keygen -q -s " + Quoted(ca) + " -I alice -n alice " + Quoted(key + ".pub")).status, 0);
        const std::string cert = key + "-cert.pub";

        ComPtr<IKeys2> keys = NewKeys2();
        ASSERT_EQ(keys->PublicKeyLoad(Bstr(cert).get()), S_OK);
        VARIANT_BOOL has = VARIANT_FALSE;
        ASSERT_EQ(keys->get_HasKey(c.slot, &has), S_OK);
        EXPECT_EQ(has, VARIANT_TRUE);
        Bstr line, comment;
        ASSERT_EQ(keys->get_PublicKeyOpenSSH(c.slot, line.put()), S_OK);
        EXPECT_EQ(line.Text(), KeyPart(ReadFile(key + ".pub")));
        ASSERT_EQ(keys->get_Comment(c.slot, comment.put()), S_OK);
        EXPECT_EQ(comment.Text(), "alice@host");

        // A certificate whose body is cut short is no key at all.
        const std::string text = ReadFile(cert);
        const std::string cut = dir.File("cut-cert.pub");
        WriteFile(cut, text.substr(0, text.find(' ') + 200) + "\n");
        ComPtr<IKeys2> other = NewKeys2();
        EXPECT_TRUE(IsKeys2Error(other->PublicKeyLoad(Bstr(cut).get()), 30006));
        ASSERT_EQ(other->get_HasKey(c.slot, &has), S_OK);
        EXPECT_EQ(has, VARIANT_FALSE);
    }
    // Class Keys reads key lines only, as before.
    ComPtr<IKeys> keys = NewKeys();
    EXPECT_KEYS_ERROR(keys->PublicKeyLoad(Bstr(dir.File("user_rsa-cert.pub")).get()), 30006);
}

// puttygen --certificate puts the certificate in place of the public blob; the private part is
// the certified key's, under a MAC over the file as written.
TEST(CertificateLine, PuttyFileCarryingACertificateLoadsItsKey) {
    REQUIRE_TOOL("ssh-keygen");
    REQUIRE_TOOL("puttygen");
    TempDir dir;
    const std::string ca = dir.File("ca"), key = dir.File("key"), pass = dir.File("pass");
    WriteFile(pass, "pass word\n");
    ASSERT_EQ(hvntest::Run("ssh-keygen -q -t ed25519 -N '' -C ca -f " + Quoted(ca)).status, 0);
    ASSERT_EQ(hvntest::Run("ssh-keygen -q -t ecdsa -N '' -C 'bob@host' -f " + Quoted(key)).status, 0);
    ASSERT_EQ(hvntest::Run("ssh-keygen -q -s " + Quoted(ca) + " -I bob " + Quoted(key + ".pub")).status, 0);
    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        const std::string ppk = dir.File(encrypted ? "enc.ppk" : "plain.ppk");
        ASSERT_EQ(hvntest::Run("puttygen " + Quoted(key) + " --certificate " + Quoted(key + "-cert.pub") +
                               (encrypted ? " --new-passphrase " + Quoted(pass) : std::string()) + " -o " + Quoted(ppk))
                      .status,
                  0);
        Variant password = encrypted ? Variant::Str("pass word") : Variant::Missing();
        ComPtr<IKeys2> keys = NewKeys2();
        SSHKeyTypes filled = RSAkey;
        ASSERT_EQ(keys->LoadKey(Bstr(ppk).get(), password.get(), &filled), S_OK);
        EXPECT_EQ(filled, ECDSAkey);
        Bstr line, comment;
        ASSERT_EQ(keys->get_PublicKeyOpenSSH(ECDSAkey, line.put()), S_OK);
        EXPECT_EQ(line.Text(), KeyPart(ReadFile(key + ".pub")));
        ASSERT_EQ(keys->get_Comment(ECDSAkey, comment.put()), S_OK);
        EXPECT_EQ(comment.Text(), "bob@host");
        // The private half is the certified key's own: it signs what its public half verifies.
        Bstr signature;
        Variant data = Variant::Str("data");
        EXPECT_EQ(keys->Sign(ECDSAkey, data.get(), Bstr("file").get(), Variant::Missing().get(), signature.put()), S_OK);
        VARIANT_BOOL valid = VARIANT_FALSE;
        EXPECT_EQ(keys->Verify(signature.get(), data.get(), Bstr("file").get(), Variant::Missing().get(), &valid), S_OK);
        EXPECT_EQ(valid, VARIANT_TRUE);
        // Class Keys holds no certificate types, as before.
        ComPtr<IKeys> old = NewKeys();
        EXPECT_KEYS_ERROR(old->Load(Bstr(ppk).get(), password.get()), 30007);
    }
}

}  // namespace
