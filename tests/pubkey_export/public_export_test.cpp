#include "keys_under_test.h"

#include <openssl/pem.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "platform/linux/oleauto.h"

using namespace hvntest;
using namespace pubtest;

namespace {

// Reads the SSH wire items of a blob; every read checks the length first.
class BlobReader {
public:
    explicit BlobReader(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
    bool String(std::vector<uint8_t>* out) {
        if (m_bytes.size() - m_pos < 4) return false;
        const uint32_t n = uint32_t(m_bytes[m_pos]) << 24 | uint32_t(m_bytes[m_pos + 1]) << 16 |
                           uint32_t(m_bytes[m_pos + 2]) << 8 | m_bytes[m_pos + 3];
        m_pos += 4;
        if (m_bytes.size() - m_pos < n) return false;
        out->assign(m_bytes.begin() + static_cast<long>(m_pos), m_bytes.begin() + static_cast<long>(m_pos + n));
        m_pos += n;
        return true;
    }
    bool AtEnd() const { return m_pos == m_bytes.size(); }

private:
    const std::vector<uint8_t>& m_bytes;
    size_t m_pos = 0;
};

std::vector<uint8_t> DecodeBase64(const std::string& text) {
    std::vector<uint8_t> out(text.size());
    int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return {};
    size_t pad = 0;
    while (pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
    out.resize(static_cast<size_t>(n) - pad);
    return out;
}

std::vector<std::string> SplitCrLf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0, end;
    while ((end = text.find("\r\n", start)) != std::string::npos) {
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    lines.push_back(text.substr(start));
    return lines;
}

std::string Get(IKeys* keys, HRESULT (STDMETHODCALLTYPE IKeys::*member)(SSHKeyTypes, BSTR*), SSHKeyTypes type) {
    Bstr out;
    EXPECT_EQ((keys->*member)(type, out.put()), S_OK);
    return out.Text();
}

std::vector<const BIGNUM*> PublicNumbers(IKeys* keys, SSHKeyTypes type) {
    if (type == RSAkey) {
        const hvn::RsaFields f = hvn::GetRsaFields(Impl(keys)->RsaSlot());
        return {f.e, f.n};
    }
    const hvn::DsaFields f = hvn::GetDsaFields(Impl(keys)->DsaSlot());
    return {f.p, f.q, f.g, f.y};
}

// A public-only RSA key over a chosen modulus size, for blob lengths generation cannot hit quickly.
ComPtr<IKeys> PublicRsaWithModulusBits(int bits) {
    hvn::RsaNumbers numbers;
    numbers.n = hvn::NewBignum();
    numbers.e = hvn::NewBignum();
    EXPECT_TRUE(BN_rand(numbers.n.get(), bits, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ODD));
    EXPECT_TRUE(BN_set_word(numbers.e.get(), 35));
    ComPtr<IKeys> keys = NewKeys();
    Impl(keys.get())->StoreSlot(hvn::SshKey::FromRsa(hvn::MakeRsa(std::move(numbers))));
    EXPECT_NE(Impl(keys.get())->RsaSlot(), nullptr);
    return keys;
}

}  // namespace

TEST(PublicKeyData, Rsa1024Exponent35IsThe149ByteBlobWithLowerBound1) {
    SAFEARRAY* array = nullptr;
    ASSERT_EQ(BothKeys()->get_PublicKeyData(RSAkey, &array), S_OK);
    ArrayBytes data = ReadArray(array);
    SafeArrayDestroy(array);
    EXPECT_EQ(data.lowerBound, 1);

    std::vector<uint8_t> expected = {0, 0, 0, 7, 's', 's', 'h', '-', 'r', 's', 'a', 0, 0, 0, 1, 0x23, 0, 0, 0, 0x81, 0};
    const std::vector<uint8_t> n = BignumBytes(hvn::GetRsaFields(Impl(BothKeys())->RsaSlot()).n);
    ASSERT_EQ(n.size(), 128u);
    expected.insert(expected.end(), n.begin(), n.end());
    EXPECT_EQ(data.bytes.size(), 149u);
    EXPECT_EQ(data.bytes, expected);
}

TEST(PublicKeyData, CarriesTheTypeNameThenThePublicNumbersInOrder) {
    struct Case {
        SSHKeyTypes type;
        const char* name;
    };
    for (const Case& c : {Case{RSAkey, "ssh-rsa"}, Case{DSAkey, "ssh-dss"}}) {
        const std::vector<uint8_t> blob = PublicKeyData(BothKeys(), c.type);
        BlobReader reader(blob);
        std::vector<uint8_t> item;
        ASSERT_TRUE(reader.String(&item)) << c.name;
        EXPECT_EQ(std::string(item.begin(), item.end()), c.name);
        for (const BIGNUM* expected : PublicNumbers(BothKeys(), c.type)) {
            ASSERT_TRUE(reader.String(&item)) << c.name;
            ASSERT_FALSE(item.empty());
            // Positive mpints: a zero byte leads only when the top bit would otherwise be set.
            if (item[0] == 0) {
                EXPECT_TRUE(item.size() > 1 && (item[1] & 0x80)) << c.name << " mpint not minimal";
            }
            EXPECT_EQ((item[0] & 0x80), 0) << c.name << " mpint negative";
            hvn::BignumPtr got(BN_bin2bn(item.data(), static_cast<int>(item.size()), nullptr));
            EXPECT_EQ(BN_cmp(got.get(), expected), 0) << c.name;
        }
        EXPECT_TRUE(reader.AtEnd()) << c.name << ": trailing bytes";
    }
}

TEST(PublicKeyData, PublicHalfAloneGivesTheSameBlob) {
    const hvn::RsaFields rsa = hvn::GetRsaFields(Impl(BothKeys())->RsaSlot());
    hvn::RsaNumbers numbers;
    numbers.n.reset(BN_dup(rsa.n));
    numbers.e.reset(BN_dup(rsa.e));
    ComPtr<IKeys> publicOnly = NewKeys();
    Impl(publicOnly.get())->StoreSlot(hvn::SshKey::FromRsa(hvn::MakeRsa(std::move(numbers))));
    EXPECT_EQ(PublicKeyData(publicOnly.get(), RSAkey), PublicKeyData(BothKeys(), RSAkey));
    EXPECT_EQ(PublicKeyOpenSSH(publicOnly.get(), RSAkey), PublicKeyOpenSSH(BothKeys(), RSAkey));
}

TEST(PublicKeyData, NullOutPointerSucceedsAndLeaksNoArray) {
    const long before = PlatformLiveArrayCount();
    EXPECT_EQ(BothKeys()->get_PublicKeyData(DSAkey, nullptr), S_OK);
    EXPECT_EQ(PlatformLiveArrayCount(), before);
}

TEST(PublicKey, CarriesTheBlobBytesOneCharacterEach) {
    for (SSHKeyTypes type : {RSAkey, DSAkey}) {
        Bstr text;
        ASSERT_EQ(BothKeys()->get_PublicKey(type, text.put()), S_OK);
        const std::vector<uint8_t> blob = PublicKeyData(BothKeys(), type);
        ASSERT_EQ(text.Length(), blob.size());
        EXPECT_EQ(std::u16string(text.get(), 4), (std::u16string{0, 0, 0, 7})) << "leading zero bytes were lost";
        const std::string bytes = text.Text();
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), blob);
    }
}

