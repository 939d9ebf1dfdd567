#include "encoding/key_fields.h"
#include "tests/readers/reader_test_support.h"
#include "tests/support/test_support.h"

#include <openssl/crypto.h>

#include <string>

namespace {

using namespace readertest;

std::string Decimal(const BIGNUM* bn) {
    char* text = BN_bn2dec(bn);
    std::string s = text ? text : "";
    OPENSSL_free(text);
    return s;
}

std::string Header(uint8_t cipherNumber) { return Ssh1Header(cipherNumber); }
std::string File(uint8_t cipherNumber, const std::string& password) { return Ssh1File(cipherNumber, password); }

TEST(Ssh1Reader, ReadsPuttygenPlainFile) {
    REQUIRE_TOOL("puttygen");
    for (const char* password : {"", "ignored"}) {
        hvn::RsaPtr rsa = ReadFile(Reader::Ssh1, Peer().rsa1, password).rsa;
        ASSERT_TRUE(rsa) << password;
        // Crossed p and q would break q^-1 mod p, which this checks.
        EXPECT_TRUE(RsaIsConsistent(rsa.get()));
        const hvn::RsaFields f = hvn::GetRsaFields(rsa.get());
        EXPECT_EQ(std::to_string(BN_num_bits(f.n)) + " " + Decimal(f.e) + " " + Decimal(f.n), Peer().rsa1Public);
    }
}

// puttygen encrypts with cipher 3 (SSH1 triple DES), which the reader does not know.
TEST(Ssh1Reader, RefusesPuttygenTripleDesFile) {
    REQUIRE_TOOL("puttygen");
    EXPECT_FALSE(ReadFile(Reader::Ssh1, Peer().rsa1Encrypted, kPassphrase).ok);
}

TEST(Ssh1Reader, PlainFileTakesThirdNumberAsQAndFourthAsP) {
    hvn::RsaPtr rsa = ReadFile(Reader::Ssh1, File(0, ""), "x").rsa;
    ASSERT_TRUE(rsa);
    const hvn::RsaFields got = hvn::GetRsaFields(rsa.get());
    const hvn::RsaFields want = hvn::GetRsaFields(TestRsa());
    EXPECT_EQ(BnHex(got.p), BnHex(want.p));
    EXPECT_EQ(BnHex(got.q), BnHex(want.q));
    EXPECT_EQ(BnHex(got.iqmp), BnHex(want.iqmp));
    // Computed from d, p and q.
    EXPECT_EQ(BnHex(got.dmp1), BnHex(want.dmp1));
    EXPECT_EQ(BnHex(got.dmq1), BnHex(want.dmq1));
    EXPECT_TRUE(RsaIsConsistent(rsa.get()));
}

// No tool writes "des" files any more; this one follows the layout.
TEST(Ssh1Reader, DesFileNeedsItsPassphrase) {
    const std::string file = File(2, kPassphrase);
    ReadResult r = ReadFile(Reader::Ssh1, file, kPassphrase);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(RsaIsConsistent(r.rsa.get()));
    EXPECT_EQ(OpenSshLine(r.rsa.get()), OpenSshLine(TestRsa()));
    // Without the zero byte Load appends, too.
    CSshBuffer raw;
    ASSERT_TRUE(raw.Append(file.data(), static_cast<uint32_t>(file.size())));
    EXPECT_TRUE(ReadKey(Reader::Ssh1, raw, kPassphrase).ok);
    // The check bytes catch a wrong passphrase, unless (1 in 65536) the wrong key happens to
    // decrypt them into a matching pattern.
    const std::string firstBlock = file.substr(Header(2).size(), 8);
    for (const char* wrong : {"", "correct horsf", "Correct horse"}) {
        const std::string check = DesCbc(Md5(wrong).substr(0, 8), firstBlock, false);
        if (check[0] == check[2] && check[1] == check[3]) continue;
        EXPECT_FALSE(ReadFile(Reader::Ssh1, file, wrong).ok) << wrong;
    }
}

TEST(Ssh1Reader, RefusesDamagedHeaders) {
    const std::string good = File(0, "");
    auto withByte = [&](size_t at, char value) {
        std::string f = good;
        f[at] = value;
        return f;
    };
    struct Case {
        const char* name;
        std::string file;
    } cases[] = {
        {"33rd byte not zero", withByte(32, 'x')},
        {"identifier differs", withByte(4, 'p')},
        {"identifier without LF", withByte(31, '\r')},
        {"cipher number 1", withByte(33, 1)},
        {"cipher number 3", withByte(33, 3)},
        {"cipher number 255", withByte(33, '\xff')},
        {"fewer than 33 bytes", good.substr(0, 31)},
        {"check bytes differ", ReplaceAll(good, "\x5a\xa5\x5a\xa5", "\x5a\xa5\x5a\xa4")},
        // Cut files: zero check bytes would pass, and the key would be all zeros.
        {"cut after the comment", Header(0)},
        {"cut inside the modulus", Header(0).substr(0, 60)},
        {"cut inside the last number", good.substr(0, good.size() - 40)},
    };
    for (const Case& c : cases) EXPECT_FALSE(ReadFile(Reader::Ssh1, c.file, "").ok) << c.name;
    EXPECT_TRUE(ReadFile(Reader::Ssh1, good, "").ok);
}

TEST(Ssh1Reader, CutOrInconsistentFilesDoNotLoad) {
    // The private part unpadded, so its last byte is the last byte of p (odd, never zero).
    std::string whole = File(0, "");
    while (whole.back() == '\0') whole.pop_back();
    ASSERT_TRUE(ReadFile(Reader::Ssh1, whole, "").ok);
    std::string otherP = whole;
    otherP.back() = static_cast<char>(otherP.back() ^ 0x02);
    const struct {
        const char* name;
        std::string file;
    } cases[] = {
        {"cut by one byte, which the appended zero would fill", whole.substr(0, whole.size() - 1)},
        {"cut by two bytes", whole.substr(0, whole.size() - 2)},
        {"cut by five bytes", whole.substr(0, whole.size() - 5)},
        {"p that is no factor of n", otherP},
    };
    for (const auto& c : cases) EXPECT_FALSE(ReadFile(Reader::Ssh1, c.file, "").ok) << c.name;
}

}  // namespace
