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

}  // namespace
