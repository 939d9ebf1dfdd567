// The readers as Load reaches them: key text passed in place of a file name, and the numbers a
// loaded key hands on.
#include "encoding/key_fields.h"
#include "tests/readers/openssh_peer.h"
#include "tests/readers/reader_test_support.h"
#include "tests/support/test_support.h"

#include <string>

namespace {

using namespace readertest;

// A file whose end line has no line break behind it is never complete as a file; Load adds CR LF
// behind key text, so the same text passed as the name loads. PuTTY and OpenSSH files load both
// ways, as puttygen and ssh-keygen read them.
TEST(LoadReaders, KeyTextWithoutFinalLineBreak) {
    REQUIRE_TOOL("puttygen");
    VanDykeFixture vandyke;
    vandyke.dsa = true;
    vandyke.cipher = "aes128-cbc";
    const struct {
        const char* name;
        std::string file;
        SSHKeyTypes type;
        std::string expected;
        bool loadsAsFile;
    } cases[] = {
        {"SSH2 encrypted", Peer().rsaSsh2Encrypted, RSAkey, Peer().rsaPublic, false},
        {"VanDyke", VanDykeFile(vandyke), DSAkey, OpenSshLine(TestDsa()), false},
        {"PuTTY", Peer().dsaPpkEncrypted, DSAkey, Peer().dsaPublic, true},
        {"OpenSSH", OpenSshPeer().dsa, DSAkey, OpenSshPeer().dsaPublic, true},
    };
    hvntest::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = c.file;
        ASSERT_EQ(text.back(), '\n');
        text.pop_back();
        hvntest::WriteFile(dir.File("key"), text);
        hvntest::Variant password = hvntest::Variant::Str(kPassphrase);

        hvntest::ComPtr<IKeys> keys = hvntest::NewKeys();
        hvntest::Bstr path(dir.File("key"));
        if (c.loadsAsFile) {
            EXPECT_EQ(keys->Load(path.get(), password.get()), S_OK);
            keys = hvntest::NewKeys();
        } else {
            EXPECT_KEYS_ERROR(keys->Load(path.get(), password.get()), 30006);
            EXPECT_FALSE(hvntest::SlotFilled(keys.get(), c.type));
        }

        hvntest::Bstr asText(text);
        ASSERT_EQ(keys->Load(asText.get(), password.get()), S_OK);
        EXPECT_EQ(WithoutComment(hvntest::PublicKeyOpenSSH(keys.get(), c.type)), c.expected);
    }
}

// puttygen protects SSH1 files with cipher 3, which no reader knows: Load reports the file as
// not importable, even with the right passphrase.
TEST(LoadReaders, Ssh1TripleDesFileFails) {
    REQUIRE_TOOL("puttygen");
    hvntest::TempDir dir;
    hvntest::WriteFile(dir.File("key.rsa1"), Peer().rsa1Encrypted);
    hvntest::ComPtr<IKeys> keys = hvntest::NewKeys();
    hvntest::Bstr path(dir.File("key.rsa1"));
    hvntest::Variant password = hvntest::Variant::Str(kPassphrase);
    EXPECT_KEYS_ERROR(keys->Load(path.get(), password.get()), 30006);
    EXPECT_FALSE(hvntest::SlotFilled(keys.get(), RSAkey));
}

// The private key blob of a PuTTY RSA key carries all eight numbers, the two exponents the file
// lacks included.
TEST(LoadReaders, PuttyRsaKeyHandsOnAllEightNumbers) {
    REQUIRE_TOOL("puttygen");
    hvntest::ComPtr<IKeys> keys = hvntest::NewKeys();
    hvntest::Bstr text(Peer().rsaPpkEncrypted);
    hvntest::Variant password = hvntest::Variant::Str(kPassphrase);
    ASSERT_EQ(keys->Load(text.get(), password.get()), S_OK);

    SAFEARRAY* array = nullptr;
    ASSERT_EQ(keys->get_PrivateKeyData(RSAkey, &array), S_OK);
    const std::vector<uint8_t> blob = hvntest::ReadArray(array).bytes;
    SafeArrayDestroy(array);
    CSshBuffer buf;
    ASSERT_TRUE(buf.Append(blob.data(), static_cast<uint32_t>(blob.size())));
    uint32_t typeLength = 0;
    char* type = buf.GetString(&typeLength);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(std::string(type, typeLength), "ssh-rsa");
    std::free(type);
    hvn::RsaNumbers k = hvn::RsaNumbers::Zeroed();
    for (BIGNUM* bn :
         {k.n.get(), k.e.get(), k.d.get(), k.p.get(), k.q.get(), k.dmp1.get(), k.dmq1.get(), k.iqmp.get()}) {
        EXPECT_GT(buf.GetBignum(bn), 0u);
    }
    EXPECT_EQ(buf.Length(), 0u);
    hvn::RsaPtr rsa = hvn::MakeRsa(std::move(k));
    EXPECT_TRUE(RsaIsConsistent(rsa.get()));
    EXPECT_EQ(OpenSshLine(rsa.get()), Peer().rsaPublic);
}

}  // namespace
