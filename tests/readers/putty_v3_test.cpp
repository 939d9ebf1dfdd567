// PuTTY key files of version 3 as puttygen 0.78 writes them, through Load: the slot they fill,
// the MAC as the check of the passphrase, the Argon2 caps, and keys of other types.
#include "tests/readers/reader_test_support.h"
#include "tests/support/test_support.h"

#include <map>
#include <string>

namespace {

using namespace readertest;

std::string Quoted(const std::string& word) { return "'" + word + "'"; }

// puttygen-made version-3 files, made once: name -> file bytes; the passphrase is kPassphrase.
class V3Files {
public:
    static const V3Files& Get() {
        static V3Files files;
        return files;
    }
    const std::string& File(const std::string& name) const { return m_files.at(name); }
    // puttygen's public-openssh line of the file, without comment.
    const std::string& PeerPublic(const std::string& name) const { return m_public.at(name); }

private:
    V3Files() {
        hvntest::WriteFile(m_dir.File("pw"), kPassphrase);
        const std::string d = m_dir.path().string() + "/";
        auto run = [&](const std::string& args) {
            const auto r = hvntest::Run("cd " + Quoted(d) + " && puttygen -q " + args + " </dev/null 2>/dev/null");
            EXPECT_EQ(r.status, 0) << "puttygen " << args;
            return r.output;
        };
        run("-t rsa -b 1024 --new-passphrase /dev/null -o rsa.ppk");
        run("-t dsa -b 1024 --new-passphrase /dev/null -o dsa.ppk");
        run("-t ed25519 --new-passphrase /dev/null -o ed25519.ppk");
        run("-t ed25519 --new-passphrase pw -o ed25519-enc.ppk");
        run("-t ecdsa -b 256 --new-passphrase pw -o ecdsa-enc.ppk");
        // Argon2id with puttygen's own defaults, and every flavour with other costs.
        const std::map<std::string, std::string> encrypted = {
            {"rsa-default.ppk", "rsa.ppk"},
            {"rsa-argon2id.ppk", "rsa.ppk --ppk-param kdf=argon2id,memory=1024,passes=1,parallelism=1"},
            {"rsa-argon2i.ppk", "rsa.ppk --ppk-param kdf=argon2i,memory=2048,passes=3,parallelism=2"},
            {"rsa-argon2d.ppk", "rsa.ppk --ppk-param kdf=argon2d,memory=512,passes=2,parallelism=4"},
            {"dsa-argon2id.ppk", "dsa.ppk --ppk-param kdf=argon2id,memory=4096,passes=2,parallelism=3"},
        };
        for (const auto& [name, args] : encrypted) run(args + " -P --new-passphrase pw -o " + name);
        for (const char* name : {"rsa.ppk", "dsa.ppk", "ed25519.ppk", "ed25519-enc.ppk", "ecdsa-enc.ppk",
                                 "rsa-default.ppk", "rsa-argon2id.ppk", "rsa-argon2i.ppk", "rsa-argon2d.ppk",
                                 "dsa-argon2id.ppk"}) {
            m_files[name] = hvntest::ReadFile(d + name);
            const std::string line = run(std::string(name) + " --old-passphrase pw -O public-openssh");
            m_public[name] = line.substr(0, line.find(' ', line.find(' ') + 1));
        }
    }
    hvntest::TempDir m_dir;
    std::map<std::string, std::string> m_files, m_public;
};

std::string KeyPart(const std::string& line) { return line.substr(0, line.find(' ', line.find(' ') + 1)); }

// An object whose two slots hold keys of their own (version-2 files), to see what a Load changes.
hvntest::ComPtr<IKeys> FilledKeys() {
    hvntest::ComPtr<IKeys> keys = hvntest::NewKeys();
    for (const std::string* file : {&Peer().rsaPpk, &Peer().dsaPpk}) {
        hvntest::Bstr text(*file);
        EXPECT_EQ(keys->Load(text.get(), hvntest::Variant::Missing().get()), S_OK);
    }
    return keys;
}

HRESULT LoadText(IKeys* keys, const std::string& file, const char* password) {
    hvntest::Bstr text(file);
    hvntest::Variant pw = password ? hvntest::Variant::Str(password) : hvntest::Variant::Missing();
    return keys->Load(text.get(), pw.get());
}

// Load fails with code, and both slots of a filled object hold what they held.
void ExpectFailureLeavesBothSlots(const std::string& file, const char* password, int32_t code) {
    hvntest::ComPtr<IKeys> keys = FilledKeys();
    const hvntest::SlotState rsa = hvntest::StateOf(keys.get(), RSAkey);
    const hvntest::SlotState dsa = hvntest::StateOf(keys.get(), DSAkey);
    EXPECT_KEYS_ERROR(LoadText(keys.get(), file, password), code);
    EXPECT_EQ(hvntest::StateOf(keys.get(), RSAkey), rsa);
    EXPECT_EQ(hvntest::StateOf(keys.get(), DSAkey), dsa);
}

TEST(PuttyV3, PuttygenFilesLoadIntoTheirSlotWithPuttygensPublicKey) {
    REQUIRE_TOOL("puttygen");
    const V3Files& v3 = V3Files::Get();
    const struct {
        const char* name;
        SSHKeyTypes type;
        const char* password;
    } cases[] = {
        {"rsa.ppk", RSAkey, nullptr},          {"rsa.ppk", RSAkey, "any passphrase"},
        {"dsa.ppk", DSAkey, nullptr},          {"rsa-default.ppk", RSAkey, kPassphrase},
        {"rsa-argon2id.ppk", RSAkey, kPassphrase}, {"rsa-argon2i.ppk", RSAkey, kPassphrase},
        {"rsa-argon2d.ppk", RSAkey, kPassphrase},  {"dsa-argon2id.ppk", DSAkey, kPassphrase},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hvntest::ComPtr<IKeys> keys = FilledKeys();
        const SSHKeyTypes other = c.type == RSAkey ? DSAkey : RSAkey;
        const hvntest::SlotState otherBefore = hvntest::StateOf(keys.get(), other);
        ASSERT_EQ(LoadText(keys.get(), v3.File(c.name), c.password), S_OK);
        EXPECT_EQ(KeyPart(hvntest::PublicKeyOpenSSH(keys.get(), c.type)), v3.PeerPublic(c.name));
        EXPECT_TRUE(hvntest::StateOf(keys.get(), c.type).hasPrivate);
        EXPECT_EQ(hvntest::StateOf(keys.get(), other), otherBefore);
    }
    // As a file too, with CR LF line ends.
    hvntest::TempDir dir;
    hvntest::WriteFile(dir.File("k.ppk"), ReplaceAll(v3.File("rsa-argon2i.ppk"), "\n", "\r\n"));
    hvntest::ComPtr<IKeys> keys = hvntest::NewKeys();
    hvntest::Bstr path(dir.File("k.ppk"));
    ASSERT_EQ(keys->Load(path.get(), hvntest::Variant::Str(kPassphrase).get()), S_OK);
    EXPECT_EQ(KeyPart(hvntest::PublicKeyOpenSSH(keys.get(), RSAkey)), v3.PeerPublic("rsa-argon2i.ppk"));
}

std::string ReplaceLine(const std::string& file, const std::string& prefix, const std::string& with) {
    std::vector<std::string> lines = SplitLines(file);
    for (std::string& l : lines)
        if (l.rfind(prefix, 0) == 0) l = with;
    return JoinLines(lines);
}

// One character of the first line with the prefix changed (to another Base64/hex character).
std::string FlipIn(const std::string& file, const std::string& prefix, size_t offset) {
    std::vector<std::string> lines = SplitLines(file);
    for (std::string& l : lines) {
        if (l.rfind(prefix, 0) != 0) continue;
        char& ch = l.at(prefix.size() + offset);
        ch = ch == 'a' ? 'b' : 'a';
        break;
    }
    return JoinLines(lines);
}

// The line after the Private-Lines header (the first private line).
std::string FirstPrivateLine(const std::string& file) {
    std::vector<std::string> lines = SplitLines(file);
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].rfind("Private-Lines: ", 0) == 0) return lines[i + 1];
    return {};
}

