// The inherited members with Ed25519 and ECDSA keys, on an object of the newer class: what
// they make is what ssh-keygen, puttygen and openssl make or read, bad input changes nothing,
// and class Keys keeps its answers.
#include "tests/privkey/privkey_test_util.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace hvntest;
using namespace privtest;

namespace {

#define EXPECT_KEYS2_ERROR(expr, code) EXPECT_TRUE(::hvntest::IsKeys2Error((expr), (code)))

constexpr SSHKeyTypes kEd25519 = ED25519key;
constexpr SSHKeyTypes kEcdsa = ECDSAkey;

// The cipher, KDF and bcrypt round count of an OpenSSH-format private key file.
struct OpenSshHeader {
    std::string cipher, kdf;
    uint32_t rounds = 0;
};
OpenSshHeader HeaderOf(const std::string& file) {
    std::string body;
    for (size_t at = file.find('\n') + 1; at < file.size() && file.compare(at, 5, "-----") != 0;) {
        const size_t nl = file.find('\n', at);
        body += file.substr(at, nl - at);
        at = nl + 1;
    }
    std::string bin(body.size(), '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bin.data()),
                                  reinterpret_cast<const unsigned char*>(body.data()), static_cast<int>(body.size()));
    bin.resize(n > 0 ? static_cast<size_t>(n) : 0);
    size_t at = 15;  // "openssh-key-v1" and its zero
    auto u32 = [&] {
        uint32_t v = 0;
        for (int i = 0; i < 4 && at < bin.size(); ++i) v = v << 8 | static_cast<uint8_t>(bin[at++]);
        return v;
    };
    auto str = [&] {
        const uint32_t len = u32();
        std::string s = bin.substr(std::min(at, bin.size()), len);
        at += len;
        return s;
    };
    OpenSshHeader h;
    h.cipher = str();
    h.kdf = str();
    u32();         // length of the KDF options
    at += u32();   // salt
    h.rounds = u32();
    return h;
}

std::string Prop(HRESULT (IKeys::*get)(SSHKeyTypes, BSTR*), IKeys* keys, SSHKeyTypes type) {
    Bstr out;
    EXPECT_EQ((keys->*get)(type, out.put()), S_OK);
    return out.Text();
}

std::string Hex(const std::string& bytes, const char* separator) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) out += separator;
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

HRESULT LoadPath(IKeys* keys, const std::string& path, const std::string& password = "") {
    Bstr name(path);
    Variant pw = password.empty() ? Variant::Missing() : Variant::Str(password);
    return keys->Load(name.get(), pw.get());
}

struct PeerKey {
    const char* what;
    const char* keygen;
    SSHKeyTypes slot;
    int bits;
};
constexpr PeerKey kPeerKeys[] = {
    {"Ed25519", "-t ed25519", kEd25519, 256},
    {"P-256", "-t ecdsa -b 256", kEcdsa, 256},
    {"P-521", "-t ecdsa -b 521", kEcdsa, 521},
};

}  // namespace

