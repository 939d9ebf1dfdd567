#include "tests/readers/openssh_peer.h"

#include "tests/readers/reader_test_support.h"
#include "tests/support/test_support.h"

#include <openssl/evp.h>

#include <sstream>

namespace readertest {

namespace {

std::string DecodeBase64(const std::string& text) {
    std::string out(text.size() / 4 * 3 + 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    EXPECT_GE(n, 0) << "not Base64";
    // EVP_DecodeBlock counts the padding as zero bytes.
    size_t pad = 0;
    for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) ++pad;
    out.resize(n < 0 ? 0 : static_cast<size_t>(n) - pad);
    return out;
}

uint32_t TakeU32(std::string& data) {
    if (data.size() < 4) {
        ADD_FAILURE() << "layout ends early";
        data.clear();
        return 0;
    }
    const uint32_t v = uint32_t{static_cast<uint8_t>(data[0])} << 24 | uint32_t{static_cast<uint8_t>(data[1])} << 16 |
                       uint32_t{static_cast<uint8_t>(data[2])} << 8 | static_cast<uint8_t>(data[3]);
    data.erase(0, 4);
    return v;
}

// Reads a length-prefixed string off the front of data.
std::string TakeString(std::string& data) {
    const uint32_t n = TakeU32(data);
    EXPECT_LE(n, data.size()) << "string runs past the data";
    std::string s = data.substr(0, n);
    data.erase(0, std::min<size_t>(n, data.size()));
    return s;
}

}  // namespace

const OpenSshPeerFiles& OpenSshPeer() {
    static hvntest::TempDir dir;
    static OpenSshPeerFiles files;
    static bool made = false;
    if (made) return files;
    if (!hvntest::ToolAvailable("ssh-keygen") || !hvntest::ToolAvailable("ssh") || !hvntest::ToolAvailable("puttygen")) {
        ADD_FAILURE() << "peer tool missing: ssh-keygen / ssh / puttygen";
        return files;
    }
    const std::string d = dir.path().string() + "/";
    auto run = [&](const std::string& args) {
        const auto r = hvntest::Run("cd " + d + " && " + args + " </dev/null 2>/dev/null");
        EXPECT_EQ(r.status, 0) << args;
        return r.output;
    };
    const std::string pw = std::string(" -N '") + kPassphrase + "'";
    run(std::string("ssh-keygen -q -t rsa -b 1024 -N '' -C '") + kRsaComment + "' -f rsa");
    run(std::string("ssh-keygen -q -t dsa -N '' -C '") + kDsaComment + "' -f dsa");
    // Re-encrypting copies keeps the key, so every file of a type has the same public key.
    auto reencrypt = [&](const std::string& from, const std::string& to, const std::string& options) {
        run("cp " + from + " " + to + " && ssh-keygen -q -p -P '' " + pw + " " + options + " -f " + to);
        return hvntest::ReadFile(d + to);
    };
    files.rsa = hvntest::ReadFile(d + "rsa");
    files.dsa = hvntest::ReadFile(d + "dsa");
    files.rsaPublic = WithoutComment(run("ssh-keygen -y -f rsa"));
    files.dsaPublic = WithoutComment(run("ssh-keygen -y -f dsa"));
    files.rsaEncrypted = reencrypt("rsa", "rsa-enc", "");
    files.dsaEncrypted = reencrypt("dsa", "dsa-enc", "");
    files.rsaRounds64 = reencrypt("rsa", "rsa-64", "-a 64");
    std::istringstream ciphers(run("ssh -Q cipher"));
    for (std::string c; std::getline(ciphers, c);) {
        if (!c.empty()) files.rsaByCipher.push_back({c, reencrypt("rsa", "rsa-" + c, "-a 2 -Z " + c)});
    }
    files.dsaChaCha = reencrypt("dsa", "dsa-chacha", "-a 2 -Z chacha20-poly1305@openssh.com");
    run("ssh-keygen -q -t ed25519 -N '' -f ed25519");
    run("ssh-keygen -q -t ecdsa -N '' -f ecdsa");
    files.ed25519 = hvntest::ReadFile(d + "ed25519");
    files.ecdsa = hvntest::ReadFile(d + "ecdsa");
    files.ed25519Encrypted = reencrypt("ed25519", "ed25519-enc", "-a 2");
    files.ecdsaEncrypted = reencrypt("ecdsa", "ecdsa-enc", "-a 2");
    hvntest::WriteFile(d + "pw", kPassphrase);
    for (const std::string t : {"rsa", "dsa"}) {
        run("puttygen -q -t " + t + " -b 1024 --new-passphrase /dev/null -o putty-" + t + ".ppk && puttygen putty-" + t +
            ".ppk -O private-openssh-new --new-passphrase pw -o putty-" + t);
    }
    files.puttyRsa = hvntest::ReadFile(d + "putty-rsa");
    files.puttyDsa = hvntest::ReadFile(d + "putty-dsa");
    files.puttyRsaPublic = WithoutComment(run("puttygen putty-rsa.ppk -O public-openssh -o /dev/stdout"));
    files.puttyDsaPublic = WithoutComment(run("puttygen putty-dsa.ppk -O public-openssh -o /dev/stdout"));
    made = !files.puttyDsa.empty() && !files.rsa.empty() && !files.dsa.empty() && files.rsaByCipher.size() >= 10 && !files.ecdsaEncrypted.empty();
    return files;
}

OpenSshLayout OpenSshLayout::Split(const std::string& file) {
    std::string body;
    for (const std::string& line : SplitLines(file)) {
        if (line.rfind("-----", 0) != 0) body += line;
    }
    std::string data = DecodeBase64(body);
    OpenSshLayout l;
    l.magic = data.substr(0, 15);
    data.erase(0, 15);
    l.cipher = TakeString(data);
    l.kdf = TakeString(data);
    l.kdfOptions = TakeString(data);
    l.keyCount = TakeU32(data);
    l.publicBlob = TakeString(data);
    l.section = TakeString(data);
    l.tail = data;
    return l;
}

std::string OpenSshLayout::JoinBinary() const {
    Writer w;
    w.Bytes(magic).Str(cipher).Str(kdf).Str(kdfOptions).U32(keyCount).Str(publicBlob).Str(section).Bytes(tail);
    return w.Data();
}

std::string OpenSshLayout::Join() const { return ArmourOpenSsh(JoinBinary()); }

std::string ArmourOpenSsh(const std::string& binary) {
    return "-----BEGIN OPENSSH PRIVATE KEY-----\n" + Base64Lines(binary, 70) + "-----END OPENSSH PRIVATE KEY-----\n";
}

}  // namespace readertest
