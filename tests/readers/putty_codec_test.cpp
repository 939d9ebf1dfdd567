// The PuTTY key file codec both ways: what the writer makes, the readers take back, and the
// limits both share.
#include "encoding/key_fields.h"
#include "keyfile/private_blob.h"
#include "keyfile/putty_crypto.h"
#include "keyfile/putty_layout.h"
#include "keyfile/putty_writer.h"
#include "tests/readers/reader_test_support.h"

#include <string>

namespace {

using namespace readertest;

std::string RsaBlob(const RSA* rsa) {
    const hvn::RsaFields f = hvn::GetRsaFields(rsa);
    return Writer().Str("ssh-rsa").Mpint(f.n).Mpint(f.e).Mpint(f.d).Mpint(f.p).Mpint(f.q).Mpint(f.dmp1)
        .Mpint(f.dmq1).Mpint(f.iqmp).Data();
}

std::string DsaBlob(const DSA* dsa) {
    const hvn::DsaFields f = hvn::GetDsaFields(dsa);
    return Writer().Str("ssh-dss").Mpint(f.p).Mpint(f.q).Mpint(f.g).Mpint(f.y).Mpint(f.x).Data();
}

bool Parse(const std::string& blob, hvn::BlobKey& out) {
    return hvn::ParsePrivateKeyBlob(reinterpret_cast<const uint8_t*>(blob.data()), static_cast<uint32_t>(blob.size()),
                                    out);
}

std::span<const uint8_t> Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

std::string Text(const CSshBuffer& b) { return std::string(reinterpret_cast<const char*>(b.Ptr()), b.Length()); }

TEST(PuttyCodec, PrivateKeyBlobIsReadWholeOrNotAtAll) {
    hvn::BignumPtr zero(BN_new());
    const hvn::RsaFields f = hvn::GetRsaFields(TestRsa());
    const std::string rsa = RsaBlob(TestRsa());
    const struct {
        const char* name;
        std::string blob;
        bool ok;
    } cases[] = {
        {"RSA", rsa, true},
        {"DSA", DsaBlob(TestDsa()), true},
        {"cut in the last number", rsa.substr(0, rsa.size() - 1), false},
        {"last number missing", Writer().Str("ssh-rsa").Mpint(f.n).Mpint(f.e).Mpint(f.d).Mpint(f.p).Mpint(f.q)
                                    .Mpint(f.dmp1).Mpint(f.dmq1).Data(), false},
        {"a number of value zero", Writer().Str("ssh-rsa").Mpint(f.n).Mpint(f.e).Mpint(f.d).Mpint(zero.get())
                                       .Mpint(f.q).Mpint(f.dmp1).Mpint(f.dmq1).Mpint(f.iqmp).Data(), false},
        {"a byte after the numbers", rsa + "x", false},
        {"another type", ReplaceAll(rsa, "ssh-rsa", "ssh-rsb"), false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hvn::BlobKey key;
        EXPECT_EQ(Parse(c.blob, key), c.ok);
        EXPECT_EQ(static_cast<bool>(key), c.ok);
    }
}

// Quick Argon2 costs for the encrypted version-3 cases.
hvn::PuttyArgon2 QuickArgon2() {
    hvn::PuttyArgon2 a;
    a.flavour = hvn::Argon2Flavour::Argon2d;
    a.memoryKiB = 256;
    a.passes = 2;
    a.parallelism = 2;
    a.salt = std::vector<uint8_t>(16, 0x5a);
    return a;
}

TEST(PuttyCodec, WrittenFilesReadBackWithTheirPassphraseOnly) {
    const hvn::PuttyArgon2 argon2 = QuickArgon2();
    for (bool rsa : {true, false}) {
        for (int version : {2, 3}) {
            for (const std::string passphrase : {"", "a passphrase"}) {
                SCOPED_TRACE(std::string(rsa ? "RSA" : "DSA") + " v" + std::to_string(version) +
                             (passphrase.empty() ? " plain" : " encrypted"));
                hvn::BlobKey key;
                ASSERT_TRUE(Parse(rsa ? RsaBlob(TestRsa()) : DsaBlob(TestDsa()), key));
                CSshBuffer out;
                ASSERT_TRUE(hvn::AppendPuttyPrivateKey(key, "a comment", Bytes(passphrase), version, &argon2, out));
                const std::string file = Text(out);
                EXPECT_EQ(file.rfind("PuTTY-User-Key-File-" + std::to_string(version) + ": ssh-", 0), 0u);
                EXPECT_EQ(file.find("Argon2") != std::string::npos, version == 3 && !passphrase.empty());

                auto read = [&](const char* password) {
                    ReadResult r;
                    CSshBuffer data;
                    EXPECT_TRUE(data.Append(file.data(), static_cast<uint32_t>(file.size())));
                    r.ok = version == 2
                               ? ReadPuttyPrivateKey(data, password, kRsaAndDsa, r.key)
                               : ReadPuttyV3PrivateKey(data, password, kRsaAndDsa, r.key) == ReaderOutcome::Read;
                    r.TakeViews();
                    return r;
                };
                ReadResult back = read(passphrase.c_str());
                ASSERT_TRUE(back.ok);
                if (rsa) {
                    ASSERT_TRUE(back.rsa);
                    EXPECT_TRUE(RsaIsConsistent(back.rsa.get()));
                    EXPECT_EQ(RsaBlob(back.rsa.get()), RsaBlob(TestRsa()));
                } else {
                    ASSERT_TRUE(back.dsa);
                    EXPECT_EQ(DsaBlob(back.dsa.get()), DsaBlob(TestDsa()));
                }
                if (!passphrase.empty()) {
                    EXPECT_FALSE(read("another passphrase").ok);
                }

                // The public half and the comment need no passphrase.
                CSshBuffer blob;
                std::string comment;
                ASSERT_TRUE(hvn::ReadPuttyPublicPart(out.Ptr(), out.Length(), blob, comment));
                EXPECT_EQ(comment, "a comment");
                CSshBuffer expected;
                ASSERT_TRUE(key.AppendPublicBlob(expected));
                EXPECT_EQ(Text(blob), Text(expected));
            }
        }
    }
}

TEST(PuttyCodec, WriterRefusesWhatNoFileCanHold) {
    hvn::BlobKey key;
    ASSERT_TRUE(Parse(RsaBlob(TestRsa()), key));
    const hvn::PuttyArgon2 argon2 = QuickArgon2();
    CSshBuffer out;
    EXPECT_FALSE(hvn::AppendPuttyPrivateKey(key, "two\nlines", {}, 3, &argon2, out));
    EXPECT_FALSE(hvn::AppendPuttyPrivateKey(key, "c", {}, 1, &argon2, out));
    EXPECT_FALSE(hvn::AppendPuttyPrivateKey(key, "c", {}, 4, &argon2, out));
    EXPECT_EQ(out.Length(), 0u);
}

TEST(PuttyCodec, Argon2CapsSitAboveWhatPuttygenWrites) {
    const struct {
        uint32_t memoryKiB, passes, parallelism;
        bool within;
    } cases[] = {
        {8192, 21, 1, true},        // puttygen's defaults on a fast machine
        {8192, 1000, 1, true},      // puttygen's defaults told to take five seconds
        {1u << 20, 8, 1, true},     // 1 GiB, at the work cap
        {(1u << 20) + 1, 1, 1, false},
        {1u << 20, 9, 1, false},
        {8192, 1025, 1, false},     // beyond the work cap
        {8192, 1, 64, true},
        {8192, 1, 65, false},
        {8192, 0, 1, false},
        {8192, 1, 0, false},
        {8192, UINT32_MAX, 1, false},  // the product must not wrap
    };
    for (const auto& c : cases) {
        hvn::PuttyArgon2 a;
        a.memoryKiB = c.memoryKiB;
        a.passes = c.passes;
        a.parallelism = c.parallelism;
        EXPECT_EQ(hvn::PuttyArgon2WithinCaps(a), c.within) << c.memoryKiB << " KiB, " << c.passes << " passes, "
                                                            << c.parallelism << " lanes";
    }
}

}  // namespace
