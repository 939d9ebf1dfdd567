#include "encoding/base64.h"
#include "encoding/key_fields.h"
#include "tests/readers/reader_test_support.h"
#include "tests/support/test_support.h"

#include <string>

namespace {

using namespace readertest;

struct PeerCase {
    const char* name;
    std::string PeerFiles::*file;
    bool rsa;
};

const PeerCase kPeerCases[] = {
    {"RSA plain", &PeerFiles::rsaPpk, true},
    {"RSA aes256-cbc", &PeerFiles::rsaPpkEncrypted, true},
    {"DSA plain", &PeerFiles::dsaPpk, false},
    {"DSA aes256-cbc", &PeerFiles::dsaPpkEncrypted, false},
};

TEST(PuttyReader, ReadsPuttygenFilesWithTheirPassphrase) {
    REQUIRE_TOOL("puttygen");
    for (const PeerCase& c : kPeerCases) {
        SCOPED_TRACE(c.name);
        ReadResult r = ReadFile(Reader::Putty, Peer().*c.file, kPassphrase);
        ASSERT_TRUE(r.ok);
        if (c.rsa) {
            ASSERT_TRUE(r.rsa);
            EXPECT_TRUE(RsaIsConsistent(r.rsa.get()));
            EXPECT_EQ(OpenSshLine(r.rsa.get()), Peer().rsaPublic);
        } else {
            ASSERT_TRUE(r.dsa);
            EXPECT_TRUE(DsaIsConsistent(r.dsa.get()));
            EXPECT_EQ(OpenSshLine(r.dsa.get()), Peer().dsaPublic);
        }
    }
}

TEST(PuttyReader, PassphraseMattersOnlyWhenEncrypted) {
    REQUIRE_TOOL("puttygen");
    for (const char* password : {"", "anything"}) {
        EXPECT_TRUE(ReadFile(Reader::Putty, Peer().rsaPpk, password).ok) << password;
        EXPECT_TRUE(ReadFile(Reader::Putty, Peer().dsaPpk, password).ok) << password;
    }
    for (const char* password : {"", "correct horsf", "correct horse "}) {
        EXPECT_FALSE(ReadFile(Reader::Putty, Peer().rsaPpkEncrypted, password).ok) << password;
        EXPECT_FALSE(ReadFile(Reader::Putty, Peer().dsaPpkEncrypted, password).ok) << password;
    }
}

// The CRT exponents are not in the file: they are computed from d, p and q.
TEST(PuttyReader, ComputesCrtExponents) {
    REQUIRE_TOOL("puttygen");
    ReadResult r = ReadFile(Reader::Putty, Peer().rsaPpkEncrypted, kPassphrase);
    ASSERT_TRUE(r.ok && r.rsa);
    const hvn::RsaFields f = hvn::GetRsaFields(r.rsa.get());
    hvn::BnCtxPtr ctx(BN_CTX_new());
    hvn::BignumPtr t(BN_new()), expected(BN_new());
    ASSERT_TRUE(BN_sub(t.get(), f.p, BN_value_one()) && BN_mod(expected.get(), f.d, t.get(), ctx.get()));
    EXPECT_EQ(BN_cmp(expected.get(), f.dmp1), 0);
    ASSERT_TRUE(BN_sub(t.get(), f.q, BN_value_one()) && BN_mod(expected.get(), f.d, t.get(), ctx.get()));
    EXPECT_EQ(BN_cmp(expected.get(), f.dmq1), 0);
}

std::string ReplaceLine(const std::string& file, const std::string& prefix, const std::string& with) {
    std::vector<std::string> lines = SplitLines(file);
    for (auto& l : lines) {
        if (l.rfind(prefix, 0) == 0) l = with;
    }
    return JoinLines(lines);
}

std::string SwapLines(const std::string& file, size_t a, size_t b) {
    std::vector<std::string> lines = SplitLines(file);
    std::swap(lines.at(a), lines.at(b));
    return JoinLines(lines);
}

// Variations of the encrypted RSA file: which the reader still takes and which it refuses.
TEST(PuttyReader, LineFormVariations) {
    REQUIRE_TOOL("puttygen");
    const std::string& f = Peer().rsaPpkEncrypted;
    const std::vector<std::string> lines = SplitLines(f);
    const std::string publicCount = lines.at(3);
    struct Case {
        const char* name;
        std::string file;
        bool loads;
    } cases[] = {
        {"CR LF line ends", ReplaceAll(f, "\n", "\r\n"), true},
        {"altered MAC", ReplaceLine(f, "Private-MAC: ", "Private-MAC: 0000000000000000000000000000000000000000"), true},
        {"version-1 header", ReplaceAll(f, "PuTTY-User-Key-File-2: ", "PuTTY-User-Key-File-1: "), true},
        {"algorithm with suffix", ReplaceAll(f, "File-2: ssh-rsa", "File-2: ssh-rsa-extra"), true},
        {"version-3 header", ReplaceAll(f, "PuTTY-User-Key-File-2: ", "PuTTY-User-Key-File-3: "), false},
        {"header without blank", ReplaceAll(f, "File-2: ssh-rsa", "File-2:ssh-rsa"), false},
        {"unknown algorithm", ReplaceAll(f, "File-2: ssh-rsa", "File-2: ssh-ed25519"), false},
        {"lower-case prefix", ReplaceAll(f, "Encryption: ", "encryption: "), false},
        {"Comment before Encryption", SwapLines(f, 1, 2), false},
        {"MAC line with another prefix", ReplaceAll(f, "Private-MAC: ", "Private-Hash: "), false},
        {"MAC line missing", JoinLines(std::vector<std::string>(lines.begin(), lines.end() - 1)), false},
        {"public line count 0", ReplaceAll(f, publicCount, "Public-Lines: 0"), false},
        {"public line count beyond the file", ReplaceAll(f, publicCount, "Public-Lines: 2147483647999"), false},
        {"line that is not Base64", ReplaceAll(f, lines.at(4), "*" + lines.at(4).substr(1)), false},
        {"cipher name other than aes256-cbc", ReplaceAll(f, "Encryption: aes256-cbc", "Encryption: aes256-cbc "),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadResult r = ReadFile(Reader::Putty, c.file, kPassphrase);
        EXPECT_EQ(r.ok, c.loads);
        if (c.loads) {
            EXPECT_EQ(OpenSshLine(r.rsa.get()), Peer().rsaPublic);
        }
    }
}

// A key passed as text reaches the reader with CR LF and a zero byte behind it.
TEST(PuttyReader, ReadsKeyTextAsLoadPassesIt) {
    REQUIRE_TOOL("puttygen");
    std::string text = Peer().dsaPpkEncrypted;
    text.pop_back();  // the final LF; Load adds CR LF
    ReadResult r = ReadKey(Reader::Putty, *TextData(text), kPassphrase);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(OpenSshLine(r.dsa.get()), Peer().dsaPublic);
    // As file bytes, the MAC line lacks its line break and is never read.
    EXPECT_FALSE(ReadFile(Reader::Putty, text, kPassphrase).ok);
}

// A private part that is not whole AES blocks cannot come from a valid file: it fails instead
// of being decrypted past its end.
TEST(PuttyReader, EncryptedPartOfPartialBlockFails) {
    REQUIRE_TOOL("puttygen");
    std::vector<std::string> lines = SplitLines(Peer().rsaPpkEncrypted);
    size_t at = 0;
    while (lines.at(at).rfind("Private-Lines: ", 0) != 0) ++at;
    std::string& last = lines.at(at + std::stoul(lines.at(at).substr(15)));
    std::string bytes(last.size(), '\0');
    const int n =
        Base64DecodeToken(last.c_str(), reinterpret_cast<uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
    ASSERT_GT(n, 1);
    last = Base64(bytes.substr(0, static_cast<size_t>(n) - 1));
    EXPECT_FALSE(ReadFile(Reader::Putty, JoinLines(lines), kPassphrase).ok);
}

}  // namespace
