#include "tests/readers/reader_test_support.h"

#include "encoding/base64.h"
#include "encoding/key_fields.h"
#include "tests/support/test_support.h"

#include <openssl/des.h>
#include <openssl/err.h>

#include <cstring>
#include <sstream>

namespace readertest {

namespace {

std::unique_ptr<CSshBuffer> BufferOf(const std::string& bytes) {
    auto buf = std::make_unique<CSshBuffer>();
    EXPECT_TRUE(buf->Append(bytes.data(), static_cast<uint32_t>(bytes.size())));
    return buf;
}

std::string BlobLine(const char* type, CSshBuffer& blob) {
    return std::string(type) + " " + Base64(std::string(reinterpret_cast<const char*>(blob.Ptr()), blob.Length()));
}

std::string EvpEncrypt(const EVP_CIPHER* cipher, const std::string& key, const std::string& plain) {
    EXPECT_EQ(key.size(), static_cast<size_t>(EVP_CIPHER_key_length(cipher)));
    EXPECT_EQ(plain.size() % EVP_CIPHER_block_size(cipher), 0u);
    hvn::EvpCipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    const unsigned char iv[16] = {0};
    std::string out(plain.size() + 32, '\0');
    int n = 0, tail = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    const bool ok =
        ctx && EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, reinterpret_cast<const unsigned char*>(key.data()), iv) &&
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) &&
        EVP_EncryptUpdate(ctx.get(), o, &n, reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) &&
        EVP_EncryptFinal_ex(ctx.get(), o + n, &tail);
    EXPECT_TRUE(ok);
    out.resize(static_cast<size_t>(n + tail));
    return out;
}

std::string Digest(const EVP_MD* md, const std::string& bytes) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EXPECT_TRUE(EVP_Digest(bytes.data(), bytes.size(), out, &n, md, nullptr));
    return std::string(reinterpret_cast<char*>(out), n);
}

std::string Magnitude(const BIGNUM* bn) {
    std::string m(static_cast<size_t>(BN_num_bytes(bn)), '\0');
    BN_bn2bin(bn, reinterpret_cast<unsigned char*>(m.data()));
    return m;
}

}  // namespace

std::string WithoutComment(const std::string& line) {
    const size_t first = line.find(' ');
    const size_t second = line.find(' ', first + 1);
    return line.substr(0, second == std::string::npos ? line.find_last_not_of("\r\n") + 1 : second);
}

std::unique_ptr<CSshBuffer> FileData(const std::string& bytes) { return BufferOf(bytes + std::string(1, '\0')); }
std::unique_ptr<CSshBuffer> TextData(const std::string& text) { return BufferOf(text + "\r\n" + std::string(1, '\0')); }

const char* ReaderName(Reader reader) {
    switch (reader) {
        case Reader::Ssh1:
            return "SSH1";
        case Reader::Putty:
            return "PuTTY";
        case Reader::VanDyke:
            return "VanDyke";
        case Reader::Ssh2Encrypted:
            return "SSH2 encrypted";
        case Reader::OpenSsh:
            return "OpenSSH";
    }
    return "?";
}

ReadResult ReadKey(Reader reader, const CSshBuffer& data, const char* password, hvn::KeyTypeSet admits) {
    CSshBuffer copy;
    EXPECT_TRUE(copy.Append(data.Ptr(), data.Length()));
    ReadResult r;
    switch (reader) {
        case Reader::Ssh1:
            r.ok = ReadSsh1PrivateKey(copy, password, r.key);
            break;
        case Reader::Putty:
            r.ok = ReadPuttyPrivateKey(copy, password, admits, r.key);
            break;
        case Reader::VanDyke:
            r.ok = ReadVanDykePrivateKey(copy, password, r.key);
            break;
        case Reader::Ssh2Encrypted:
            r.ok = ReadSsh2EncryptedPrivateKey(copy, password, r.key);
            break;
        case Reader::OpenSsh: {
            const ReaderOutcome outcome = ReadOpenSshPrivateKey(copy, password, admits, r.key);
            r.ok = outcome == ReaderOutcome::Read;
            r.otherKeyType = outcome == ReaderOutcome::OtherKeyType;
            break;
        }
    }
    // Success hands back a key; failure none.
    EXPECT_EQ(r.ok, static_cast<bool>(r.key)) << ReaderName(reader);
    r.TakeViews();
    return r;
}

void ReadResult::TakeViews() {
    if (key.Rsa()) rsa.reset(EVP_PKEY_get1_RSA(key.Pkey()));
    if (key.Dsa()) dsa.reset(EVP_PKEY_get1_DSA(key.Pkey()));
}

ReadResult ReadFile(Reader reader, const std::string& bytes, const char* password, hvn::KeyTypeSet admits) {
    return ReadKey(reader, *FileData(bytes), password, admits);
}

