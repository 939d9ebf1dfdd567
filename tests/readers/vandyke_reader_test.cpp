/*
 * Checks the reader for VanDyke private key files with files generated from a fixture that
 * describes one key record. A test sets the fixture's fields, has the text built, and either
 * passes it on as it is or edits its lines first, which keeps faults in the record apart from
 * faults in the envelope. The text then goes to the reader, and the outcome is compared with the
 * shared test keys or with the expected refusal.
 */
#include "encoding/key_fields.h"
#include "tests/readers/reader_test_support.h"
#include "tests/support/test_support.h"

#include <string>
#include <vector>

namespace {

using namespace readertest;

using Fixture = VanDykeFixture;
constexpr const char* kBegin = kVanDykeBegin;
constexpr const char* kEnd = kVanDykeEnd;

std::vector<std::string> Lines(const Fixture& x) { return VanDykeLines(x); }
std::string File(const Fixture& x) { return VanDykeFile(x); }

ReadResult Read(const std::string& file, const char* password = kPassphrase) {
    return ReadFile(Reader::VanDyke, file, password);
}

// Nothing is recomputed: all eight numbers are the file's.
void ExpectStoredRsaNumbers(const RSA* rsa) {
    // An assertion in a helper leaves only the helper, not the calling test. That is enough here,
    // since it keeps the lines below from reading a null key.
    ASSERT_TRUE(rsa);
    const hvn::RsaFields got = hvn::GetRsaFields(rsa);
    const hvn::RsaFields want = hvn::GetRsaFields(TestRsa());
    // The expected dmp1 and dmq1 come from this helper and not from the test key, because they
    // have to match what the file stores.
    const StoredCrt crt = ShiftedCrt(TestRsa());
    EXPECT_EQ(BnHex(got.n), BnHex(want.n));
    EXPECT_EQ(BnHex(got.e), BnHex(want.e));
    EXPECT_EQ(BnHex(got.d), BnHex(want.d));
    EXPECT_EQ(BnHex(got.p), BnHex(want.p));
    EXPECT_EQ(BnHex(got.q), BnHex(want.q));
    EXPECT_EQ(BnHex(got.iqmp), BnHex(want.iqmp));
    EXPECT_EQ(BnHex(got.dmp1), BnHex(crt.dmp1.get()));
    EXPECT_EQ(BnHex(got.dmq1), BnHex(crt.dmq1.get()));
}

TEST(VanDykeReader, ReadsPlainAndEncryptedKeys) {
    for (bool dsa : {false, true}) {
        for (const char* cipher : {"none", "aes128-cbc"}) {
            SCOPED_TRACE(std::string(dsa ? "DSA " : "RSA ") + cipher);
            Fixture x;
            x.dsa = dsa;
            x.cipher = cipher;
            ReadResult r = Read(File(x));
            ASSERT_TRUE(r.ok);
            if (dsa) {
                EXPECT_TRUE(DsaIsConsistent(r.dsa.get()));
                EXPECT_EQ(OpenSshLine(r.dsa.get()), OpenSshLine(TestDsa()));
                // The public line says nothing about x, so the private number is compared on its
                // own.
                EXPECT_EQ(BnHex(hvn::GetDsaFields(r.dsa.get()).x), BnHex(hvn::GetDsaFields(TestDsa()).x));
            } else {
                ExpectStoredRsaNumbers(r.rsa.get());
            }
        }
    }
}

TEST(VanDykeReader, PassphraseMattersOnlyWhenEncrypted) {
    // An untouched fixture describes a plain file, which is why any passphrase will do.
    Fixture plain;
    EXPECT_TRUE(Read(File(plain), "").ok);
    EXPECT_TRUE(Read(File(plain), "whatever").ok);
    for (bool dsa : {false, true}) {
        Fixture x;
        x.dsa = dsa;
        x.cipher = "aes128-cbc";
        for (const char* wrong : {"", "correct horsf"}) EXPECT_FALSE(Read(File(x), wrong).ok) << dsa << wrong;
    }
}

TEST(VanDykeReader, EnvelopeVariations) {
    Fixture x;
    x.cipher = "aes128-cbc";
    const std::vector<std::string> lines = Lines(x);
    // Each edit works on its own copy, so the cases don't affect one another and their order
    // doesn't matter. The indexes count from the BEGIN line as 0.
    auto edited = [&](auto edit) {
        std::vector<std::string> l = lines;
        edit(l);
        return JoinLines(l);
    };
    const std::string file = JoinLines(lines);
    std::string noFinalBreak = file;
    noFinalBreak.pop_back();
    struct Case {
        const char* name;
        std::string file;
        bool loads;
    } cases[] = {
        {"CR LF line ends", ReplaceAll(file, "\n", "\r\n"), true},
        {"skipped lines that look like Base64", edited([](auto& l) {
             l[1] = "AAAA";
             l[2] = "BBBB";
         }),
         true},
        {"only one line before the body", edited([](auto& l) { l.erase(l.begin() + 2); }), false},
        {"headers with a colon inside the body", edited([](auto& l) { l.insert(l.begin() + 5, "x-note: a:b"); }), true},
        {"blank line in the body", edited([](auto& l) { l.insert(l.begin() + 4, ""); }), true},
        {"line that is not Base64", edited([](auto& l) { l[4] = "*" + l[4].substr(1); }), false},
        {"end line with trailing blank", edited([](auto& l) { l.back() += " "; }), false},
        {"no end line", edited([](auto& l) { l.pop_back(); }), false},
        {"BEGIN line with text after it", edited([](auto& l) { l[0] += " x"; }), true},
        {"other BEGIN line", edited([](auto& l) { l[0] = "---- BEGIN SSH2 ENCRYPTED PRIVATE KEY ----"; }), false},
        {"no line break after the end line", noFinalBreak, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Read(c.file).ok, c.loads);
    }
    // Passed as text in place of a file name, it gets its line break and loads.
    EXPECT_TRUE(ReadKey(Reader::VanDyke, *TextData(noFinalBreak), kPassphrase).ok);
}

TEST(VanDykeReader, RecordVariations) {
    // Starts from a fresh fixture for every case, so a row shows all that differs from a plain RSA
    // file.
    auto with = [](auto edit) {
        Fixture x;
        edit(x);
        return File(x);
    };
    // The key type has to match in full: one character more or less is refused. The cipher name is
    // looser, as a name the reader doesn't know leaves the data to be read as plain.
    struct Case {
        const char* name;
        std::string file;
        bool loads;
    } cases[] = {
        {"key type with more characters", with([](Fixture& x) { x.keyType = "ssh-rsa2"; }), false},
        {"key type shorter", with([](Fixture& x) { x.keyType = "ssh-rs"; }), false},
        {"unknown key type", with([](Fixture& x) { x.keyType = "ssh-ed25519"; }), false},
        {"DSA key type on an RSA record", with([](Fixture& x) { x.keyType = "ssh-dss"; }), false},
        {"zero-length d", with([](Fixture& x) { x.emptyD = true; }), false},
        {"zero-length d, encrypted", with([](Fixture& x) {
             x.emptyD = true;
             x.cipher = "aes128-cbc";
         }),
         false},
        {"other cipher name means plain", with([](Fixture& x) { x.cipher = "3des-cbc"; }), true},
        // Not whole AES blocks: refused, never decrypted past the data.
        {"encrypted data not whole blocks", with([](Fixture& x) {
             x.cipher = "aes128-cbc";
             // Five bytes behind whole 16-byte blocks give a length such as 16 * 30 + 5 = 485,
             // which is no multiple of 16.
             x.afterEncryption = "12345";
         }),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Read(c.file).ok, c.loads);
    }
    // An empty key type string.
    Writer w;
    // The lines "a" and "b" fill the two places the reader passes over, so the record begins where
    // the body is expected.
    w.U32(0).U32(0).Str("");
    EXPECT_FALSE(Read(JoinLines({kBegin, "a", "b", Base64(w.Data()), kEnd})).ok);
}

}  // namespace
