/*
 * Checks the reader for SSH2 encrypted private key files against files written by puttygen and
 * against files assembled here byte by byte. The built ones start as key data with a length word
 * in front, may then be padded and encrypted, are wrapped in a record with type and cipher names,
 * and end as Base64 between the marker lines. Each test hands the finished text to the reader and
 * compares the resulting key with its source, or expects a refusal. Tests that use the peer's
 * files first require the tool, while those on built files run without it.
 */
#include "encoding/key_fields.h"
#include "tests/readers/reader_test_support.h"
#include "tests/support/test_support.h"

#include <string>

namespace {

using namespace readertest;

// Both markers carry their line break. The builder can therefore join the pieces directly, and a
// replacement of a marker in the tests exchanges the complete line.
constexpr const char* kBegin = "---- BEGIN SSH2 ENCRYPTED PRIVATE KEY ----\n";
constexpr const char* kEnd = "---- END SSH2 ENCRYPTED PRIVATE KEY ----\n";
constexpr const char* kRsaType = "if-modn{sign{rsa-pkcs1-sha1},encrypt{rsa-pkcs1v2-oaep}}";
constexpr const char* kDsaType = "dl-modp{sign{dsa-nist-sha1},dh{plain}}";

ReadResult Read(const std::string& file, const char* password = kPassphrase) {
    return ReadFile(Reader::Ssh2Encrypted, file, password);
}

// Key data: its length, then the numbers with 32-bit bit counts.
std::string RsaKeyData(const RSA* rsa) {
    // The order is fixed by the layout: e, d, n, then the inverse of q modulo p, then p and q.
    // Swapping the two primes here would no longer match that inverse.
    const hvn::RsaFields f = hvn::GetRsaFields(rsa);
    Writer numbers;
    numbers.Bits32(f.e).Bits32(f.d).Bits32(f.n).Bits32(f.iqmp).Bits32(f.p).Bits32(f.q);
    // The length word counts the numbers only, not its own four bytes, so 400 bytes of numbers
    // give 404 bytes of key data.
    return Writer().U32(static_cast<uint32_t>(numbers.Data().size())).Bytes(numbers.Data()).Data();
}

// The leading word goes in raw, ahead of p but inside the counted length. The caller can thus pass
// a plain zero word or a complete number with its bit count.
std::string DsaKeyData(const DSA* dsa, const std::string& leadingWord) {
    const hvn::DsaFields f = hvn::GetDsaFields(dsa);
    Writer numbers;
    numbers.Bytes(leadingWord).Bits32(f.p).Bits32(f.g).Bits32(f.q).Bits32(f.y).Bits32(f.x);
    return Writer().U32(static_cast<uint32_t>(numbers.Data().size())).Bytes(numbers.Data()).Data();
}

std::string Encrypt(std::string keyData, const std::string& password) {
    // 3DES works on blocks of 8 bytes, so the data is filled with zeros to the next multiple: 13
    // bytes become (13 + 7) / 8 * 8 = 16, and 16 stay 16. The length word inside still gives the
    // real size.
    keyData.resize((keyData.size() + 7) / 8 * 8, '\0');
    // The 24 key bytes are the 16 of MD5(password), followed by the first 8 of MD5(password +
    // first digest).
    const std::string k1 = Md5(password);
    const std::string k2 = Md5(password + k1);
    return DesEde3CbcEncrypt(k1 + k2.substr(0, 8), keyData);
}

// The whole file around a key data field of the given declared length.
std::string File(const std::string& keyType, const std::string& cipher, const std::string& keyData,
                 uint32_t declaredLength) {
    // The declared length is separate from the data's size, so a test can write a record whose
    // length field disagrees with the bytes that follow it.
    Writer body;
    body.Str(keyType).Str(cipher).U32(declaredLength).Bytes(keyData);
    Writer record;
    // The total counts the magic and the length word themselves, hence the 8: a body of 100 bytes
    // is recorded as 108.
    record.U32(0x3f6ff9eb).U32(static_cast<uint32_t>(8 + body.Data().size())).Bytes(body.Data());
    return kBegin + std::string("Comment: \"built\"\n") + Base64Lines(record.Data(), 70) + kEnd;
}

std::string File(const std::string& keyType, const std::string& cipher, const std::string& keyData) {
    return File(keyType, cipher, keyData, static_cast<uint32_t>(keyData.size()));
}

struct PeerCase {
    const char* name;
    // A pointer to member names the file without fetching it, so a row holds no copy of the text.
    std::string PeerFiles::*file;
    bool rsa;
};

TEST(Ssh2EncryptedReader, ReadsPuttygenFiles) {
    REQUIRE_TOOL("puttygen");
    const PeerCase cases[] = {
        {"RSA plain", &PeerFiles::rsaSsh2, true},
        {"RSA 3des-cbc", &PeerFiles::rsaSsh2Encrypted, true},
        {"DSA plain", &PeerFiles::dsaSsh2, false},
        {"DSA 3des-cbc", &PeerFiles::dsaSsh2Encrypted, false},
    };
    for (const PeerCase& c : cases) {
        SCOPED_TRACE(c.name);
        ReadResult r = Read(Peer().*c.file);
        // Stops the whole test on a failed load, because the checks below read the key.
        ASSERT_TRUE(r.ok);
        if (c.rsa) {
            EXPECT_TRUE(RsaIsConsistent(r.rsa.get()));
            EXPECT_EQ(OpenSshLine(r.rsa.get()), Peer().rsaPublic);
            // The same numbers, p and q included, as the PuTTY file of the same key.
            ReadResult ppk = ReadFile(Reader::Putty, Peer().rsaPpk, "");
            ASSERT_TRUE(ppk.ok);
            // The public line covers only e and n. Comparing with the PuTTY file also pins which
            // prime is p and which is q.
            const hvn::RsaFields got = hvn::GetRsaFields(r.rsa.get()), want = hvn::GetRsaFields(ppk.rsa.get());
            EXPECT_EQ(BnHex(got.p), BnHex(want.p));
            EXPECT_EQ(BnHex(got.q), BnHex(want.q));
            EXPECT_EQ(BnHex(got.iqmp), BnHex(want.iqmp));
        } else {
            EXPECT_TRUE(DsaIsConsistent(r.dsa.get()));
            EXPECT_EQ(OpenSshLine(r.dsa.get()), Peer().dsaPublic);
        }
    }
}

TEST(Ssh2EncryptedReader, PassphraseMattersOnlyWhenEncrypted) {
    REQUIRE_TOOL("puttygen");
    EXPECT_TRUE(Read(Peer().rsaSsh2, "").ok);
    EXPECT_TRUE(Read(Peer().dsaSsh2, "other").ok);
    for (const char* password : {"", "correct horsf"}) {
        EXPECT_FALSE(Read(Peer().rsaSsh2Encrypted, password).ok) << password;
        EXPECT_FALSE(Read(Peer().dsaSsh2Encrypted, password).ok) << password;
    }
}

// The envelope rules, on the peer's encrypted RSA file.
TEST(Ssh2EncryptedReader, EnvelopeVariations) {
    REQUIRE_TOOL("puttygen");
    const std::string& f = Peer().rsaSsh2Encrypted;
    std::vector<std::string> lines = SplitLines(f);
    ASSERT_GE(lines.size(), 5u);
    ASSERT_EQ(lines[1].rfind("Comment: ", 0), 0u);
    // Exchanges the single Comment header for the given lines, which may be fewer or more than
    // one.
    auto withHeader = [&](const std::vector<std::string>& header) {
        std::vector<std::string> l = lines;
        l.erase(l.begin() + 1);
        l.insert(l.begin() + 1, header.begin(), header.end());
        return JoinLines(l);
    };
    auto withLineAfterBody = [&](size_t bodyLine, const std::string& extra) {
        std::vector<std::string> l = lines;
        l.insert(l.begin() + 2 + bodyLine + 1, extra);
        return JoinLines(l);
    };
    std::string noFinalBreak = f;
    noFinalBreak.pop_back();
    // Which lines count as header decides what is decoded. After a first line ending in a
    // backslash, the AAAA line belongs to the header and the key loads. When the continuation line
    // itself ends in one, AAAA is taken as body and puts three extra bytes before the record.
    struct Case {
        const char* name;
        std::string file;
        bool loads;
    } cases[] = {
        {"CR LF line ends", ReplaceAll(f, "\n", "\r\n"), true},
        {"text after the BEGIN marker", ReplaceAll(f, kBegin, "---- BEGIN SSH2 ENCRYPTED PRIVATE KEY ---- trailing\n"),
         true},
        {"header continued on one line", withHeader({"Comment: \"first\\", "AAAA second part\""}), true},
        {"continuation line may be blank", withHeader({"Comment: \"first\\", ""}), true},
        {"continuation line ending in a backslash ends there", withHeader({"Comment: a\\", "b\\", "AAAA"}), false},
        {"other headers", withHeader({"Subject: someone", "x-private: yes"}), true},
        {"blank line in the body", withLineAfterBody(0, ""), false},
        {"blank line before the end", withLineAfterBody(lines.size() - 4, ""), false},
        {"end line with trailing blank", ReplaceAll(f, kEnd, "---- END SSH2 ENCRYPTED PRIVATE KEY ---- \n"), false},
        {"no end line", JoinLines(std::vector<std::string>(lines.begin(), lines.end() - 1)), false},
        {"no line break after the end line", noFinalBreak, false},
        {"lower-case BEGIN marker", ReplaceAll(f, "BEGIN SSH2", "begin SSH2"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadResult r = Read(c.file);
        EXPECT_EQ(r.ok, c.loads);
        if (c.loads) {
            EXPECT_EQ(OpenSshLine(r.rsa.get()), Peer().rsaPublic);
        }
    }
    // The same text passed in place of a file name gets CR LF behind it and loads.
    ReadResult text = ReadKey(Reader::Ssh2Encrypted, *TextData(noFinalBreak), kPassphrase);
    ASSERT_TRUE(text.ok);
    EXPECT_EQ(OpenSshLine(text.rsa.get()), Peer().rsaPublic);
}

// Every number needs more than 4 bits, so the exponent 3 (2 bits) is refused.
TEST(Ssh2EncryptedReader, PublicExponentNeedsMoreThanFourBits) {
    const struct {
        // In bits, 3 is 11 (two), 17 is 10001 (five) and 65537 has 17, so 17 lies just above the
        // limit.
        unsigned long e;
        bool loads;
    } cases[] = {{3, false}, {17, true}, {65537, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.e);
        hvn::RsaPtr rsa = NewRsa(768, c.e);
        const std::string keyData = RsaKeyData(rsa.get());
        for (const char* cipher : {"none", "3des-cbc"}) {
            // Both forms carry the same numbers, which shows that the limit on the exponent holds
            // whether or not the data was encrypted.
            const std::string data = std::string(cipher) == "none" ? keyData : Encrypt(keyData, kPassphrase);
            ReadResult r = Read(File(kRsaType, cipher, data));
            EXPECT_EQ(r.ok, c.loads) << cipher;
            if (c.loads) {
                EXPECT_TRUE(RsaIsConsistent(r.rsa.get()));
            }
        }
    }
}

TEST(Ssh2EncryptedReader, DsaLeadingWordMustBeZero) {
    const std::string zero = Writer().U32(0).Data();
    // A well-formed number, 160 bits in 20 bytes, takes the place of the zero word. It is refused
    // although its length is right.
    const std::string bits160 = Writer().U32(160).Bytes(std::string(20, '\x5a')).Data();
    ReadResult r = Read(File(kDsaType, "none", DsaKeyData(TestDsa(), zero)));
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(DsaIsConsistent(r.dsa.get()));
    EXPECT_EQ(OpenSshLine(r.dsa.get()), OpenSshLine(TestDsa()));
    EXPECT_FALSE(Read(File(kDsaType, "none", DsaKeyData(TestDsa(), bits160))).ok);
}

// The record's own fields: magic, key type, key data length and inner length.
TEST(Ssh2EncryptedReader, RecordFieldChecks) {
    const std::string keyData = RsaKeyData(TestRsa());
    // This size includes the inner length word, so the correct inner length is size - 4.
    const uint32_t size = static_cast<uint32_t>(keyData.size());
    std::string badInner = keyData;
    badInner.replace(0, 4, Writer().U32(size + 1).Data());
    std::string smallInner = keyData;
    // Three bytes could not even hold the 32-bit bit count of one number.
    smallInner.replace(0, 4, Writer().U32(3).Data());
    const std::string encrypted = Encrypt(keyData, kPassphrase);
    // An inner length that a shortened key data length still covers, so only the block rule
    // can refuse it.
    std::string shortInner = keyData;
    shortInner.replace(0, 4, Writer().U32(8).Data());
    const std::string encryptedShortInner = Encrypt(shortInner, kPassphrase);
    // The encrypted size is a multiple of 8, so four less never is: 400 would be declared as 396.
    // The inner 8 bytes and their length word need only 12, which still fit.
    const uint32_t partial = static_cast<uint32_t>(encryptedShortInner.size()) - 4;
    struct Case {
        const char* name;
        std::string file;
        bool loads;
    } cases[] = {
        {"as built", File(kRsaType, "none", keyData), true},
        {"key type prefix is enough", File("if-modn{sign{rsa}}", "none", keyData), true},
        {"unknown cipher name means plain", File(kRsaType, "blowfish", keyData), true},
        {"key type of another algorithm", File("if-modn{encrypt{rsa}}", "none", keyData), false},
        {"key type shorter than the prefix", File("if-modn", "none", keyData), false},
        {"key data length 7", File(kRsaType, "none", keyData.substr(0, 7)), false},
        // The record keeps zero bytes behind the decoded data; the length may not pass them either.
        {"key data length past the record", File(kRsaType, "none", keyData, 2 * size), false},
        {"inner length above the key data", File(kRsaType, "none", badInner), false},
        {"inner length 3", File(kRsaType, "none", smallInner), false},
        {"encrypted", File(kRsaType, "3des-cbc", encrypted), true},
        // Not whole 3DES blocks: refused rather than decrypted past the declared data.
        {"encrypted, short inner length", File(kRsaType, "3des-cbc", encryptedShortInner), true},
        {"encrypted, length not whole blocks", File(kRsaType, "3des-cbc", encryptedShortInner, partial), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadResult r = Read(c.file);
        EXPECT_EQ(r.ok, c.loads);
        if (c.loads) {
            EXPECT_EQ(OpenSshLine(r.rsa.get()), OpenSshLine(TestRsa()));
        }
    }
    // Assembled by hand because the builder writes the correct magic; this one differs in its last
    // digit.
    Writer wrongMagic;
    wrongMagic.U32(0x3f6ff9ea).U32(0).Str(kRsaType).Str("none").U32(size).Bytes(keyData);
    EXPECT_FALSE(Read(kBegin + Base64Lines(wrongMagic.Data()) + kEnd).ok);
}

}  // namespace