bool AppendPublicBlob(CSshBuffer& blob, const RSA* rsa) {
    return hvn::SshKey::FromRsa(hvn::RsaPtr(RSAPublicKey_dup(rsa))).AppendPublicBlob(blob);
}

bool AppendPublicBlob(CSshBuffer& blob, const DSA* dsa) {
    hvn::DsaPtr copy(DSAparams_dup(dsa));
    const hvn::DsaFields f = hvn::GetDsaFields(dsa);
    if (!copy || !DSA_set0_key(copy.get(), BN_dup(f.y), nullptr)) return false;
    return hvn::SshKey::FromDsa(std::move(copy)).AppendPublicBlob(blob);
}

::testing::AssertionResult RsaIsConsistent(const RSA* rsa) {
    if (!rsa) return ::testing::AssertionFailure() << "no RSA key";
    const hvn::RsaFields f = hvn::GetRsaFields(rsa);
    if (!f.n || !f.e || !f.d || !f.p || !f.q || !f.dmp1 || !f.dmq1 || !f.iqmp) {
        return ::testing::AssertionFailure() << "RSA key lacks numbers";
    }
    // Checks p and q prime, n = pq, d e = 1 and all three CRT values.
    if (RSA_check_key(rsa) != 1) {
        ERR_clear_error();
        return ::testing::AssertionFailure() << "RSA numbers disagree";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult DsaIsConsistent(const DSA* dsa) {
    if (!dsa) return ::testing::AssertionFailure() << "no DSA key";
    const hvn::DsaFields f = hvn::GetDsaFields(dsa);
    if (!f.p || !f.q || !f.g || !f.y || !f.x) return ::testing::AssertionFailure() << "DSA key lacks numbers";
    hvn::BnCtxPtr ctx(BN_CTX_new());
    hvn::BignumPtr y(BN_new());
    if (!BN_mod_exp(y.get(), f.g, f.x, f.p, ctx.get()) || BN_cmp(y.get(), f.y) != 0) {
        return ::testing::AssertionFailure() << "y is not g^x mod p";
    }
    return ::testing::AssertionSuccess();
}

std::string OpenSshLine(const RSA* rsa) {
    CSshBuffer blob;
    EXPECT_TRUE(AppendPublicBlob(blob, rsa));
    return BlobLine("ssh-rsa", blob);
}

std::string OpenSshLine(const DSA* dsa) {
    CSshBuffer blob;
    EXPECT_TRUE(AppendPublicBlob(blob, dsa));
    return BlobLine("ssh-dss", blob);
}

const PeerFiles& Peer() {
    static hvntest::TempDir dir;
    static PeerFiles files;
    static bool made = false;
    if (made) return files;
    if (!hvntest::ToolAvailable("puttygen")) {
        ADD_FAILURE() << "peer tool missing: puttygen";
        return files;
    }
    hvntest::WriteFile(dir.File("pw"), kPassphrase);
    hvntest::WriteFile(dir.File("nopw"), "");
    const std::string d = dir.path().string() + "/";
    auto run = [&](const std::string& args) {
        const auto r = hvntest::Run("cd " + d + " && puttygen -q " + args + " </dev/null 2>/dev/null");
        EXPECT_EQ(r.status, 0) << "puttygen " << args;
        return r.output;
    };
    const std::string v2 = " --ppk-param version=2";
    for (const char* type : {"rsa", "dsa"}) {
        const std::string t = type;
        run("-t " + t + " -b 1024" + v2 + " --new-passphrase nopw -o " + t + ".ppk");
        run(t + ".ppk -P --new-passphrase pw" + v2 + " -o " + t + "e.ppk");
        run(t + ".ppk -O private-sshcom --new-passphrase nopw -o " + t + ".ssh2");
        run(t + ".ppk -O private-sshcom --new-passphrase pw -o " + t + "e.ssh2");
    }
    run("-t rsa1 -b 1024 --new-passphrase nopw -o k.rsa1");
    run("k.rsa1 -P --new-passphrase pw -o ke.rsa1");
    files.rsaPpk = hvntest::ReadFile(d + "rsa.ppk");
    files.rsaPpkEncrypted = hvntest::ReadFile(d + "rsae.ppk");
    files.dsaPpk = hvntest::ReadFile(d + "dsa.ppk");
    files.dsaPpkEncrypted = hvntest::ReadFile(d + "dsae.ppk");
    files.rsaSsh2 = hvntest::ReadFile(d + "rsa.ssh2");
    files.rsaSsh2Encrypted = hvntest::ReadFile(d + "rsae.ssh2");
    files.dsaSsh2 = hvntest::ReadFile(d + "dsa.ssh2");
    files.dsaSsh2Encrypted = hvntest::ReadFile(d + "dsae.ssh2");
    files.rsaPublic = WithoutComment(run("rsa.ppk -O public-openssh"));
    files.dsaPublic = WithoutComment(run("dsa.ppk -O public-openssh"));
    files.rsa1 = hvntest::ReadFile(d + "k.rsa1");
    files.rsa1Encrypted = hvntest::ReadFile(d + "ke.rsa1");
    std::istringstream fields(run("k.rsa1 -O public"));
    std::string bits, e, n;
    fields >> bits >> e >> n;
    files.rsa1Public = bits + " " + e + " " + n;
    made = !files.rsaPpk.empty() && !files.rsa1.empty() && !files.dsaSsh2Encrypted.empty();
    return files;
}

hvn::RsaPtr NewRsa(int bits, unsigned long exponent) {
    hvn::RsaPtr rsa(RSA_new());
    hvn::BignumPtr e(BN_new());
    EXPECT_TRUE(rsa && e && BN_set_word(e.get(), exponent) && RSA_generate_key_ex(rsa.get(), bits, e.get(), nullptr));
    return rsa;
}

const RSA* TestRsa() {
    static hvn::RsaPtr rsa = NewRsa(1024, RSA_F4);
    return rsa.get();
}

const DSA* TestDsa() {
    static hvn::DsaPtr dsa = [] {
        hvn::DsaPtr k(DSA_new());
        EXPECT_TRUE(k && DSA_generate_parameters_ex(k.get(), 1024, nullptr, 0, nullptr, nullptr, nullptr) &&
                    DSA_generate_key(k.get()));
        return k;
    }();
    return dsa.get();
}

Writer& Writer::U32(uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) m_data.push_back(static_cast<char>((v >> shift) & 0xff));
    return *this;
}

Writer& Writer::Str(const std::string& s) { return U32(static_cast<uint32_t>(s.size())).Bytes(s); }

Writer& Writer::Bytes(const std::string& s) {
    m_data += s;
    return *this;
}

Writer& Writer::Mpint(const BIGNUM* bn) {
    std::string m = Magnitude(bn);
    if (!m.empty() && (static_cast<unsigned char>(m[0]) & 0x80)) m.insert(m.begin(), '\0');
    return Str(m);
}

Writer& Writer::Bits16(const BIGNUM* bn) {
    const int bits = BN_num_bits(bn);
    m_data.push_back(static_cast<char>(bits >> 8));
    m_data.push_back(static_cast<char>(bits & 0xff));
    return Bytes(Magnitude(bn));
}

Writer& Writer::Bits32(const BIGNUM* bn) { return U32(static_cast<uint32_t>(BN_num_bits(bn))).Bytes(Magnitude(bn)); }

std::string Base64(const std::string& bytes) {
    std::string out(Base64EncodedLength(static_cast<uint32_t>(bytes.size())) + 1, '\0');
    const int n = Base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()),
                               out.data(), static_cast<uint32_t>(out.size()));
    EXPECT_GE(n, 0);
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
}