TEST(PublicKeyOpenSSH, Rsa1024LineHasTheKnownPrefixAndLength) {
    const std::string line = PublicKeyOpenSSH(BothKeys(), RSAkey);
    EXPECT_EQ(line.rfind("ssh-rsa AAAAB3NzaC1yc2EAAAABIwAAAIEA", 0), 0u) << line;
    EXPECT_EQ(line.size(), 208u);
}

TEST(PublicKeyOpenSSH, IsTypeNameSpaceAndBase64OfTheBlobOnOneLine) {
    struct Case {
        SSHKeyTypes type;
        const char* prefix;
    };
    for (const Case& c : {Case{RSAkey, "ssh-rsa "}, Case{DSAkey, "ssh-dss "}}) {
        const std::string line = PublicKeyOpenSSH(BothKeys(), c.type);
        ASSERT_EQ(line.rfind(c.prefix, 0), 0u) << line;
        const std::string base64 = line.substr(8);
        EXPECT_EQ(base64.find_first_of(" \t\r\n"), std::string::npos) << "comment or line end in " << line;
        EXPECT_EQ(DecodeBase64(base64), PublicKeyData(BothKeys(), c.type)) << c.prefix;
    }
}

TEST(PublicKeySSH, Rsa1024BlockHasLinesOf70_70_60EndedByCrLf) {
    const std::string block = Get(BothKeys(), &IKeys::get_PublicKeySSH, RSAkey);
    const std::vector<std::string> lines = SplitCrLf(block);
    ASSERT_EQ(lines.size(), 6u) << block;
    EXPECT_EQ(lines[0], "---- BEGIN SSH2 PUBLIC KEY ----");
    EXPECT_EQ(lines[1].size(), 70u);
    EXPECT_EQ(lines[2].size(), 70u);
    EXPECT_EQ(lines[3].size(), 60u);
    EXPECT_EQ(lines[4], "---- END SSH2 PUBLIC KEY ----");
    EXPECT_EQ(lines[5], "") << "text after the end line";
    EXPECT_EQ(std::count(block.begin(), block.end(), '\n'), 5) << "a line ended by a bare LF";
}

