// Ed25519 and ECDSA keys through the own codecs, against the peers that own the formats:
// ssh-keygen's and puttygen's files load to the peer's own public key, and the files we write
// are read back by them.
#include "keyfile/openssh_key.h"
#include "keyfile/putty_layout.h"
#include "keyfile/putty_writer.h"
#include "keymodel/ssh_key.h"
#include "pubkey/openssh_public_reader.h"
#include "tests/readers/openssh_peer.h"
#include "tests/readers/reader_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

using namespace readertest;

constexpr hvn::KeyTypeSet kAll = hvn::KeyTypeSet::All();

struct TypeSpec {
    const char* name;     // for the trace and file names
    const char* keygen;   // ssh-keygen -t/-b
    const char* sshName;
};
constexpr TypeSpec kTypes[] = {
    {"ed25519", "-t ed25519", "ssh-ed25519"},
    {"p256", "-t ecdsa -b 256", "ecdsa-sha2-nistp256"},
    {"p384", "-t ecdsa -b 384", "ecdsa-sha2-nistp384"},
    {"p521", "-t ecdsa -b 521", "ecdsa-sha2-nistp521"},
};

std::string Base64(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
}

std::string Text(const CSshBuffer& b) { return std::string(reinterpret_cast<const char*>(b.Ptr()), b.Length()); }

std::span<const uint8_t> Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// "type base64" of a key, as ssh-keygen -y prints it without comment.
std::string LineOf(const hvn::SshKey& key) {
    CSshBuffer blob;
    EXPECT_TRUE(key.AppendPublicBlob(blob));
    return std::string(key.SshName()) + " " + Base64(Text(blob));
}

// One key per type made by ssh-keygen, and the same key in every form the peers write.
struct PeerKey {
    std::string publicLine;  // ssh-keygen -y, without comment
    std::string pubFile;     // the .pub file, with the comment
    std::string comment;
    std::string openssh, opensshEncrypted, opensshChaCha;
    std::string ppk3, ppk3Encrypted, ppk2Encrypted;
};

const std::vector<PeerKey>& PeerKeys() {
    static hvntest::TempDir dir;
    static std::vector<PeerKey> keys;
    if (!keys.empty()) return keys;
    if (!hvntest::ToolAvailable("ssh-keygen") || !hvntest::ToolAvailable("puttygen")) {
        ADD_FAILURE() << "peer tool missing: ssh-keygen / puttygen";
        return keys;
    }
    const std::string d = dir.path().string() + "/";
    auto run = [&](const std::string& args) {
        const auto r = hvntest::Run("cd " + d + " && " + args + " </dev/null 2>/dev/null");
        EXPECT_EQ(r.status, 0) << args;
        return r.output;
    };
    hvntest::WriteFile(d + "pw", kPassphrase);
    const std::string pw = std::string("'") + kPassphrase + "'";
    // Quick Argon2 costs: the reading is what is tested, not puttygen's timing.
    const std::string argon2 = " --ppk-param passes=1,memory=1024";
    for (const TypeSpec& t : kTypes) {
        const std::string k = t.name;
        PeerKey p;
        p.comment = std::string(t.name) + " key made by ssh-keygen";
        run(std::string("ssh-keygen -q ") + t.keygen + " -N '' -C '" + p.comment + "' -f " + k);
        p.publicLine = WithoutComment(run("ssh-keygen -y -f " + k));
        p.pubFile = hvntest::ReadFile(d + k + ".pub");
        p.openssh = hvntest::ReadFile(d + k);
        run("cp " + k + " " + k + "-enc && ssh-keygen -q -p -P '' -N " + pw + " -a 2 -f " + k + "-enc");
        p.opensshEncrypted = hvntest::ReadFile(d + k + "-enc");
        run("cp " + k + " " + k + "-cc && ssh-keygen -q -p -P '' -N " + pw +
            " -a 2 -Z chacha20-poly1305@openssh.com -f " + k + "-cc");
        p.opensshChaCha = hvntest::ReadFile(d + k + "-cc");
        run("puttygen " + k + " -O private --new-passphrase /dev/null -o " + k + ".ppk");
        run("puttygen " + k + " -O private --new-passphrase pw" + argon2 + " -o " + k + "-enc.ppk");
        run("puttygen " + k + " -O private --new-passphrase pw --ppk-param version=2 -o " + k + "-v2.ppk");
        p.ppk3 = hvntest::ReadFile(d + k + ".ppk");
        p.ppk3Encrypted = hvntest::ReadFile(d + k + "-enc.ppk");
        p.ppk2Encrypted = hvntest::ReadFile(d + k + "-v2.ppk");
        keys.push_back(std::move(p));
    }
    return keys;
}