std::string Base64Lines(const std::string& bytes, size_t width) {
    const std::string text = Base64(bytes);
    std::string out;
    for (size_t i = 0; i < text.size(); i += width) out += text.substr(i, width) + "\n";
    return out;
}

std::string Md5(const std::string& bytes) { return Digest(EVP_md5(), bytes); }
std::string Sha1(const std::string& bytes) { return Digest(EVP_sha1(), bytes); }

std::string AesCbcEncrypt(const std::string& key, const std::string& plain) {
    return EvpEncrypt(key.size() == 16 ? EVP_aes_128_cbc() : EVP_aes_256_cbc(), key, plain);
}

std::string DesEde3CbcEncrypt(const std::string& key24, const std::string& plain) {
    return EvpEncrypt(EVP_des_ede3_cbc(), key24, plain);
}

// Single DES lives in OpenSSL's legacy provider for EVP; the low-level call needs none.
std::string DesCbc(const std::string& key8, const std::string& plain, bool encrypt) {
    EXPECT_EQ(key8.size(), 8u);
    EXPECT_EQ(plain.size() % 8, 0u);
    DES_cblock key, iv = {0};
    std::memcpy(key, key8.data(), 8);
    DES_key_schedule ks;
    DES_set_key_unchecked(&key, &ks);
    std::string out(plain.size(), '\0');
    DES_ncbc_encrypt(reinterpret_cast<const unsigned char*>(plain.data()), reinterpret_cast<unsigned char*>(out.data()),
                     static_cast<long>(plain.size()), &ks, &iv, encrypt ? DES_ENCRYPT : DES_DECRYPT);
    return out;
}