TEST(PublicKeySSH, CarriesTheSameBase64AsTheOpenSSHLine) {
    ComPtr<IKeys> rsa3192 = PublicRsaWithModulusBits(3192);
    struct Case {
        const char* name;
        IKeys* keys;
        SSHKeyTypes type;
        size_t blobSize;  // 0: whatever the key gives
    };
    const Case cases[] = {
        {"RSA 1024", BothKeys(), RSAkey, 149},
        {"DSA 1024", BothKeys(), DSAkey, 0},
        // 420 bytes are 560 Base64 characters: exactly eight full lines, no empty line after them.
        {"RSA 3192 (420-byte blob)", rsa3192.get(), RSAkey, 420},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> blob = PublicKeyData(c.keys, c.type);
        if (c.blobSize) {
            ASSERT_EQ(blob.size(), c.blobSize) << c.name;
        }
        const std::vector<std::string> lines = SplitCrLf(Get(c.keys, &IKeys::get_PublicKeySSH, c.type));
        ASSERT_GE(lines.size(), 4u) << c.name;
        EXPECT_EQ(lines.front(), "---- BEGIN SSH2 PUBLIC KEY ----") << c.name;
        EXPECT_EQ(lines[lines.size() - 2], "---- END SSH2 PUBLIC KEY ----") << c.name;
        EXPECT_EQ(lines.back(), "") << c.name;
        std::string joined;
        for (size_t i = 1; i + 2 < lines.size(); ++i) {
            const bool lastBase64Line = i + 3 == lines.size();
            if (lastBase64Line) {
                EXPECT_TRUE(!lines[i].empty() && lines[i].size() <= 70) << c.name << " line " << i;
            } else {
                EXPECT_EQ(lines[i].size(), 70u) << c.name << " line " << i;
            }
            joined += lines[i];
        }
        if (c.blobSize == 420) {
            EXPECT_EQ(lines.size(), 11u) << c.name << ": expected 8 Base64 lines";
        }
        EXPECT_EQ(joined, PublicKeyOpenSSH(c.keys, c.type).substr(8)) << c.name;
    }
}

