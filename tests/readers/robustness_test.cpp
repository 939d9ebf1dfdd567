// Truncated and altered copies of valid files: every reader must fail or hand back a whole key,
// and never touch memory outside its data (the sanitizer build checks the latter).
#include "encoding/key_fields.h"
#include "keyfile/kdf_budget.h"
#include "tests/readers/openssh_peer.h"
#include "tests/readers/reader_test_support.h"
#include "tests/support/test_support.h"

#include <random>
#include <regex>
#include <string>

namespace {

using namespace readertest;

bool WholeKey(const ReadResult& r) {
    if (r.rsa) {
        const hvn::RsaFields f = hvn::GetRsaFields(r.rsa.get());
        return f.n && f.e && f.d && f.p && f.q && f.dmp1 && f.dmq1 && f.iqmp;
    }
    if (r.dsa) {
        const hvn::DsaFields f = hvn::GetDsaFields(r.dsa.get());
        return f.p && f.q && f.g && f.y && f.x;
    }
    return false;
}

std::string Mutate(const std::string& file, std::mt19937& rng) {
    std::string f = file;
    const auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n)(rng); };
    switch (pick(3)) {
        case 0:
            f.resize(pick(f.size()));
            break;
        case 1:
            for (size_t i = 0, n = 1 + pick(3); i < n && !f.empty(); ++i)
                f[pick(f.size() - 1)] ^= static_cast<char>(1 + pick(254));
            break;
        case 2:
            f.resize(pick(f.size()));
            if (!f.empty()) f[pick(f.size() - 1)] ^= static_cast<char>(1 + pick(254));
            break;
        default:
            // A damaged length or count field: a run of 0xff bytes somewhere.
            if (!f.empty()) f.replace(pick(f.size() - 1), 1 + pick(3), std::string(4, '\xff'));
            break;
    }
    return f;
}

void Hammer(Reader reader, const std::string& file, const char* password, unsigned seed) {
    ASSERT_TRUE(ReadFile(reader, file, password).ok) << "the unaltered file must load";
    std::mt19937 rng(seed);
    for (int run = 0; run < 3000; ++run) {
        const std::string f = Mutate(file, rng);
        const ReadResult r = ReadFile(reader, f, password);
        if (r.ok) {
            ASSERT_TRUE(WholeKey(r)) << "run " << run;
        }
        const ReadResult t = ReadKey(reader, *TextData(f), password);
        if (t.ok) {
            ASSERT_TRUE(WholeKey(t)) << "run " << run;
        }
    }
}

TEST(ReaderRobustness, Putty) {
    REQUIRE_TOOL("puttygen");
    Hammer(Reader::Putty, Peer().rsaPpkEncrypted, kPassphrase, 1);
    Hammer(Reader::Putty, Peer().dsaPpk, "", 2);
}

TEST(ReaderRobustness, Ssh2Encrypted) {
    REQUIRE_TOOL("puttygen");
    Hammer(Reader::Ssh2Encrypted, Peer().rsaSsh2Encrypted, kPassphrase, 3);
    Hammer(Reader::Ssh2Encrypted, Peer().dsaSsh2, "", 4);
}

TEST(ReaderRobustness, VanDyke) {
    VanDykeFixture rsa;
    rsa.cipher = "aes128-cbc";
    Hammer(Reader::VanDyke, VanDykeFile(rsa), kPassphrase, 5);
    VanDykeFixture dsa;
    dsa.dsa = true;
    Hammer(Reader::VanDyke, VanDykeFile(dsa), "", 6);
}

TEST(ReaderRobustness, Ssh1) {
    REQUIRE_TOOL("puttygen");
    Hammer(Reader::Ssh1, Peer().rsa1, "", 7);
    Hammer(Reader::Ssh1, Ssh1File(2, kPassphrase), kPassphrase, 8);
}

// Plain files only: every altered encrypted file that got as far as the KDF would cost its
// rounds; the fuzz targets cover those paths with a low round limit.
TEST(ReaderRobustness, OpenSsh) {
    Hammer(Reader::OpenSsh, OpenSshPeer().rsa, "", 9);
    Hammer(Reader::OpenSsh, OpenSshPeer().dsa, "", 10);
}

// A version-3 PuTTY file of puttygen, at small Argon2 costs so that a derivation stays cheap.
const std::string& PuttyV3Encrypted() {
    static const std::string file = [] {
        hvntest::TempDir dir;
        hvntest::WriteFile(dir.File("pw"), kPassphrase);
        const std::string d = dir.path().string() + "/";
        const auto r = hvntest::Run("cd '" + d + "' && puttygen -q -t rsa -b 1024 --new-passphrase pw " +
                                    "--ppk-param kdf=argon2id,memory=1024,passes=1,parallelism=1 -o k.ppk </dev/null");
        EXPECT_EQ(r.status, 0) << "puttygen";
        return hvntest::ReadFile(d + "k.ppk");
    }();
    return file;
}

std::string WithLine(const std::string& file, const char* key, const std::string& value) {
    return std::regex_replace(file, std::regex(std::string("\n") + key + ": [^\r\n]*"), "\n" + std::string(key) + ": " + value);
}

std::string OpenSshRounds(const std::string& file, uint32_t rounds) {
    OpenSshLayout l = OpenSshLayout::Split(file);
    l.kdfOptions = l.kdfOptions.substr(0, l.kdfOptions.size() - 4) + Writer().U32(rounds).Data();
    return l.Join();
}

enum class Format { OpenSsh, PuttyV3 };