std::string WithoutLine(const std::string& file, const std::string& line) {
    std::vector<std::string> lines = SplitLines(file), kept;
    for (const std::string& l : lines)
        if (l != line) kept.push_back(l);
    return JoinLines(kept);
}

// Each changed file would load unchanged, so every case shows one check at work.
TEST(PuttyV3, FailuresGive30006AndLeaveBothSlots) {
    REQUIRE_TOOL("puttygen");
    const std::string& plain = V3Files::Get().File("rsa.ppk");
    const std::string& enc = V3Files::Get().File("rsa-argon2id.ppk");
    const std::vector<std::string> lines = SplitLines(enc);
    const struct {
        const char* name;
        std::string file;
        const char* password;
    } cases[] = {
        {"wrong passphrase", enc, "correct horsf"},
        {"missing passphrase", enc, nullptr},
        {"passphrase with a blank added", enc, "correct horse "},
        {"MAC flipped", FlipIn(enc, "Private-MAC: ", 10), kPassphrase},
        {"MAC flipped, unencrypted", FlipIn(plain, "Private-MAC: ", 0), nullptr},
        {"MAC of version-2 length", ReplaceLine(enc, "Private-MAC: ", lines.back().substr(0, 53)), kPassphrase},
        {"MAC not hex", ReplaceLine(enc, "Private-MAC: ", "Private-MAC: " + std::string(64, 'g')), kPassphrase},
        {"comment changed", ReplaceLine(plain, "Comment: ", "Comment: another"), nullptr},
        {"private part flipped, unencrypted", FlipIn(plain, FirstPrivateLine(plain).substr(0, 8), 3), nullptr},
        {"private part flipped", FlipIn(enc, FirstPrivateLine(enc).substr(0, 8), 3), kPassphrase},
        {"salt changed", FlipIn(enc, "Argon2-Salt: ", 0), kPassphrase},
        {"passes changed", ReplaceLine(enc, "Argon2-Passes: ", "Argon2-Passes: 2"), kPassphrase},
        {"other flavour", ReplaceLine(enc, "Key-Derivation: ", "Key-Derivation: Argon2i"), kPassphrase},
        {"unknown flavour", ReplaceLine(enc, "Key-Derivation: ", "Key-Derivation: Argon2x"), kPassphrase},
        {"key derivation line missing", WithoutLine(enc, "Key-Derivation: Argon2id"), kPassphrase},
        {"algorithm line names another type", ReplaceAll(plain, "File-3: ssh-rsa", "File-3: ssh-dss"), nullptr},
        {"cipher other than aes256-cbc", ReplaceAll(enc, "Encryption: aes256-cbc", "Encryption: aes128-cbc"),
         kPassphrase},
        {"unencrypted file claiming a cipher", ReplaceAll(plain, "Encryption: none", "Encryption: aes256-cbc"),
         nullptr},
        {"private line cut", WithoutLine(enc, FirstPrivateLine(enc)), kPassphrase},
        {"MAC line cut", JoinLines(std::vector<std::string>(lines.begin(), lines.end() - 1)), kPassphrase},
        // Costs beyond the caps are refused before any work.
        {"memory beyond the cap", ReplaceLine(enc, "Argon2-Memory: ", "Argon2-Memory: 4194304"), kPassphrase},
        {"memory times passes beyond the cap",
         ReplaceLine(ReplaceLine(enc, "Argon2-Memory: ", "Argon2-Memory: 1048576"), "Argon2-Passes: ",
                     "Argon2-Passes: 9"),
         kPassphrase},
        {"passes beyond the cap", ReplaceLine(enc, "Argon2-Passes: ", "Argon2-Passes: 4294967295"), kPassphrase},
        {"no passes", ReplaceLine(enc, "Argon2-Passes: ", "Argon2-Passes: 0"), kPassphrase},
        {"parallelism beyond the cap", ReplaceLine(enc, "Argon2-Parallelism: ", "Argon2-Parallelism: 65"),
         kPassphrase},
        {"memory not a number", ReplaceLine(enc, "Argon2-Memory: ", "Argon2-Memory: 1024k"), kPassphrase},
        {"memory beyond 32 bits", ReplaceLine(enc, "Argon2-Memory: ", "Argon2-Memory: 4294967296"), kPassphrase},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectFailureLeavesBothSlots(c.file, c.password, 30006);
    }
}

// Decided from the public blob: no passphrase is needed, and none of the work is done.
TEST(PuttyV3, OtherKeyTypesGive30007WhateverThePassphrase) {
    REQUIRE_TOOL("puttygen");
    const V3Files& v3 = V3Files::Get();
    const struct {
        const char* name;
        std::string file;
        const char* password;
    } cases[] = {
        {"Ed25519", v3.File("ed25519.ppk"), nullptr},
        {"Ed25519 encrypted, no passphrase", v3.File("ed25519-enc.ppk"), nullptr},
        {"Ed25519 encrypted, its passphrase", v3.File("ed25519-enc.ppk"), kPassphrase},
        {"ECDSA encrypted, wrong passphrase", v3.File("ecdsa-enc.ppk"), "wrong"},
        {"Ed25519 with costs beyond the caps",
         ReplaceLine(v3.File("ed25519-enc.ppk"), "Argon2-Memory: ", "Argon2-Memory: 4194304"), kPassphrase},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectFailureLeavesBothSlots(c.file, c.password, 30007);
    }
}

}  // namespace
