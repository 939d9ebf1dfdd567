#include "encoding/key_fields.h"
#include "keyfile/openssh_container.h"
#include "tests/readers/openssh_peer.h"
#include "tests/readers/reader_test_support.h"
#include "tests/support/test_support.h"

#include <string>

namespace {

using namespace readertest;

ReadResult Read(const std::string& file, const char* password = kPassphrase) {
    return ReadFile(Reader::OpenSsh, file, password);
}

::testing::AssertionResult LoadsAs(const ReadResult& r, bool rsa, const std::string& publicLine) {
    if (!r.ok) return ::testing::AssertionFailure() << "not read";
    auto whole = rsa ? RsaIsConsistent(r.rsa.get()) : DsaIsConsistent(r.dsa.get());
    if (!whole) return whole;
    const std::string line = rsa ? OpenSshLine(r.rsa.get()) : OpenSshLine(r.dsa.get());
    if (line != publicLine) return ::testing::AssertionFailure() << "public key " << line << " is not " << publicLine;
    return ::testing::AssertionSuccess();
}

TEST(OpenSshReader, ReadsSshKeygenFiles) {
    const OpenSshPeerFiles& p = OpenSshPeer();
    struct Case {
        std::string name;
        const std::string* file;
        bool rsa;
    };
    std::vector<Case> cases = {
        {"RSA plain", &p.rsa, true},
        {"RSA aes256-ctr, 16 rounds", &p.rsaEncrypted, true},
        {"RSA 64 rounds", &p.rsaRounds64, true},
        {"DSA plain", &p.dsa, false},
        {"DSA aes256-ctr, 16 rounds", &p.dsaEncrypted, false},
        {"DSA chacha20-poly1305", &p.dsaChaCha, false},
    };
    for (const CipherFile& c : p.rsaByCipher) cases.push_back({"RSA " + c.cipher, &c.file, true});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadResult r = Read(*c.file);
        EXPECT_TRUE(LoadsAs(r, c.rsa, c.rsa ? p.rsaPublic : p.dsaPublic));
    }
}

// PuTTY writes the format too (aes256-ctr under bcrypt, its own padding and check words).
TEST(OpenSshReader, ReadsPuttygenFiles) {
    const OpenSshPeerFiles& p = OpenSshPeer();
    EXPECT_TRUE(LoadsAs(Read(p.puttyRsa), true, p.puttyRsaPublic));
    EXPECT_TRUE(LoadsAs(Read(p.puttyDsa), false, p.puttyDsaPublic));
    EXPECT_FALSE(Read(p.puttyRsa, "").ok);
}

TEST(OpenSshReader, PassphraseMattersOnlyWhenEncrypted) {
    const OpenSshPeerFiles& p = OpenSshPeer();
    EXPECT_TRUE(Read(p.rsa, "").ok);
    EXPECT_TRUE(Read(p.dsa, "any other").ok);
    // A wrong key shows as unequal check words (CTR, CBC) or a failed tag (GCM, ChaCha20-Poly1305).
    std::vector<const std::string*> encrypted = {&p.rsaEncrypted, &p.dsaChaCha};
    for (const CipherFile& c : p.rsaByCipher) encrypted.push_back(&c.file);
    for (const std::string* file : encrypted) {
        for (const char* password : {"", "correct horsf"}) {
            const ReadResult r = Read(*file, password);
            EXPECT_FALSE(r.ok || r.otherKeyType) << "passphrase '" << password << "', " << file->substr(36, 40);
        }
    }
}

TEST(OpenSshReader, OtherKeyTypesAreToldWithoutPassphrase) {
    const OpenSshPeerFiles& p = OpenSshPeer();
    for (const std::string* file : {&p.ed25519, &p.ecdsa, &p.ed25519Encrypted, &p.ecdsaEncrypted}) {
        for (const char* password : {"", kPassphrase}) {
            const ReadResult r = Read(*file, password);
            EXPECT_TRUE(r.otherKeyType && !r.ok) << password;
        }
    }
}

// Check words that differ: in a plain file as written, in an encrypted one through a flipped
// ciphertext bit (CTR flips the same plaintext bit; GCM's tag fails first).
TEST(OpenSshReader, DamagedCheckWordsFail) {
    const OpenSshPeerFiles& p = OpenSshPeer();
    OpenSshLayout plain = OpenSshLayout::Split(p.rsa);
    ASSERT_EQ(plain.Join(), p.rsa);
    plain.section[5] ^= 1;
    EXPECT_FALSE(Read(plain.Join()).ok);
    for (const CipherFile& c : p.rsaByCipher) {
        if (c.cipher != "aes128-ctr" && c.cipher != "aes256-gcm@openssh.com") continue;
        OpenSshLayout l = OpenSshLayout::Split(c.file);
        ASSERT_TRUE(Read(l.Join()).ok) << c.cipher;
        l.section[6] ^= 0x10;
        EXPECT_FALSE(Read(l.Join()).ok) << c.cipher;
    }
}

