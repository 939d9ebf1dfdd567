/*
 * Supplies the benchmarks with key objects, string and variant owners, and one set of key files
 * per key type and size. Files looks the set up in a static map and on a miss builds a FixtureDir,
 * whose constructor runs openssl and puttygen in a temporary directory, later commands reading
 * what earlier ones wrote. The VanDyke file is put together here from Wire fields and Base64. A
 * step that fails ends the process through Fatal, so a caller gets a complete set or does not
 * return.
 */
#include "bench/bench_support.h"
#include "component/keys.h"  // first OpenSSL include: silences the key interface deprecations

#include "encoding/base64.h"
#include "encoding/key_fields.h"
#include "encoding/openssl_owners.h"
#include "platform/linux/codepage.h"

#include <openssl/pem.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

namespace hvnbench {

// The caller owns the returned reference and has to Release it.
IKeys* NewKeys() {
    IKeys* keys = nullptr;
    Check(CKeys::CreateInstance(nullptr, IID_IKeys, reinterpret_cast<void**>(&keys)), "CreateInstance");
    return keys;
}

// The first conversion measures and the second fills the string. Empty text skips both, because
// MultiByteToWideChar treats a length of 0 as an error, and gives a zero-length BSTR instead of a
// null one.
Bstr::Bstr(const std::string& text) {
    const int n =
        text.empty() ? 0 : MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    m_s = SysAllocStringLen(nullptr, static_cast<UINT>(n));
    if (n) MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), m_s, n);
}

// VT_ERROR with DISP_E_PARAMNOTFOUND is how COM passes an optional argument that was left out.
Variant Variant::Missing() {
    Variant v;
    v.m_v.vt = VT_ERROR;
    v.m_v.scode = DISP_E_PARAMNOTFOUND;
    return v;
}

Variant Variant::Str(const std::string& text) {
    Variant v;
    Bstr b(text);
    v.m_v.vt = VT_BSTR;
    // The variant needs a string of its own: b frees its string on return, and the variant's
    // destructor frees this one through VariantClear.
    v.m_v.bstrVal = SysAllocStringLen(b.get(), SysStringLen(b.get()));
    return v;
}

Variant Variant::I2(SHORT value) {
    Variant v;
    v.m_v.vt = VT_I2;
    v.m_v.iVal = value;
    return v;
}

// std::exit runs static destructors, so fixture sets already in the map are still removed from
// disk.
void Fatal(const std::string& what) {
    std::fprintf(stderr, "hvn_bench: %s failed\n", what.c_str());
    std::exit(2);
}

// A file that can't be opened gives an empty string, not a failure.
std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

namespace {

void Shell(const std::string& command) {
    if (std::system((command + " </dev/null >/dev/null 2>&1").c_str()) != 0) Fatal(command);
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out) Fatal("writing " + path);
}

// SSH wire fields, as the VanDyke record holds them.
class Wire {
public:
    // Most significant byte first: 7 becomes 00 00 00 07.
    void U32(uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) m_data.push_back(static_cast<char>((v >> shift) & 0xff));
    }
    void Str(const std::string& s) {
        U32(static_cast<uint32_t>(s.size()));
        m_data += s;
    }
    // An mpint is signed, so a value whose top bit is set gets a zero byte in front: 35 is written
    // as 00 00 00 01 23, but 128 as 00 00 00 02 00 80. Zero has no bytes and becomes a length of 0
    // alone.
    void Mpint(const BIGNUM* bn) {
        std::string m(static_cast<size_t>(BN_num_bytes(bn)), '\0');
        BN_bn2bin(bn, reinterpret_cast<unsigned char*>(m.data()));
        if (!m.empty() && (static_cast<unsigned char>(m[0]) & 0x80)) m.insert(m.begin(), '\0');
        Str(m);
    }
    const std::string& Data() const { return m_data; }

private:
    std::string m_data;
};

// A plain VanDyke file of the RSA key in a PEM file: header words, the type, e and n, then the
// cipher name and the private part (three skipped strings, d, p, q, the CRT exponents, u).
std::string VanDykeFile(const std::string& pemPath) {
    hvn::BioPtr bio(BIO_new_file(pemPath.c_str(), "r"));
    hvn::RsaPtr rsa(bio ? PEM_read_bio_RSAPrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!rsa) Fatal("reading " + pemPath);
    const hvn::RsaFields f = hvn::GetRsaFields(rsa.get());
    Wire priv;
    priv.Str("");
    priv.Str("");
    priv.Str("");
    for (const BIGNUM* bn : {f.d, f.p, f.q, f.dmp1, f.dmq1, f.iqmp}) priv.Mpint(bn);
    Wire rec;
    rec.U32(0x3f6ff9eb);
    rec.U32(0);
    rec.Str("ssh-rsa");
    rec.Mpint(f.e);
    rec.Mpint(f.n);
    rec.Str("none");
    // The whole private part goes in as one string, behind a single length of its own.
    rec.Str(priv.Data());

    const std::string& bytes = rec.Data();
    std::string b64(Base64EncodedLength(static_cast<uint32_t>(bytes.size())) + 1, '\0');
    const int n = Base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()),
                               b64.data(), static_cast<uint32_t>(b64.size()));
    if (n < 0) Fatal("Base64Encode");
    b64.resize(static_cast<size_t>(n));
    std::string file = "---- BEGIN VAN DYKE SSH2 PRIVATE KEY ----\nSubject: bench\nComment: \"bench key\"\n";
    // 130 characters make lines of 64, 64 and 2; an exact multiple of 64 adds no empty line.
    for (size_t i = 0; i < b64.size(); i += 64) file += b64.substr(i, 64) + "\n";
    return file + "---- END VAN DYKE SSH2 PRIVATE KEY ----\n";
}