TEST(NewTypeMembers, GenerateTakesTheCurveFromTheBitCount) {
    struct Case {
        SSHKeyTypes type;
        Variant (*bits)();
        int expected;  // 0: Generate fails
        const char* prefix;
    } cases[] = {
        {kEd25519, [] { return Variant::Missing(); }, 256, "ssh-ed25519 AAAA"},
        {kEcdsa, [] { return Variant::Missing(); }, 256, "ecdsa-sha2-nistp256 AAAA"},
        {kEcdsa, [] { return Variant::I2(384); }, 384, "ecdsa-sha2-nistp384 AAAA"},
        {kEcdsa, [] { return Variant::I2(521); }, 521, "ecdsa-sha2-nistp521 AAAA"},
        {kEcdsa, [] { return Variant::I2(1024); }, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        ComPtr<IKeys2> keys = NewKeys2();
        Variant bits = c.bits();
        if (!c.expected) {
            EXPECT_KEYS2_ERROR(keys->Generate(c.type, bits.get()), 30004);
            EXPECT_FALSE(SlotFilled(keys.get(), c.type));
            continue;
        }
        ASSERT_EQ(keys->Generate(c.type, bits.get()), S_OK);
        SHORT got = 0;
        ASSERT_EQ(keys->get_BitCount(c.type, &got), S_OK);
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(PublicKeyOpenSSH(keys.get(), c.type).rfind(c.prefix, 0), 0u);
        EXPECT_FALSE(SlotFilled(keys.get(), RSAkey));
    }
}

// ssh-keygen's keys load into the slot of their type, and every public form the members give is
// the one the peers give for the same key.
TEST(NewTypeMembers, PublicFormsAreThePeersOwn) {
    REQUIRE_TOOL("ssh-keygen");
    REQUIRE_TOOL("openssl");
    TempDir dir;
    for (const PeerKey& p : kPeerKeys) {
        SCOPED_TRACE(p.what);
        const std::string k = dir.File(std::string("k") + std::to_string(&p - kPeerKeys));
        Sh(std::string("ssh-keygen -q ") + p.keygen + " -N 'a passphrase' -C c -f " + ShellQuote(k));
        ComPtr<IKeys2> keys = NewKeys2();
        ASSERT_EQ(LoadPath(keys.get(), k, "a passphrase"), S_OK);
        SHORT bits = 0;
        ASSERT_EQ(keys->get_BitCount(p.slot, &bits), S_OK);
        EXPECT_EQ(bits, p.bits);
        const std::string line = PublicKeyOpenSSH(keys.get(), p.slot);
        EXPECT_EQ(line, KeyPart(ReadFile(k + ".pub")));

        // RFC 4716: ssh-keygen -i turns it back into the line.
        WriteFile(dir.File("rfc"), Prop(&IKeys::get_PublicKeySSH, keys.get(), p.slot));
        EXPECT_EQ(KeyPart(hvntest::Run("ssh-keygen -i -f " + ShellQuote(dir.File("rfc"))).output), line);

        // The MD5 digest of the blob, BubbleBabble of its SHA-1.
        Variant md5 = Variant::Missing();
        Bstr digest;
        ASSERT_EQ(keys->get_FingerPrint(p.slot, md5.get(), digest.put()), S_OK);
        const std::string keygenMd5 = hvntest::Run("ssh-keygen -l -E md5 -f " + ShellQuote(k + ".pub")).output;
        EXPECT_NE(keygenMd5.find("MD5:" + Hex(digest.Text(), ":")), std::string::npos) << keygenMd5;
        Bstr babble;
        ASSERT_EQ(keys->get_BubbleBabble(p.slot, babble.put()), S_OK);
        EXPECT_NE(hvntest::Run("ssh-keygen -B -f " + ShellQuote(k + ".pub")).output.find(babble.Text()), std::string::npos);

        // The PEM public key file is SubjectPublicKeyInfo, as openssl reads it.
        Bstr pem(dir.File("pub.pem"));
        ASSERT_EQ(keys->PublicKeySave(p.slot, pem.get()), S_OK);
        EXPECT_EQ(hvntest::Run("openssl pkey -pubin -noout -in " + ShellQuote(dir.File("pub.pem"))).status, 0);

        // The public line and the RFC 4716 file load back as the same public key.
        for (const std::string& file : {k + ".pub", dir.File("rfc")}) {
            ComPtr<IKeys2> other = NewKeys2();
            Bstr name(file);
            ASSERT_EQ(other->PublicKeyLoad(name.get()), S_OK) << file;
            EXPECT_EQ(PublicKeyOpenSSH(other.get(), p.slot), line);
        }
    }
}

// Save writes what ssh-keygen writes for the type: ECDSA as traditional PEM (DES-EDE3-CBC with
// a password), Ed25519 in OpenSSH's own format; both are read back by ssh-keygen and by Load.
TEST(NewTypeMembers, SaveWritesWhatSshKeygenWrites) {
    REQUIRE_TOOL("ssh-keygen");
    TempDir dir;
    struct Case {
        SSHKeyTypes type;
        const char* password;
        const char* header;
        const char* marker;  // present in the file
    } cases[] = {
        {kEcdsa, "", "-----BEGIN EC PRIVATE KEY-----\n", nullptr},
        {kEcdsa, "a password", "-----BEGIN EC PRIVATE KEY-----\n", "DEK-Info: DES-EDE3-CBC,"},
        {kEd25519, "", "-----BEGIN OPENSSH PRIVATE KEY-----\n", nullptr},
        {kEd25519, "a password", "-----BEGIN OPENSSH PRIVATE KEY-----\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.header) + c.password);
        ComPtr<IKeys2> keys = NewKeys2();
        Variant bits = Variant::I2(384);
        ASSERT_EQ(keys->Generate(c.type, bits.get()), S_OK);
        const std::string path = dir.File("saved");
        std::remove(path.c_str());
        Bstr name(path);
        Variant pw = *c.password ? Variant::Str(c.password) : Variant::Missing();
        ASSERT_EQ(keys->Save(c.type, name.get(), pw.get()), S_OK);
        const std::string file = ReadFile(path);
        EXPECT_EQ(file.rfind(c.header, 0), 0u);
        if (c.marker) {
            EXPECT_NE(file.find(c.marker), std::string::npos);
        }
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        const std::string line = PublicKeyOpenSSH(keys.get(), c.type);
        EXPECT_EQ(PeerPublicKey(path, c.password), line);
        if (c.type == kEd25519 && *c.password) {
            // ssh-keygen's choice: aes256-ctr under bcrypt with 16 rounds.
            const OpenSshHeader h = HeaderOf(file);
            EXPECT_EQ(h.cipher, "aes256-ctr");
            EXPECT_EQ(h.kdf, "bcrypt");
            EXPECT_EQ(h.rounds, 16u);
        }
        ComPtr<IKeys2> back = NewKeys2();
        ASSERT_EQ(LoadPath(back.get(), path, c.password), S_OK);
        EXPECT_EQ(PublicKeyOpenSSH(back.get(), c.type), line);
        EXPECT_EQ(PrivateBlob(back.get(), c.type), PrivateBlob(keys.get(), c.type));
    }
}

// The private key blob of a newer type is its OpenSSH private wire form: it goes back into a
// slot whole, and a blob that is no key of the slot's type changes nothing.
TEST(NewTypeMembers, PrivateKeyBlobRoundTripsAndBadBlobsChangeNothing) {
    ComPtr<IKeys2> source = NewKeys2();
    Variant missing = Variant::Missing();
    ASSERT_EQ(source->Generate(kEd25519, missing.get()), S_OK);
    ASSERT_EQ(source->Generate(kEcdsa, missing.get()), S_OK);
    const std::vector<uint8_t> ed = PrivateBlob(source.get(), kEd25519);
    const std::vector<uint8_t> ec = PrivateBlob(source.get(), kEcdsa);
    ASSERT_FALSE(ed.empty());
    ASSERT_EQ(std::string(ed.begin() + 4, ed.begin() + 15), "ssh-ed25519");

    ComPtr<IKeys2> target = NewKeys2();
    ASSERT_EQ(target->Generate(kEd25519, missing.get()), S_OK);
    ASSERT_EQ(target->Generate(kEcdsa, missing.get()), S_OK);
    const SlotState edBefore = StateOf(target.get(), kEd25519), ecBefore = StateOf(target.get(), kEcdsa);

    auto flipped = [](std::vector<uint8_t> b, size_t at) {
        b[at] ^= 1;
        return b;
    };
    std::vector<uint8_t> trailing = ec;
    trailing.push_back(0);
    struct Case {
        const char* what;
        SSHKeyTypes slot;
        std::vector<uint8_t> blob;
        int code;
    } cases[] = {
        {"Ed25519 blob into the ECDSA slot", kEcdsa, ed, 30002},
        {"ECDSA blob cut short", kEcdsa, std::vector<uint8_t>(ec.begin(), ec.end() - 5), 30006},
        {"a byte after the ECDSA blob", kEcdsa, trailing, 30006},
        {"ECDSA point off the curve", kEcdsa, flipped(ec, 4 + 19 + 4 + 8 + 4 + 40), 30006},
        {"Ed25519 seed of another key", kEd25519, flipped(ed, 4 + 11 + 4 + 32 + 4), 30006},
        {"no key type at all", kEd25519, std::vector<uint8_t>{0, 0, 0, 3, 'a', 'b', 'c'}, 30002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SAFEARRAY* array = NewArray(c.blob);
        EXPECT_KEYS2_ERROR(target->put_PrivateKeyData(c.slot, &array), c.code);
        SafeArrayDestroy(array);
        EXPECT_EQ(StateOf(target.get(), kEd25519), edBefore);
        EXPECT_EQ(StateOf(target.get(), kEcdsa), ecBefore);
    }
    for (auto [slot, blob] : {std::pair{kEd25519, ed}, std::pair{kEcdsa, ec}}) {
        SAFEARRAY* array = NewArray(blob);
        EXPECT_EQ(target->put_PrivateKeyData(slot, &array), S_OK);
        SafeArrayDestroy(array);
        EXPECT_EQ(PublicKeyOpenSSH(target.get(), slot), PublicKeyOpenSSH(source.get(), slot));
        EXPECT_EQ(PrivateBlob(target.get(), slot), blob);
    }
}

// Keys SSH has no name for are an unknown format on the newer class too; class Keys still
// refuses the newer types as it always did.
TEST(NewTypeMembers, WhatHasNoSlotIsRefusedAsBefore) {
    REQUIRE_TOOL("openssl");
    REQUIRE_TOOL("ssh-keygen");
    TempDir dir;
    Sh("openssl genpkey -algorithm ED448 -out " + ShellQuote(dir.File("ed448.pem")));
    Sh("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:secp256k1 -out " + ShellQuote(dir.File("k1.pem")));
    Sh("ssh-keygen -q -t ed25519 -N '' -f " + ShellQuote(dir.File("ed25519")));
    Sh("ssh-keygen -q -t ecdsa -N 'pw pw' -f " + ShellQuote(dir.File("ecdsa")));
    for (const char* file : {"ed448.pem", "k1.pem"}) {
        SCOPED_TRACE(file);
        ComPtr<IKeys2> keys = NewKeys2();
        EXPECT_KEYS2_ERROR(LoadPath(keys.get(), dir.File(file)), 30007);
        for (SSHKeyTypes t : {RSAkey, DSAkey, kEd25519, kEcdsa}) EXPECT_FALSE(SlotFilled(keys.get(), t));
    }
    ComPtr<IKeys> keys = NewKeys();
    EXPECT_KEYS_ERROR(LoadPath(keys.get(), dir.File("ed25519")), 30007);
    EXPECT_KEYS_ERROR(LoadPath(keys.get(), dir.File("ecdsa")), 30007);  // told without the passphrase
    Variant missing = Variant::Missing();
    EXPECT_KEYS_ERROR(keys->Generate(kEd25519, missing.get()), 30002);
    Bstr pub(dir.File("ed25519.pub"));
    EXPECT_KEYS_ERROR(keys->PublicKeyLoad(pub.get()), 30006);
}