ReadResult ReadPuttyV3(const std::string& file, const char* password, hvn::KeyTypeSet admits) {
    ReadResult r;
    const auto data = FileData(file);
    const ReaderOutcome outcome = ReadPuttyV3PrivateKey(*data, password, admits, r.key);
    r.ok = outcome == ReaderOutcome::Read;
    r.otherKeyType = outcome == ReaderOutcome::OtherKeyType;
    return r;
}

// Every file form of every type loads to the peer's public key and comment, and only with its
// passphrase.
TEST(NewKeyTypesPeer, PeerFilesLoadToThePeersOwnPublicKey) {
    const std::vector<PeerKey>& keys = PeerKeys();
    ASSERT_EQ(keys.size(), std::size(kTypes));
    for (size_t i = 0; i < keys.size(); ++i) {
        const PeerKey& p = keys[i];
        struct Form {
            const char* what;
            const std::string& file;
            bool encrypted;
            int reader;  // 0 OpenSSH, 2 PuTTY v2, 3 PuTTY v3
        } forms[] = {
            {"OpenSSH plain", p.openssh, false, 0},
            {"OpenSSH aes256-ctr", p.opensshEncrypted, true, 0},
            {"OpenSSH chacha20-poly1305", p.opensshChaCha, true, 0},
            {"PuTTY v3 plain", p.ppk3, false, 3},
            {"PuTTY v3 Argon2id", p.ppk3Encrypted, true, 3},
            {"PuTTY v2 encrypted", p.ppk2Encrypted, true, 2},
        };
        for (const Form& f : forms) {
            SCOPED_TRACE(std::string(kTypes[i].name) + ", " + f.what);
            auto read = [&](const char* password) {
                if (f.reader == 3) return ReadPuttyV3(f.file, password, kAll);
                return ReadFile(f.reader == 0 ? Reader::OpenSsh : Reader::Putty, f.file, password, kAll);
            };
            const ReadResult r = read(f.encrypted ? kPassphrase : "");
            ASSERT_TRUE(r.ok);
            EXPECT_STREQ(r.key.SshName(), kTypes[i].sshName);
            EXPECT_EQ(LineOf(r.key), p.publicLine);
            EXPECT_EQ(r.key.Comment(), p.comment);
            EXPECT_TRUE(r.key.CheckPrivate());
            if (f.encrypted) {
                EXPECT_FALSE(read("not the passphrase").ok);
            }
        }
    }
}

// Files we write are read back by ssh-keygen and puttygen, keys and comments intact.
TEST(NewKeyTypesPeer, OurFilesAreReadByThePeers) {
    REQUIRE_TOOL("ssh-keygen");
    REQUIRE_TOOL("puttygen");
    hvntest::TempDir dir;
    hvntest::WriteFile(dir.File("pw"), kPassphrase);
    hvn::PuttyArgon2 argon2;
    argon2.memoryKiB = 1024;
    argon2.passes = 1;
    argon2.parallelism = 1;
    argon2.salt.assign(16, 0x42);
    for (const TypeSpec& t : kTypes) {
        const hvn::KeyTypeInfo* info = hvn::FindKeyTypeByName(t.sshName);
        ASSERT_NE(info, nullptr);
        const hvn::SshKey key = hvn::GenerateKey(*info, info->fixedBits);
        ASSERT_TRUE(key);
        const std::string line = LineOf(key);
        const std::string comment = std::string("ours, ") + t.name;
        for (const std::string passphrase : {"", kPassphrase}) {
            SCOPED_TRACE(std::string(t.name) + (passphrase.empty() ? " plain" : " encrypted"));
            hvn::openssh::WriteOptions options;
            options.rounds = 2;
            CSshBuffer openssh;
            ASSERT_TRUE(hvn::openssh::WritePrivateKey(key, comment, Bytes(passphrase), options, openssh));
            const std::string path = dir.File(std::string(t.name) + "-ours");
            hvntest::WriteFile(path, Text(openssh));
            ASSERT_EQ(chmod(path.c_str(), 0600), 0);
            EXPECT_EQ(hvntest::Run("ssh-keygen -y -P '" + passphrase + "' -f " + path + " 2>/dev/null </dev/null").output,
                      line + " " + comment + "\n");

            for (int version : {2, 3}) {
                SCOPED_TRACE("PuTTY v" + std::to_string(version));
                CSshBuffer ppk;
                ASSERT_TRUE(hvn::AppendPuttyPrivateKey(key, comment, Bytes(passphrase), version, &argon2, ppk));
                const std::string ppkPath = dir.File(std::string(t.name) + "-ours.ppk");
                hvntest::WriteFile(ppkPath, Text(ppk));
                const std::string old = passphrase.empty() ? "" : " --old-passphrase " + dir.File("pw");
                EXPECT_EQ(hvntest::Run("puttygen " + ppkPath + old + " -O public-openssh -o /dev/stdout 2>/dev/null")
                              .output,
                          line + " " + comment + "\n");
                // The private half too: puttygen converts it to OpenSSH's format, which ssh-keygen reads.
                const std::string back = dir.File(std::string(t.name) + "-back");
                ASSERT_EQ(hvntest::Run("puttygen " + ppkPath + old + " -O private-openssh-new --new-passphrase /dev/null -o " +
                                       back + " 2>/dev/null").status,
                          0);
                const ReadResult r = ReadFile(Reader::OpenSsh, hvntest::ReadFile(back), "", kAll);
                ASSERT_TRUE(r.ok);
                EXPECT_TRUE(r.key.SamePublic(key));
                CSshBuffer a, b;
                ASSERT_TRUE(r.key.AppendPrivateWire(a) && key.AppendPrivateWire(b));
                EXPECT_EQ(Text(a), Text(b));
            }
        }
    }
}

