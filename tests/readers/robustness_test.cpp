// Truncated and altered copies of valid files: every reader must fail or hand back a whole key,
// and never touch memory outside its data (the sanitizer build checks the latter).
#include "encoding/key_fields.h"
#include "tests/readers/openssh_peer.h"
#include "tests/readers/reader_test_support.h"
#include "tests/support/test_support.h"

#include <random>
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

}  // namespace