StoredCrt ShiftedCrt(const RSA* rsa) {
    const hvn::RsaFields f = hvn::GetRsaFields(rsa);
    StoredCrt s{hvn::BignumPtr(BN_new()), hvn::BignumPtr(BN_new())};
    EXPECT_TRUE(BN_sub(s.dmp1.get(), f.p, BN_value_one()) && BN_add(s.dmp1.get(), s.dmp1.get(), f.dmp1));
    EXPECT_TRUE(BN_sub(s.dmq1.get(), f.q, BN_value_one()) && BN_add(s.dmq1.get(), s.dmq1.get(), f.dmq1));
    return s;
}

namespace {

std::string PrivatePart(const VanDykeFixture& x) {
    Writer w;
    if (x.dsa) {
        w.Str("dsa").Str("").Str("skipped").Str("4");
        w.Mpint(hvn::GetDsaFields(TestDsa()).x);
        return w.Data();
    }
    const hvn::RsaFields f = hvn::GetRsaFields(TestRsa());
    const StoredCrt crt = ShiftedCrt(TestRsa());
    w.Str("one").Str("two").Str("three");
    if (x.emptyD) {
        w.Str("");
    } else {
        w.Mpint(f.d);
    }
    w.Mpint(f.p).Mpint(f.q).Mpint(crt.dmp1.get()).Mpint(crt.dmq1.get()).Mpint(f.iqmp);
    return w.Data();
}

}  // namespace

std::string VanDykeRecord(const VanDykeFixture& x) {
    Writer w;
    w.U32(0x12345678).U32(0xffffffff).Str(x.keyType.empty() ? (x.dsa ? "ssh-dss" : "ssh-rsa") : x.keyType);
    if (x.dsa) {
        const hvn::DsaFields f = hvn::GetDsaFields(TestDsa());
        w.Mpint(f.p).Mpint(f.q).Mpint(f.g).Mpint(f.y);
    } else {
        const hvn::RsaFields f = hvn::GetRsaFields(TestRsa());
        w.Mpint(f.e).Mpint(f.n);
    }
    std::string priv = PrivatePart(x);
    if (x.cipher == "aes128-cbc") {
        priv.resize((priv.size() + 15) / 16 * 16, '\0');
        priv = AesCbcEncrypt(Sha1(x.password).substr(0, 16), priv) + x.afterEncryption;
    }
    w.Str(x.cipher).Str(priv);
    return w.Data();
}

std::vector<std::string> VanDykeLines(const VanDykeFixture& x) {
    std::vector<std::string> lines = {kVanDykeBegin, "Subject: tester", "Comment: \"made by the test\""};
    for (const std::string& l : SplitLines(Base64Lines(VanDykeRecord(x), 64))) lines.push_back(l);
    lines.push_back(kVanDykeEnd);
    return lines;
}

std::string VanDykeFile(const VanDykeFixture& x) { return JoinLines(VanDykeLines(x)); }

namespace {
const std::string kSsh1Identifier("SSH PRIVATE KEY FILE FORMAT 1.1\n\0", 33);
}  // namespace

std::string Ssh1Header(uint8_t cipherNumber) {
    const hvn::RsaFields f = hvn::GetRsaFields(TestRsa());
    Writer w;
    w.Bytes(kSsh1Identifier).Bytes(std::string(1, static_cast<char>(cipherNumber))).U32(0).U32(1024);
    w.Bits16(f.n).Bits16(f.e).Str("a comment");
    return w.Data();
}

// A file in the SSH1 layout around TestRsa(), whose private part stores u, then q as the
// third number and p as the fourth.
std::string Ssh1File(uint8_t cipherNumber, const std::string& password) {
    const hvn::RsaFields f = hvn::GetRsaFields(TestRsa());
    Writer priv;
    priv.Bytes("\x5a\xa5\x5a\xa5").Bits16(f.d).Bits16(f.iqmp).Bits16(f.q).Bits16(f.p);
    std::string part = priv.Data();
    part.resize((part.size() + 7) / 8 * 8, '\0');
    if (cipherNumber == 2) part = DesCbc(Md5(password).substr(0, 8), part, true);
    return Ssh1Header(cipherNumber) + part;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t lf = text.find('\n'); lf != std::string::npos; lf = text.find('\n', start)) {
        lines.push_back(text.substr(start, lf - start));
        start = lf + 1;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

std::string JoinLines(const std::vector<std::string>& lines, const std::string& end) {
    std::string out;
    for (const auto& l : lines) out += l + end;
    return out;
}

std::string BnHex(const BIGNUM* bn) {
    if (!bn) return "(null)";
    char* hex = BN_bn2hex(bn);
    std::string s = hex ? hex : "";
    OPENSSL_free(hex);
    return s;
}

}  // namespace readertest