// A plain private section cut into its fields: the check words, the key type, the numbers, the
// comment, the padding.
struct SectionFields {
    std::string checks, type;
    std::vector<std::string> numbers;
    std::string comment, padding;

    static SectionFields Split(std::string section, size_t numberCount) {
        SectionFields f;
        auto take = [&](std::string& out) {
            const uint32_t n = static_cast<uint32_t>(static_cast<uint8_t>(section[0])) << 24 |
                               static_cast<uint32_t>(static_cast<uint8_t>(section[1])) << 16 |
                               static_cast<uint32_t>(static_cast<uint8_t>(section[2])) << 8 |
                               static_cast<uint8_t>(section[3]);
            out = section.substr(4, n);
            section.erase(0, 4 + n);
        };
        f.checks = section.substr(0, 8);
        section.erase(0, 8);
        take(f.type);
        f.numbers.resize(numberCount);
        for (std::string& n : f.numbers) take(n);
        take(f.comment);
        f.padding = section;
        return f;
    }
    std::string Join(bool withComment = true) const {
        Writer w;
        w.Bytes(checks).Str(type);
        for (const std::string& n : numbers) w.Str(n);
        if (withComment) w.Str(comment);
        return w.Data() + padding;
    }
    // Padding 1, 2, 3, ... of at least `minimum` bytes, up to a multiple of 8.
    void Pad(size_t minimum = 0) {
        padding.clear();
        const size_t core = Join().size();
        for (char i = 1; (core + padding.size()) % 8 != 0 || padding.size() < minimum; ++i) padding += i;
    }
};

std::string WithSection(const OpenSshLayout& layout, const SectionFields& f, bool withComment = true) {
    OpenSshLayout l = layout;
    l.section = f.Join(withComment);
    return l.Join();
}

// The private section of a plain file: its fields, the padding and the comment.
TEST(OpenSshReader, SectionCases) {
    const OpenSshPeerFiles& p = OpenSshPeer();
    const OpenSshLayout plain = OpenSshLayout::Split(p.rsa);
    const SectionFields peer = SectionFields::Split(plain.section, 6);
    ASSERT_EQ(peer.comment, kRsaComment);
    ASSERT_EQ(peer.Join(), plain.section);
    auto edit = [&](auto change, bool withComment = true) {
        SectionFields f = peer;
        change(f);
        return WithSection(plain, f, withComment);
    };
    struct Case {
        const char* name;
        std::string file;
        bool loads;
    } cases[] = {
        {"padding 1, 2, 3, ...", edit([](auto& f) { f.Pad(); }), true},
        {"no padding", edit([](auto& f) { f.comment += "x", f.Pad(), f.comment += f.padding, f.padding.clear(); }), true},
        {"padding beyond the block", edit([](auto& f) { f.Pad(9); }), true},
        {"padding with a wrong byte", edit([](auto& f) { f.Pad(2), f.padding[1] = 3; }), false},
        {"padding from 0", edit([](auto& f) {
             f.Pad(2);
             for (char& c : f.padding) --c;
         }), false},
        {"an empty comment", edit([](auto& f) { f.comment.clear(), f.Pad(); }), true},
        {"a comment of any bytes", edit([](auto& f) { f.comment = std::string("a\0b\xff\n", 5), f.Pad(); }), true},
        // Padding in place of the empty comment's length word: the section stays whole blocks.
        {"no comment", edit([](auto& f) {
             f.comment.clear(), f.Pad();
             for (int i = 0; i < 4; ++i) f.padding += static_cast<char>(f.padding.size() + 1);
         }, false), false},
        {"unequal check words", edit([](auto& f) { f.checks[7] ^= 1; }), false},
        {"private part of another type", edit([](auto& f) { f.type = "ssh-dss"; }), false},
        {"an empty number", edit([](auto& f) { f.numbers[3].clear(), f.Pad(); }), false},
        {"a number short", edit([](auto& f) { f.numbers.pop_back(), f.Pad(); }), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Read(c.file).ok, c.loads);
    }
}

std::string RoundsOptions(const std::string& options, uint32_t rounds) {
    return options.substr(0, options.size() - 4) + Writer().U32(rounds).Data();
}

