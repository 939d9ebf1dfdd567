// OpenSSH key files as Load takes them: the slot of the key's type, and the error codes of the
// files it cannot take, with both slots kept.
#include "keyfile/openssh_container.h"
#include "tests/readers/openssh_peer.h"
#include "tests/readers/reader_test_support.h"
#include "tests/support/test_support.h"

#include <string>

namespace {

using namespace readertest;

// A null password becomes a missing argument, while "" is passed as an actual empty string, so the
// cases can test the two separately. Each call overwrites the same file, so only the latest
// content is on disk.
HRESULT LoadFile(IKeys* keys, const hvntest::TempDir& dir, const std::string& content, const char* password) {
    hvntest::WriteFile(dir.File("id"), content);
    hvntest::Bstr path(dir.File("id"));
    hvntest::Variant pw = password ? hvntest::Variant::Str(password) : hvntest::Variant::Missing();
    return keys->Load(path.get(), pw.get());
}

// The DSA key goes in first and its state is recorded, so that loading the RSA key afterwards
// shows both that the right slot is filled and that the other is left alone.
TEST(OpenSshLoad, EachKeyGoesToTheSlotOfItsType) {
    const OpenSshPeerFiles& p = OpenSshPeer();
    hvntest::TempDir dir;
    hvntest::ComPtr<IKeys> keys = hvntest::NewKeys();
    ASSERT_EQ(LoadFile(keys.get(), dir, p.dsaEncrypted, kPassphrase), S_OK);
    EXPECT_EQ(WithoutComment(hvntest::PublicKeyOpenSSH(keys.get(), DSAkey)), p.dsaPublic);
    EXPECT_FALSE(hvntest::SlotFilled(keys.get(), RSAkey));
    const hvntest::SlotState dsa = hvntest::StateOf(keys.get(), DSAkey);

    ASSERT_EQ(LoadFile(keys.get(), dir, p.rsa, nullptr), S_OK);
    EXPECT_EQ(WithoutComment(hvntest::PublicKeyOpenSSH(keys.get(), RSAkey)), p.rsaPublic);
    EXPECT_TRUE(hvntest::StateOf(keys.get(), RSAkey).hasPrivate);
    EXPECT_EQ(hvntest::StateOf(keys.get(), DSAkey), dsa);

    // Key text in place of a file name loads the same.
    hvntest::ComPtr<IKeys> fromText = hvntest::NewKeys();
    hvntest::Bstr text(p.rsaEncrypted);
    hvntest::Variant pw = hvntest::Variant::Str(kPassphrase);
    ASSERT_EQ(fromText->Load(text.get(), pw.get()), S_OK);
    EXPECT_EQ(WithoutComment(hvntest::PublicKeyOpenSSH(fromText.get(), RSAkey)), p.rsaPublic);
}

TEST(OpenSshLoad, FailuresKeepBothSlots) {
    const OpenSshPeerFiles& p = OpenSshPeer();
    hvntest::TempDir dir;
    hvntest::ComPtr<IKeys> keys = hvntest::NewKeys();
    ASSERT_EQ(LoadFile(keys.get(), dir, p.rsa, nullptr), S_OK);
    ASSERT_EQ(LoadFile(keys.get(), dir, p.dsa, nullptr), S_OK);
    const hvntest::SlotState rsa = hvntest::StateOf(keys.get(), RSAkey), dsa = hvntest::StateOf(keys.get(), DSAkey);

    OpenSshLayout checks = OpenSshLayout::Split(p.dsa);
    // The section starts with two equal check words, and this file is not encrypted, so flipping
    // one bit of the first makes them disagree.
    checks.section[0] ^= 1;
    OpenSshLayout rounds = OpenSshLayout::Split(p.rsaEncrypted);
    // The KDF options end with the round count as a four-byte number, so only that is replaced and
    // the salt before it stays. The case supplies the correct passphrase, which leaves the count
    // as the reason for the refusal.
    rounds.kdfOptions.replace(rounds.kdfOptions.size() - 4, 4,
                              Writer().U32(hvn::openssh::MaxKdfRounds() + 1).Data());
    // 30006 is expected for RSA and DSA files that cannot be read, 30007 for keys of a type that
    // has no slot here. The last two cases expect 30007 despite a missing or wrong passphrase, so
    // the type has to be recognised before decryption is tried.
    const struct {
        const char* name;
        std::string file;
        const char* password;
        int32_t code;
    } cases[] = {
        {"wrong passphrase", p.rsaEncrypted, "wrong", 30006},
        {"no passphrase", p.dsaEncrypted, nullptr, 30006},
        {"empty passphrase", p.dsaChaCha, "", 30006},
        {"damaged check words", checks.Join(), nullptr, 30006},
        {"round count above the limit", rounds.Join(), kPassphrase, 30006},
        {"cut short", p.rsa.substr(0, p.rsa.size() / 2), nullptr, 30006},
        {"Ed25519", p.ed25519, nullptr, 30007},
        {"ECDSA", p.ecdsa, kPassphrase, 30007},
        {"encrypted Ed25519, no passphrase", p.ed25519Encrypted, nullptr, 30007},
        {"encrypted ECDSA, wrong passphrase", p.ecdsaEncrypted, "wrong", 30007},
    };
    // All cases run on one object, so both slots must still hold the two original keys after each
    // failure.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_KEYS_ERROR(LoadFile(keys.get(), dir, c.file, c.password), c.code);
        EXPECT_EQ(hvntest::StateOf(keys.get(), RSAkey), rsa);
        EXPECT_EQ(hvntest::StateOf(keys.get(), DSAkey), dsa);
    }
}

}  // namespace