// The public lines of ssh-keygen read to the same key and comment; an object that admits only
// RSA and DSA does not take them.
TEST(NewKeyTypesPeer, PublicLinesReadWithTheirComment) {
    const std::vector<PeerKey>& keys = PeerKeys();
    ASSERT_EQ(keys.size(), std::size(kTypes));
    for (size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(kTypes[i].name);
        const auto data = FileData(keys[i].pubFile);
        hvn::SshKey key;
        {
            const auto copy = FileData(keys[i].pubFile);
            EXPECT_FALSE(ReadOpenSshPublicKey(*copy, kRsaAndDsa, key));
            EXPECT_EQ(copy->Length(), data->Length()) << "nothing consumed";
        }
        ASSERT_TRUE(ReadOpenSshPublicKey(*data, kAll, key));
        EXPECT_EQ(LineOf(key), keys[i].publicLine);
        EXPECT_EQ(key.Comment(), keys[i].comment);
        EXPECT_FALSE(key.HasPrivate());
    }
}

// The readers keep the answers class Keys gives: a file of a newer type is another key type
// (told without the passphrase) in the newer formats, and not a PuTTY v2 file at all.
TEST(NewKeyTypesPeer, ObjectsWithoutTheirSlotsKeepTheirAnswers) {
    const std::vector<PeerKey>& keys = PeerKeys();
    ASSERT_FALSE(keys.empty());
    for (const PeerKey& p : keys) {
        const ReadResult openssh = ReadFile(Reader::OpenSsh, p.opensshEncrypted, "");
        EXPECT_FALSE(openssh.ok);
        EXPECT_TRUE(openssh.otherKeyType);
        const ReadResult v3 = ReadPuttyV3(p.ppk3Encrypted, "", kRsaAndDsa);
        EXPECT_TRUE(v3.otherKeyType);
        const ReadResult v2 = ReadFile(Reader::Putty, p.ppk2Encrypted, kPassphrase);
        EXPECT_FALSE(v2.ok);
        EXPECT_FALSE(v2.otherKeyType);
    }
}

// A file whose private section holds another key than its public blob names is refused.
TEST(NewKeyTypesPeer, PrivateSectionMustMatchThePublicBlob) {
    const std::vector<PeerKey>& keys = PeerKeys();
    ASSERT_EQ(keys.size(), std::size(kTypes));
    OpenSshLayout p256 = OpenSshLayout::Split(keys[1].openssh);
    const OpenSshLayout p384 = OpenSshLayout::Split(keys[2].openssh);
    const OpenSshLayout ed = OpenSshLayout::Split(keys[0].openssh);
    OpenSshLayout mixed = p256;
    mixed.section = p384.section;
    EXPECT_FALSE(ReadFile(Reader::OpenSsh, mixed.Join(), "", kAll).ok);
    mixed = ed;
    // The public key of the private section, one bit off: the copies disagree with the blob.
    const size_t pkAt = 8 + 4 + 11 + 4;
    mixed.section[pkAt] ^= 1;
    EXPECT_FALSE(ReadFile(Reader::OpenSsh, mixed.Join(), "", kAll).ok);
    EXPECT_TRUE(ReadFile(Reader::OpenSsh, ed.Join(), "", kAll).ok);
}

}  // namespace