struct FixtureDir {
    Fixtures files;
    FixtureDir(bool rsa, int bits) {
        // mkdtemp replaces the X characters in place, so this must be a writable array.
        char pattern[] = "/tmp/hvn-bench-XXXXXX";
        if (!mkdtemp(pattern)) Fatal("mkdtemp");
        files.dir = pattern;
        files.rsa = rsa;
        files.bits = bits;
        const std::string d = files.dir + "/";
        const std::string cd = "cd " + d + " && ";
        WriteWholeFile(d + "pw", kPassphrase);
        WriteWholeFile(d + "nopw", "");
        // The passphrase contains a space, hence the shell quotes. openssl gets it on the command
        // line, puttygen from the pw file, which therefore must not end in a newline.
        const std::string pass = std::string(" -passout pass:'") + kPassphrase + "'";
        const std::string size = std::to_string(bits);
        if (rsa) {
            Shell(cd + "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:" + size + " -out pkcs8.pem");
        } else {
            Shell(cd + "openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:" + size +
                  " -out params.pem && openssl genpkey -paramfile params.pem -out pkcs8.pem");
        }
        // pem.pem is the source of the encrypted, PKCS#12 and PuTTY files below, so it has to be
        // written first, and they all hold the same key.
        Shell(cd + "openssl pkey -in pkcs8.pem -traditional -out pem.pem");
        Shell(cd + "openssl pkey -in pem.pem -traditional -aes128" + pass + " -out pem-enc.pem");
        Shell(cd + "openssl pkcs8 -topk8 -in pem.pem -v2 aes-256-cbc" + pass + " -out pkcs8-enc.pem");
        Shell(cd + "openssl pkcs12 -export -nocerts -inkey pem.pem" + pass + " -out key.p12");
        const std::string v2 = " --ppk-param version=2";
        Shell(cd + "puttygen -q pem.pem -O private" + v2 + " --new-passphrase nopw -o plain.ppk");
        Shell(cd + "puttygen -q plain.ppk -P" + v2 + " --new-passphrase pw -o enc.ppk");
        Shell(cd + "puttygen -q plain.ppk -O private-sshcom --new-passphrase pw -o enc.ssh2");
        Shell(cd + "puttygen -q plain.ppk -O public-openssh -o key.pub");
        files.pem = d + "pem.pem";
        files.pemEncrypted = d + "pem-enc.pem";
        files.pkcs8 = d + "pkcs8.pem";
        files.pkcs8Encrypted = d + "pkcs8-enc.pem";
        files.pkcs12 = d + "key.p12";
        files.ppk = d + "plain.ppk";
        files.ppkEncrypted = d + "enc.ppk";
        files.ssh2Encrypted = d + "enc.ssh2";
        Shell(cd + "openssl pkey -in pem.pem -pubout -out public.pem");
        files.publicKey = d + "key.pub";
        files.publicPem = d + "public.pem";
        if (rsa) {
            // puttygen generates a new key here, so the SSH1 file doesn't hold the key of the
            // other files.
            Shell(cd + "puttygen -q -t rsa1 -b " + size + " --new-passphrase nopw -o key.rsa1");
            WriteWholeFile(d + "key.vandyke", VanDykeFile(d + "pem.pem"));
            files.vanDyke = d + "key.vandyke";
            files.ssh1 = d + "key.rsa1";
        }
    }
    ~FixtureDir() {
        // The error_code overload reports a failed removal without throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(files.dir, ignored);
    }
};

}  // namespace

const Fixtures& Files(bool rsa, int bits) {
    static std::map<std::pair<bool, int>, std::unique_ptr<FixtureDir>> sets;
    // A new entry starts as a null pointer and is filled below. The set lives behind that pointer
    // until exit, so returned references stay valid when more sets are added. The first call for a
    // set pays for its key generation and belongs outside timed code.
    auto& set = sets[{rsa, bits}];
    if (!set) set = std::make_unique<FixtureDir>(rsa, bits);
    return set->files;
}

}  // namespace hvnbench
