#include "tests/readers/openssh_peer.h"
#include "tests/readers/reader_test_support.h"
#include "tests/support/test_support.h"

#include <string>

namespace {

using namespace readertest;

struct Sample {
    const char* name;
    std::string file;
    Reader owner;
};

std::vector<Sample> Samples() {
    VanDykeFixture vandyke;
    vandyke.cipher = "aes128-cbc";
    return {
        {"PuTTY", Peer().rsaPpkEncrypted, Reader::Putty},
        {"PuTTY DSA", Peer().dsaPpk, Reader::Putty},
        {"SSH2 encrypted", Peer().rsaSsh2Encrypted, Reader::Ssh2Encrypted},
        {"VanDyke", VanDykeFile(vandyke), Reader::VanDyke},
        {"SSH1", Peer().rsa1, Reader::Ssh1},
        {"SSH1 des", Ssh1File(2, kPassphrase), Reader::Ssh1},
        {"OpenSSH", OpenSshPeer().rsaEncrypted, Reader::OpenSsh},
        {"OpenSSH DSA", OpenSshPeer().dsa, Reader::OpenSsh},
    };
}

// Each reader takes its own format and silently refuses the others' files, whatever order Load
// tries them in.
TEST(ReaderChain, EachFormatIsTakenByItsReaderOnly) {
    REQUIRE_TOOL("puttygen");
    for (const Sample& s : Samples()) {
        for (Reader reader : kAllReaders) {
            SCOPED_TRACE(std::string(s.name) + " file, " + ReaderName(reader) + " reader");
            EXPECT_EQ(ReadFile(reader, s.file, kPassphrase).ok, reader == s.owner);
        }
    }
}

// Files no own reader knows: a PEM key, text, empty data, a lone zero byte.
TEST(ReaderChain, ForeignDataIsRefusedByAll) {
    REQUIRE_TOOL("openssl");
    hvntest::TempDir dir;
    ASSERT_EQ(hvntest::Run("openssl genrsa -out " + dir.File("k.pem") + " 1024 2>/dev/null").status, 0);
    const std::string samples[] = {
        hvntest::ReadFile(dir.File("k.pem")),
        "just some text\n",
        "",
        std::string(1, '\0'),
        "PuTTY-User-Key-File-2: ssh-rsa\n",
        "---- BEGIN SSH2 ENCRYPTED PRIVATE KEY ----\n",
        std::string(kVanDykeBegin) + "\n",
        "-----BEGIN OPENSSH PRIVATE KEY-----\n",
    };
    for (const std::string& s : samples) {
        for (Reader reader : kAllReaders) {
            EXPECT_FALSE(ReadFile(reader, s, "").ok) << ReaderName(reader) << ": " << s.substr(0, 40);
            EXPECT_FALSE(ReadKey(reader, *TextData(s), "").ok) << ReaderName(reader) << ": " << s.substr(0, 40);
        }
    }
}

}  // namespace