ReaderOutcome Read(Format format, const std::string& file, const char* password) {
    std::unique_ptr<CSshBuffer> data = FileData(file);
    hvn::SshKey key;
    const hvn::KeyTypeSet admits{hvn::KeyType::Rsa, hvn::KeyType::Dsa};
    return format == Format::OpenSsh ? ReadOpenSshPrivateKey(*data, password, admits, key)
                                     : ReadPuttyV3PrivateKey(*data, password, admits, key);
}

// What each derivation is charged, and that the cheap refusals come before any: no passphrase,
// a private part that is no whole number of cipher blocks, a cost past the budget.
TEST(KdfBudget, ReadersChargeTheirDerivationAndRefuseCheaplyFirst) {
    REQUIRE_TOOL("puttygen");
    const OpenSshPeerFiles& p = OpenSshPeer();
    const std::string v3 = PuttyV3Encrypted();
    std::string v3Ragged = v3;
    {
        // One Base64 group less in the last private line: the part is no longer whole blocks.
        const size_t mac = v3Ragged.find("\nPrivate-MAC:");
        v3Ragged.erase(mac - 4, 4);
    }
    const struct {
        const char* name;
        Format format;
        std::string file;
        const char* password;
        bool loads;
        uint64_t spentRounds;   // charged to the budget
        uint64_t askedRounds;   // when refused for the budget
    } cases[] = {
        {"OpenSSH, ssh-keygen's 16 rounds", Format::OpenSsh, p.rsaEncrypted, kPassphrase, true, 16, 0},
        {"OpenSSH, no passphrase", Format::OpenSsh, p.rsaEncrypted, "", false, 0, 0},
        {"OpenSSH, 129 rounds", Format::OpenSsh, OpenSshRounds(p.rsaEncrypted, 129), kPassphrase, false, 0, 129},
        {"OpenSSH, 2^32 - 1 rounds", Format::OpenSsh, OpenSshRounds(p.rsaEncrypted, UINT32_MAX), kPassphrase, false, 0,
         UINT32_MAX},
        {"PuTTY v3, 1 MiB once", Format::PuttyV3, v3, kPassphrase, true, 1, 0},
        {"PuTTY v3, no passphrase", Format::PuttyV3, WithLine(v3, "Argon2-Memory", "262144"), "", false, 0, 0},
        {"PuTTY v3, ragged private part", Format::PuttyV3, WithLine(v3Ragged, "Argon2-Memory", "262144"), kPassphrase,
         false, 0, 0},
        {"PuTTY v3, 1 GiB once", Format::PuttyV3, WithLine(v3, "Argon2-Memory", "1048576"), kPassphrase, false, 0, 158},
        {"PuTTY v3, 256 MiB x 8", Format::PuttyV3, WithLine(WithLine(v3, "Argon2-Memory", "262144"), "Argon2-Passes", "8"),
         kPassphrase, false, 0, 315},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hvn::CKdfBudget budget;
        const hvn::CKdfBudgetScope scope(budget);
        EXPECT_EQ(Read(c.format, c.file, c.password) == ReaderOutcome::Read, c.loads);
        EXPECT_EQ(budget.Exceeded(), c.askedRounds != 0);
        if (budget.Exceeded()) {
            EXPECT_EQ(budget.AskedRounds(), c.askedRounds);
        } else {
            EXPECT_EQ(budget.AskedRounds(), 0u);
            EXPECT_EQ(budget.SpentRounds(), c.spentRounds);
        }
    }
}

HRESULT LoadText(IKeys* keys, const std::string& text, const char* password) {
    hvntest::Bstr b(text);
    hvntest::Variant pw = hvntest::Variant::Str(password);
    return keys->Load(b.get(), pw.get());
}

// Keys2 reports a file over its limit apart, with what it asked for; the limit is the object's
// to raise. Class Keys keeps its answer.
TEST(KdfBudget, Keys2ReportsAFileOverItsLimitAndTakesAHigherOne) {
    const std::string sixteen = OpenSshPeer().rsaEncrypted;  // ssh-keygen's 16 rounds
    const std::string many = OpenSshRounds(sixteen, 129);

    hvntest::ComPtr<IKeys> keys = hvntest::NewKeys();
    EXPECT_KEYS_ERROR(LoadText(keys.get(), many, kPassphrase), 30006);

    hvntest::ComPtr<IKeys2> keys2 = hvntest::NewKeys2();
    LONG limit = 0;
    ASSERT_EQ(keys2->get_KdfWorkLimit(&limit), S_OK);
    EXPECT_EQ(limit, 128);
    EXPECT_EQ(keys2->put_KdfWorkLimit(-1), E_INVALIDARG);
    const struct {
        LONG limit;
        const std::string* file;
        const char* description;  // null: loads
    } cases[] = {
        {128, &many, "The file asks for more key derivation work than allowed: 129 rounds, limit 128."},
        {10, &sixteen, "The file asks for more key derivation work than allowed: 16 rounds, limit 10."},
        {0, &sixteen, "The file asks for more key derivation work than allowed: 16 rounds, limit 0."},
        {16, &sixteen, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        ASSERT_EQ(keys2->put_KdfWorkLimit(c.limit), S_OK);
        const HRESULT hr = LoadText(keys2.get(), *c.file, kPassphrase);
        if (!c.description) {
            EXPECT_EQ(hr, S_OK);
            continue;
        }
        EXPECT_EQ(hr, KeysErrorStatus(30014));
        EXPECT_EQ(hvntest::TakeErrorObject().description, c.description);
    }
    // A wrong passphrase within the limit stays a failed import.
    EXPECT_TRUE(hvntest::IsKeys2Error(LoadText(keys2.get(), sixteen, "wrong"), 30006));
}

}  // namespace