TEST(PublicKeyRSA1, IsBitsExponentAndModulusInDecimal) {
    const std::string line = [] {
        Bstr out;
        EXPECT_EQ(BothKeys()->get_PublicKeyRSA1(out.put()), S_OK);
        return out.Text();
    }();
    ASSERT_EQ(line.rfind("1024 35 ", 0), 0u) << line;
    const std::string modulus = line.substr(8);
    ASSERT_FALSE(modulus.empty());
    EXPECT_EQ(modulus.find_first_not_of("0123456789"), std::string::npos) << "not one decimal number: " << modulus;
    BIGNUM* parsed = nullptr;
    ASSERT_EQ(BN_dec2bn(&parsed, modulus.c_str()), static_cast<int>(modulus.size()));
    hvn::BignumPtr owner(parsed);
    EXPECT_EQ(BN_cmp(parsed, hvn::GetRsaFields(Impl(BothKeys())->RsaSlot()).n), 0);
}

TEST(PublicKeyRSA1, WithoutAnRsaKeyFailsWithInvalidKeyType) {
    ComPtr<IKeys> empty = NewKeys();
    BSTR sentinel = SysAllocString(u"sentinel");
    for (IKeys* keys : {OnlyDsa(), empty.get()}) {
        BSTR out = sentinel;
        EXPECT_KEYS_ERROR(keys->get_PublicKeyRSA1(&out), 30002);
        EXPECT_EQ(out, sentinel) << "out parameter written on failure";
    }
    SysFreeString(sentinel);
}

TEST(PublicExports, RefuseInvalidKeyTypesAndEmptySlotsLeavingTheOutParameter) {
    using StringMember = HRESULT (STDMETHODCALLTYPE IKeys::*)(SSHKeyTypes, BSTR*);
    const std::pair<const char*, StringMember> stringMembers[] = {
        {"PublicKey", &IKeys::get_PublicKey},
        {"PublicKeyOpenSSH", &IKeys::get_PublicKeyOpenSSH},
        {"PublicKeySSH", &IKeys::get_PublicKeySSH},
    };
    ComPtr<IKeys> empty = NewKeys();
    struct Case {
        const char* name;
        IKeys* keys;
        SSHKeyTypes type;
    };
    const Case cases[] = {
        {"new object, RSA", empty.get(), RSAkey},
        {"new object, DSA", empty.get(), DSAkey},
        {"only RSA held, DSA asked", OnlyRsa(), DSAkey},
        {"only DSA held, RSA asked", OnlyDsa(), RSAkey},
        {"both held, key type 2", BothKeys(), static_cast<SSHKeyTypes>(2)},
        {"both held, key type -1", BothKeys(), static_cast<SSHKeyTypes>(-1)},
    };
    BSTR sentinel = SysAllocString(u"sentinel");
    for (const Case& c : cases) {
        for (const auto& [name, member] : stringMembers) {
            BSTR out = sentinel;
            EXPECT_KEYS_ERROR((c.keys->*member)(c.type, &out), 30002) << name << ", " << c.name;
            EXPECT_EQ(out, sentinel) << name << " wrote its out parameter, " << c.name;
        }
        SAFEARRAY* array = reinterpret_cast<SAFEARRAY*>(&sentinel);
        EXPECT_KEYS_ERROR(c.keys->get_PublicKeyData(c.type, &array), 30002) << c.name;
        EXPECT_EQ(array, reinterpret_cast<SAFEARRAY*>(&sentinel)) << "PublicKeyData wrote its out parameter";
    }
    SysFreeString(sentinel);
}

