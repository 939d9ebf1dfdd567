// The public key outputs read back by real peers: ssh-keygen and the openssl command.
#include "keys_under_test.h"

#include <cctype>
#include <map>
#include <sstream>

using namespace hvntest;
using namespace pubtest;

namespace {

struct PeerKey {
    const char* name;
    SSHKeyTypes type;
    SHORT bits;
};

const PeerKey kPeerKeys[] = {
    {"Rsa1024", RSAkey, 1024},
    {"Rsa2048", RSAkey, 2048},
    {"Dsa1024", DSAkey, 1024},
};

std::vector<std::string> Tokens(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string t; in >> t;) out.push_back(t);
    return out;
}

// The number printed by `openssl pkey -text` under a label such as "pub:" (hex bytes split by
// colons over indented lines).
hvn::BignumPtr LabelledNumber(const std::string& text, const std::string& label) {
    std::istringstream in(text);
    std::string line, hex;
    bool inside = false;
    while (std::getline(in, line)) {
        if (!inside) {
            inside = line.rfind(label, 0) == 0;
            continue;
        }
        if (line.empty() || (line[0] != ' ' && line[0] != '\t')) break;
        for (char ch : line)
            if (std::isxdigit(static_cast<unsigned char>(ch))) hex += ch;
    }
    BIGNUM* bn = nullptr;
    if (hex.empty() || !BN_hex2bn(&bn, hex.c_str())) return nullptr;
    return hvn::BignumPtr(bn);
}

class PeerTest : public ::testing::TestWithParam<PeerKey> {
protected:
    static IKeys* Keys(const PeerKey& key) {
        static std::map<std::string, ComPtr<IKeys>> made;
        auto found = made.find(key.name);
        if (found == made.end()) found = made.emplace(key.name, Generated(key.type, key.bits)).first;
        return found->second.get();
    }
    IKeys* keys() const { return Keys(GetParam()); }
    SSHKeyTypes type() const { return GetParam().type; }

    // The OpenSSH line exactly as the member gives it, without a line end of our own.
    std::string OpenSSHFile() const {
        const std::string path = m_dir.File("key.pub");
        WriteFile(path, PublicKeyOpenSSH(keys(), type()));
        return path;
    }

    TempDir m_dir;
};

TEST_P(PeerTest, SshKeygenFingerprintsEqualFingerPrintData) {
    REQUIRE_TOOL("ssh-keygen");
    const std::string file = OpenSSHFile();
    const std::string bits = std::to_string(GetParam().bits);

    CommandResult md5 = hvntest::Run("ssh-keygen -l -E md5 -f '" + file + "'");
    ASSERT_EQ(md5.status, 0) << md5.output;
    std::vector<std::string> fields = Tokens(md5.output);
    ASSERT_GE(fields.size(), 2u) << md5.output;
    EXPECT_EQ(fields[0], bits);
    EXPECT_EQ(fields[1], "MD5:" + Hex(FingerPrintData(keys(), type(), 0), ":"));

    CommandResult sha1 = hvntest::Run("ssh-keygen -l -E sha1 -f '" + file + "'");
    ASSERT_EQ(sha1.status, 0) << sha1.output;
    fields = Tokens(sha1.output);
    ASSERT_GE(fields.size(), 2u) << sha1.output;
    EXPECT_EQ(fields[1], "SHA1:" + Base64NoPad(FingerPrintData(keys(), type(), 1)));
}

TEST_P(PeerTest, SshKeygenBubbleBabbleEqualsBubbleBabble) {
    REQUIRE_TOOL("ssh-keygen");
    CommandResult peer = hvntest::Run("ssh-keygen -B -f '" + OpenSSHFile() + "'");
    ASSERT_EQ(peer.status, 0) << peer.output;
    const std::vector<std::string> fields = Tokens(peer.output);
    ASSERT_GE(fields.size(), 2u) << peer.output;
    Bstr ours;
    ASSERT_EQ(keys()->get_BubbleBabble(type(), ours.put()), S_OK);
    EXPECT_EQ(fields[1], ours.Text());
}

TEST_P(PeerTest, SshKeygenReadsPublicKeySSHAsTheOpenSSHKey) {
    REQUIRE_TOOL("ssh-keygen");
    Bstr block;
    ASSERT_EQ(keys()->get_PublicKeySSH(type(), block.put()), S_OK);
    const std::string file = m_dir.File("key.ssh2");
    WriteFile(file, block.Text());
    CommandResult peer = hvntest::Run("ssh-keygen -i -m RFC4716 -f '" + file + "'");
    ASSERT_EQ(peer.status, 0) << peer.output;
    const std::vector<std::string> fields = Tokens(peer.output);
    ASSERT_GE(fields.size(), 2u) << peer.output;
    EXPECT_EQ(fields[0] + " " + fields[1], PublicKeyOpenSSH(keys(), type()));
}

TEST_P(PeerTest, OpensslReadsThePublicKeySaveFile) {
    REQUIRE_TOOL("openssl");
    const std::string file = m_dir.File("key.pem");
    ASSERT_EQ(keys()->PublicKeySave(type(), Bstr(file).get()), S_OK);
    CommandResult peer = hvntest::Run("openssl pkey -pubin -in '" + file + "' -text -noout");
    ASSERT_EQ(peer.status, 0) << peer.output;
    EXPECT_NE(peer.output.find("(" + std::to_string(GetParam().bits) + " bit)"), std::string::npos) << peer.output;
    if (type() == RSAkey) {
        const hvn::RsaFields rsa = hvn::GetRsaFields(Impl(keys())->RsaSlot());
        hvn::BignumPtr modulus = LabelledNumber(peer.output, "Modulus:");
        ASSERT_TRUE(modulus) << peer.output;
        EXPECT_EQ(BN_cmp(modulus.get(), rsa.n), 0);
        EXPECT_NE(peer.output.find("Exponent: 35 (0x23)"), std::string::npos) << peer.output;
    } else {
        const hvn::DsaFields dsa = hvn::GetDsaFields(Impl(keys())->DsaSlot());
        const std::pair<const char*, const BIGNUM*> numbers[] = {{"pub:", dsa.y}, {"P:", dsa.p}, {"Q:", dsa.q},
                                                                 {"G:", dsa.g}};
        for (const auto& [label, expected] : numbers) {
            hvn::BignumPtr got = LabelledNumber(peer.output, label);
            ASSERT_TRUE(got) << label << " missing in " << peer.output;
            EXPECT_EQ(BN_cmp(got.get(), expected), 0) << label;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, PeerTest, ::testing::ValuesIn(kPeerKeys),
                         [](const ::testing::TestParamInfo<PeerKey>& info) { return std::string(info.param.name); });

}  // namespace