// Cut and altered containers, each from a peer file: what may be changed and still load, and
// what must fail.
TEST(OpenSshReader, LayoutCases) {
    const OpenSshPeerFiles& p = OpenSshPeer();
    const OpenSshLayout plain = OpenSshLayout::Split(p.rsa), ctr = OpenSshLayout::Split(p.rsaEncrypted);
    OpenSshLayout gcm;
    for (const CipherFile& c : p.rsaByCipher) {
        if (c.cipher == "aes128-gcm@openssh.com") gcm = OpenSshLayout::Split(c.file);
    }
    ASSERT_EQ(gcm.tail.size(), 16u);
    auto edit = [](OpenSshLayout l, auto change) {
        change(l);
        return l.Join();
    };
    const uint32_t limit = hvn::openssh::MaxKdfRounds();
    const hvn::RsaFields other = hvn::GetRsaFields(TestRsa());
    const std::string otherRsaBlob = Writer().Str("ssh-rsa").Mpint(other.e).Mpint(other.n).Data();
    const std::vector<std::string> lines = SplitLines(p.rsa);
    std::string noFinalBreak = p.rsa;
    noFinalBreak.pop_back();
    std::string body;
    for (size_t i = 1; i + 1 < lines.size(); ++i) body += lines[i];
    struct Case {
        const char* name;
        std::string file;
        bool loads;
    } cases[] = {
        // Armour.
        {"CR LF line ends", ReplaceAll(p.rsa, "\n", "\r\n"), true},
        {"Base64 in lines of 64", "-----BEGIN OPENSSH PRIVATE KEY-----\n" + Base64Lines(plain.JoinBinary(), 64) +
                                      "-----END OPENSSH PRIVATE KEY-----\n", true},
        {"text after the END line", p.rsa + "trailing words\n", true},
        {"no END line", JoinLines(std::vector<std::string>(lines.begin(), lines.end() - 1)), false},
        {"no line break after the END line", noFinalBreak, false},
        {"a blank line before BEGIN", "\n" + p.rsa, false},
        {"lower-case BEGIN line", ReplaceAll(p.rsa, "BEGIN OPENSSH", "begin OPENSSH"), false},
        {"a character that is no Base64", ReplaceAll(p.rsa, body.substr(100, 1), "*"), false},
        {"Base64 cut short", "-----BEGIN OPENSSH PRIVATE KEY-----\n" + body.substr(0, body.size() - 5) +
                                 "\n-----END OPENSSH PRIVATE KEY-----\n", false},
        // Container.
        {"other magic", edit(plain, [](auto& l) { l.magic[0] = 'O'; }), false},
        {"no key", edit(plain, [](auto& l) { l.keyCount = 0; }), false},
        {"two keys", edit(plain, [](auto& l) { l.keyCount = 2; }), false},
        {"unknown cipher", edit(ctr, [](auto& l) { l.cipher = "aes512-ctr"; }), false},
        {"unknown KDF", edit(ctr, [](auto& l) { l.kdf = "scrypt"; }), false},
        {"KDF none with a cipher", edit(ctr, [](auto& l) { l.kdf = "none", l.kdfOptions.clear(); }), false},
        {"bcrypt without a cipher", edit(plain, [&](auto& l) { l.kdf = "bcrypt", l.kdfOptions = ctr.kdfOptions; }),
         false},
        {"options on KDF none", edit(plain, [](auto& l) { l.kdfOptions = "x"; }), false},
        {"zero rounds", edit(ctr, [](auto& l) { l.kdfOptions = RoundsOptions(l.kdfOptions, 0); }), false},
        {"rounds above the limit", edit(ctr, [&](auto& l) { l.kdfOptions = RoundsOptions(l.kdfOptions, limit + 1); }),
         false},
        {"2^32 - 1 rounds", edit(ctr, [](auto& l) { l.kdfOptions = RoundsOptions(l.kdfOptions, 0xffffffff); }), false},
        {"empty salt", edit(ctr, [](auto& l) { l.kdfOptions = Writer().Str("").U32(16).Data(); }), false},
        {"byte after the KDF options", edit(ctr, [](auto& l) { l.kdfOptions += 'x'; }), false},
        {"public blob of another key", edit(plain, [&](auto& l) { l.publicBlob = otherRsaBlob; }), false},
        {"public blob of another type", edit(plain, [](auto& l) { l.publicBlob = OpenSshLayout::Split(OpenSshPeer().dsa).publicBlob; }), false},
        {"section not whole blocks", edit(plain, [](auto& l) { l.section += '\x01'; }), false},
        {"section one block short", edit(plain, [](auto& l) { l.section.resize(l.section.size() - 8); }), false},
        {"byte after the section", edit(plain, [](auto& l) { l.tail = "x"; }), false},
        {"GCM tag cut", edit(gcm, [](auto& l) { l.tail.pop_back(); }), false},
        {"GCM tag flipped", edit(gcm, [](auto& l) { l.tail[3] ^= 1; }), false},
        {"GCM tag moved into the section",
         edit(gcm, [](auto& l) { l.section += l.tail, l.tail.clear(); }), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Read(c.file).ok, c.loads);
    }
    // The same text passed in place of a file name gets CR LF behind it and loads.
    EXPECT_TRUE(ReadKey(Reader::OpenSsh, *TextData(noFinalBreak), "").ok);
}

}  // namespace