namespace {

struct PemPublicKey {
    std::string text;
    hvn::EvpPkeyPtr key;
};

PemPublicKey ReadPem(const std::string& path) {
    PemPublicKey result{ReadFile(path), nullptr};
    hvn::BioPtr bio(BIO_new_mem_buf(result.text.data(), static_cast<int>(result.text.size())));
    result.key.reset(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    return result;
}

}  // namespace

TEST(PublicKeySave, WritesTheSubjectPublicKeyInfoPemOverAnExistingFile) {
    TempDir dir;
    for (SSHKeyTypes type : {RSAkey, DSAkey}) {
        const std::string path = dir.File(type == RSAkey ? "rsa.pem" : "dsa.pem");
        WriteFile(path, std::string(8000, '#'));  // longer than the key: must be truncated
        ASSERT_EQ(BothKeys()->PublicKeySave(type, Bstr(path).get()), S_OK);
        PemPublicKey pem = ReadPem(path);
        EXPECT_EQ(pem.text.rfind("-----BEGIN PUBLIC KEY-----\n", 0), 0u) << pem.text;
        EXPECT_EQ(pem.text.find('#'), std::string::npos) << "old content left behind";
        const std::string end = "-----END PUBLIC KEY-----\n";
        EXPECT_TRUE(pem.text.size() > end.size() && pem.text.compare(pem.text.size() - end.size(), end.size(), end) == 0)
            << pem.text;
        ASSERT_TRUE(pem.key) << "OpenSSL cannot read back " << path;
        if (type == RSAkey) {
            const RSA* rsa = EVP_PKEY_get0_RSA(pem.key.get());
            ASSERT_NE(rsa, nullptr);
            const hvn::RsaFields got = hvn::GetRsaFields(rsa), want = hvn::GetRsaFields(Impl(BothKeys())->RsaSlot());
            EXPECT_EQ(BN_cmp(got.n, want.n), 0);
            EXPECT_EQ(BN_cmp(got.e, want.e), 0);
            EXPECT_EQ(got.d, nullptr) << "private half in a public key file";
        } else {
            const DSA* dsa = EVP_PKEY_get0_DSA(pem.key.get());
            ASSERT_NE(dsa, nullptr);
            const hvn::DsaFields got = hvn::GetDsaFields(dsa), want = hvn::GetDsaFields(Impl(BothKeys())->DsaSlot());
            EXPECT_EQ(BN_cmp(got.y, want.y), 0);
            EXPECT_EQ(BN_cmp(got.p, want.p), 0);
            EXPECT_EQ(got.x, nullptr) << "private half in a public key file";
        }
    }
}

TEST(PublicKeySave, FailuresLeaveAnyExistingFileAsItWas) {
    TempDir dir;
    ComPtr<IKeys> empty = NewKeys();
    struct Case {
        const char* name;
        IKeys* keys;
        SSHKeyTypes type;
        int32_t code;
    };
    const Case cases[] = {
        {"key type 2", BothKeys(), static_cast<SSHKeyTypes>(2), 30002},
        {"key type 2 on a new object", empty.get(), static_cast<SSHKeyTypes>(2), 30002},
        {"empty RSA slot", empty.get(), RSAkey, 30003},
        {"empty DSA slot", OnlyRsa(), DSAkey, 30003},
    };
    for (const Case& c : cases) {
        const std::string existing = dir.File("existing.pem");
        WriteFile(existing, "keep me\n");
        EXPECT_KEYS_ERROR(c.keys->PublicKeySave(c.type, Bstr(existing).get()), c.code) << c.name;
        EXPECT_EQ(ReadFile(existing), "keep me\n") << c.name;

        const std::string absent = dir.File("absent.pem");
        EXPECT_KEYS_ERROR(c.keys->PublicKeySave(c.type, Bstr(absent).get()), c.code) << c.name;
        EXPECT_FALSE(std::filesystem::exists(absent)) << c.name << " created a file";
    }
}

TEST(PublicKeySave, PathInAMissingDirectoryFailsToCreateTheFile) {
    TempDir dir;
    const std::string path = dir.File("no-such-dir/key.pem");
    EXPECT_KEYS_ERROR(BothKeys()->PublicKeySave(RSAkey, Bstr(path).get()), 30001);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "no-such-dir"));
}
