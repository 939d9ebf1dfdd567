// Files of OpenSSH key lines as authorized_keys and known_hosts hold them.
#include "pubkey/openssh_public_reader.h"

#include "tests/readers/reader_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

namespace {

using namespace readertest;

std::string LineOf(const hvn::SshKey& key) {
    CSshBuffer blob;
    EXPECT_TRUE(key.AppendPublicBlob(blob));
    std::string b64(4 * ((blob.Length() + 2) / 3) + 1, '\0');
    b64.resize(static_cast<size_t>(
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), blob.Ptr(), static_cast<int>(blob.Length()))));
    return std::string(key.SshName()) + " " + b64;
}

TEST(PublicKeyLines, FirstKeyOfAuthorizedKeysAndKnownHosts) {
    const hvn::SshKey ed = hvn::GenerateKey(*hvn::FindKeyTypeBySlot(hvn::KeyType::Ed25519), 0);
    const hvn::SshKey ec = hvn::GenerateKey(*hvn::FindKeyTypeBySlot(hvn::KeyType::Ecdsa, 384), 384);
    ASSERT_TRUE(ed && ec);
    const std::string e = LineOf(ed), c = LineOf(ec);
    struct Case {
        const char* what;
        std::string text;
        const std::string* key;  // null: no key
        const char* comment;
    } cases[] = {
        {"a bare line", e + " me@host\n", &e, "me@host"},
        {"options with quoted blanks", "command=\"echo a b\",no-pty " + e + " me\n", &e, "me"},
        {"options, no comment", "restrict " + c, &c, "restrict"},
        {"known_hosts host names", "host1,10.0.0.1 " + c + "\n", &c, "host1,10.0.0.1"},
        {"hashed host name", "|1|c2FsdA==|aGFzaA== " + e + "\n", &e, "|1|c2FsdA==|aGFzaA=="},
        {"comment, blank and marker lines first", "# keys\n\n   \n@cert-authority *.example " + c + "\n" + e + " x\r\n", &e, "x"},
        {"a damaged line, then a key", "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5\n" + c + "\n", &c, ""},
        {"only comments", "# " + e + "\n", nullptr, ""},
        {"the key type word alone", "host ssh-ed25519\n", nullptr, ""},
        {"empty", "", nullptr, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        hvn::SshKey out;
        const bool read = ReadFirstOpenSshPublicKey(reinterpret_cast<const uint8_t*>(k.text.data()),
                                                    static_cast<uint32_t>(k.text.size()), hvn::KeyTypeSet::All(), out);
        ASSERT_EQ(read, k.key != nullptr);
        if (!read) continue;
        EXPECT_EQ(LineOf(out), *k.key);
        EXPECT_EQ(out.Comment(), k.comment);
    }
    hvn::SshKey out;
    const std::string text = "host " + e + "\n";
    EXPECT_FALSE(ReadFirstOpenSshPublicKey(reinterpret_cast<const uint8_t*>(text.data()),
                                           static_cast<uint32_t>(text.size()), kRsaAndDsa, out));
}

// PublicKeyLoad: Keys2 takes the first key of such a file; class Keys keeps its answer.
TEST(PublicKeyLines, PublicKeyLoadOfAnAuthorizedKeysFile) {
    const hvn::SshKey ed = hvn::GenerateKey(*hvn::FindKeyTypeBySlot(hvn::KeyType::Ed25519), 0);
    hvntest::TempDir dir;
    const std::string path = dir.File("authorized_keys");
    hvntest::WriteFile(path, "# mine\nno-pty,from=\"10.0.0.0/8\" " + LineOf(ed) + " me\n");
    hvntest::Bstr name(path);
    hvntest::ComPtr<IKeys2> keys2 = hvntest::NewKeys2();
    ASSERT_EQ(keys2->PublicKeyLoad(name.get()), S_OK);
    EXPECT_EQ(hvntest::PublicKeyOpenSSH(keys2.get(), ED25519key), LineOf(ed));
    hvntest::ComPtr<IKeys> keys = hvntest::NewKeys();
    EXPECT_KEYS_ERROR(keys->PublicKeyLoad(name.get()), 30006);
}

}  // namespace
