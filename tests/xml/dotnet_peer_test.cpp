// RSAKeyValue and DSAKeyValue XML exchanged with .NET's RSA and DSA classes, run under mono.
#include "xml_test_util.h"

#include <openssl/sha.h>

#include <sstream>

using namespace hvntest;
using namespace xmltest;

namespace {

// "make DIR" writes public.xml, full.xml and numbers.txt (hex n, e, d) for a new 1024-bit key;
// "makedsa DIR" writes dsa_public.xml, dsa_full.xml and dsa_numbers.txt (hex y, x) for a DSA key.
// "read FILE" imports the XML and prints the hex modulus and exponent and, when the XML held the
// private key, a Base64 SHA-1 signature of "hvnKeys" made with it.
const char kPeerProgram[] = R"(
using System;
using System.IO;
using System.Security.Cryptography;
using System.Text;

class Peer {
    static string Hex(byte[] b) {
        var s = new StringBuilder();
        foreach (var x in b) s.Append(x.ToString("x2"));
        return s.ToString();
    }
    static int Main(string[] args) {
        if (args[0] == "make") {
            var rsa = new RSACryptoServiceProvider(1024);
            File.WriteAllText(Path.Combine(args[1], "public.xml"), rsa.ToXmlString(false));
            File.WriteAllText(Path.Combine(args[1], "full.xml"), rsa.ToXmlString(true));
            var p = rsa.ExportParameters(true);
            File.WriteAllText(Path.Combine(args[1], "numbers.txt"),
                              Hex(p.Modulus) + "\n" + Hex(p.Exponent) + "\n" + Hex(p.D) + "\n");
            return 0;
        }
        if (args[0] == "makedsa") {
            var dsa = new DSACryptoServiceProvider(1024);
            File.WriteAllText(Path.Combine(args[1], "dsa_public.xml"), dsa.ToXmlString(false));
            File.WriteAllText(Path.Combine(args[1], "dsa_full.xml"), dsa.ToXmlString(true));
            var p = dsa.ExportParameters(true);
            File.WriteAllText(Path.Combine(args[1], "dsa_numbers.txt"), Hex(p.Y) + "\n" + Hex(p.X) + "\n");
            return 0;
        }
        var key = new RSACryptoServiceProvider();
        key.FromXmlString(File.ReadAllText(args[1]));
        var pub = key.ExportParameters(false);
        Console.WriteLine(Hex(pub.Modulus));
        Console.WriteLine(Hex(pub.Exponent));
        if (!key.PublicOnly)
            Console.WriteLine(Convert.ToBase64String(key.SignData(Encoding.ASCII.GetBytes("hvnKeys"), new SHA1CryptoServiceProvider())));
        return 0;
    }
}
)";

// The compiled peer, built once per run.
class DotNetPeer {
public:
    // The first call builds the peer inside a function-local static, so later calls reuse it and
    // its directory lasts until the program ends. Call it after REQUIRE_TOOL("mcs"), since
    // construction runs the compiler.
    static const DotNetPeer& Get() {
        static const DotNetPeer peer;
        return peer;
    }
    std::string Exe() const { return m_dir.File("peer.exe"); }
    const TempDir& Dir() const { return m_dir; }

private:
    // m_dir is already constructed when the body runs, so its paths can be used here. A failed
    // compile is recorded with EXPECT, because ASSERT needs a function returning void; the object
    // still comes into being, and the tests then stop at the status of their own mono run.
    DotNetPeer() {
        WriteFile(m_dir.File("peer.cs"), kPeerProgram);
        CommandResult r = hvntest::Run("mcs -out:" + Exe() + " " + m_dir.File("peer.cs") + " >&2 </dev/null");
        EXPECT_EQ(r.status, 0) << "mcs failed";
    }
    TempDir m_dir;
};

// getline drops the newline and yields nothing after a final one, so "a\nb\n" gives two lines and
// the counts checked below need no allowance for a trailing newline.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// BN_hex2bn allocates the number because bn starts null, and the returned owner frees it. Leading
// zeros in the text do not matter, as callers compare by value.
hvn::BignumPtr FromHex(const std::string& hex) {
    BIGNUM* bn = nullptr;
    EXPECT_GT(BN_hex2bn(&bn, hex.c_str()), 0) << hex;
    return hvn::BignumPtr(bn);
}

// Two lowercase digits per byte, the same form as the peer's Hex, so the results can be compared
// as text: the bytes 01 00 01 of the exponent 65537 give "010001".
std::string HexOf(const BIGNUM* bn) {
    std::string out;
    for (uint8_t b : BytesOf(bn)) {
        static const char digits[] = "0123456789abcdef";
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace

TEST(DotNetPeer, ItsRsaKeyValueLoadsWithAndWithoutPrivateParts) {
    REQUIRE_TOOL("mcs");
    REQUIRE_TOOL("mono");
    const DotNetPeer& peer = DotNetPeer::Get();
    TempDir dir;
    ASSERT_EQ(hvntest::Run("mono " + peer.Exe() + " make " + dir.path().string() + " >&2 </dev/null").status, 0);
    const std::vector<std::string> numbers = Lines(ReadFile(dir.File("numbers.txt")));
    // One line each for n, e and d, in that order; the indexes below rely on it.
    ASSERT_EQ(numbers.size(), 3u);

    for (const char* file : {"public.xml", "full.xml"}) {
        SCOPED_TRACE(file);
        const bool full = std::string(file) == "full.xml";
        ComPtr<IKeys> keys = CopyOfGeneratedKeys();
        // The copy starts with a DSA key in place, so this snapshot can show that importing RSA
        // XML leaves the other slot alone.
        const SlotState dsa = StateOf(keys.get(), DSAkey);
        Bstr xml(ReadFile(dir.File(file)));
        ASSERT_EQ(keys->FromXmlString(xml.get()), S_OK);
        EXPECT_EQ(StateOf(keys.get(), DSAkey), dsa);

        // Taken after the import, so the fields are those of the loaded key and not of the
        // generated one it replaced.
        const hvn::RsaFields rsa = hvn::GetRsaFields(Impl(keys.get())->RsaSlot());
        EXPECT_EQ(BN_cmp(rsa.n, FromHex(numbers[0]).get()), 0);
        EXPECT_EQ(BN_cmp(rsa.e, FromHex(numbers[1]).get()), 0);
        SHORT bits = 0;
        EXPECT_EQ(keys->get_BitCount(RSAkey, &bits), S_OK);
        EXPECT_EQ(bits, 1024);
        if (full) {
            ASSERT_NE(rsa.d, nullptr);
            EXPECT_EQ(BN_cmp(rsa.d, FromHex(numbers[2]).get()), 0);
            // All eight numbers arrived and fit together.
            EXPECT_EQ(RSA_check_key(Impl(keys.get())->RsaSlot()), 1);
        } else {
            // After a public-only import even VARIANT_FALSE, which asks for no private parts, is
            // refused with kErrPublicKeyOnly. The refusal shows that the private half of the key
            // held before did not survive.
            Bstr out;
            EXPECT_KEYS_ERROR(keys->ToXmlString(RSAkey, VARIANT_FALSE, out.put()), kErrPublicKeyOnly);
        }
    }
}

// .NET puts x in X and y in Y; the key itself tells which vocabulary a text uses.
TEST(DotNetPeer, ItsDsaKeyValueLoadsWithItsPublicValueAsThePublicValue) {
    REQUIRE_TOOL("mcs");
    REQUIRE_TOOL("mono");
    const DotNetPeer& peer = DotNetPeer::Get();
    TempDir dir;
    ASSERT_EQ(hvntest::Run("mono " + peer.Exe() + " makedsa " + dir.path().string() + " >&2 </dev/null").status, 0);
    const std::vector<std::string> numbers = Lines(ReadFile(dir.File("dsa_numbers.txt")));
    ASSERT_EQ(numbers.size(), 2u);
    for (const char* file : {"dsa_public.xml", "dsa_full.xml"}) {
        SCOPED_TRACE(file);
        const bool full = std::string(file) == "dsa_full.xml";
        ComPtr<IKeys> keys = CopyOfGeneratedKeys();
        // The mirror of the RSA test: here the RSA slot must come through the import unchanged.
        const SlotState rsa = StateOf(keys.get(), RSAkey);
        Bstr xml(ReadFile(dir.File(file)));
        ASSERT_EQ(keys->FromXmlString(xml.get()), S_OK);
        EXPECT_EQ(StateOf(keys.get(), RSAkey), rsa);
        const hvn::DsaFields dsa = hvn::GetDsaFields(Impl(keys.get())->DsaSlot());
        // The peer writes y first and x second, so a reader that swapped the two elements would
        // fail here.
        EXPECT_EQ(BN_cmp(dsa.y, FromHex(numbers[0]).get()), 0) << "the public value is not .NET's Y";
        if (!full) {
            EXPECT_EQ(dsa.x, nullptr);
            // The round trip below asks for the private parts, which a public-only key does not
            // have.
            continue;
        }
        ASSERT_NE(dsa.x, nullptr);
        EXPECT_EQ(BN_cmp(dsa.x, FromHex(numbers[1]).get()), 0);
        // Written back in this component's vocabulary, and read again to the same key.
        const std::string own = ToXml(keys.get(), DSAkey, VARIANT_TRUE);
        // A fresh object, so a match cannot come from a key that was already loaded.
        ComPtr<IKeys> again = NewKeys();
        ASSERT_EQ(again->FromXmlString(Bstr(own).get()), S_OK);
        EXPECT_EQ(StateOf(again.get(), DSAkey), StateOf(keys.get(), DSAkey));
    }
}

// The opposite direction: the component writes the XML and .NET imports it.
TEST(DotNetPeer, ReadsTheComponentsRsaXml) {
    REQUIRE_TOOL("mcs");
    REQUIRE_TOOL("mono");
    const DotNetPeer& peer = DotNetPeer::Get();
    TempDir dir;
    // The shared keys are only read here, so no copy is made as in the importing tests.
    const RSA* key = Impl(GeneratedKeys())->RsaSlot();
    const hvn::RsaFields rsa = hvn::GetRsaFields(key);
    for (VARIANT_BOOL includePrivate : {VARIANT_FALSE, VARIANT_TRUE}) {
        SCOPED_TRACE(includePrivate ? "with private parts" : "public only");
        const std::string path = dir.File("component.xml");
        WriteFile(path, ToXml(GeneratedKeys(), RSAkey, includePrivate));
        // Standard output is not redirected here, unlike in the "make" runs, because r.output must
        // hold the lines the peer prints.
        CommandResult r = hvntest::Run("mono " + peer.Exe() + " read " + path + " </dev/null");
        ASSERT_EQ(r.status, 0);
        const std::vector<std::string> lines = Lines(r.output);
        // Modulus and exponent, plus the signature when the peer found a private key. Stopping on
        // a wrong count also guards the indexing of lines[2].
        ASSERT_EQ(lines.size(), includePrivate ? 3u : 2u) << r.output;
        EXPECT_EQ(lines[0], HexOf(rsa.n));
        EXPECT_EQ(lines[1], HexOf(rsa.e));
        if (!includePrivate) continue;

        // The peer's signature verifies with the component's public key.
        std::vector<uint8_t> signature(256);
        // Decoding yields three bytes for every four characters, padding included. A 128-byte
        // signature is 172 characters with one '=', so n is 129; the last other character is at
        // index 170, 172 - 170 - 1 = 1, and 129 - 1 = 128.
        const int n = EVP_DecodeBlock(signature.data(), reinterpret_cast<const unsigned char*>(lines[2].data()),
                                      static_cast<int>(lines[2].size()));
        // EVP_DecodeBlock counts the bytes the padding stands for.
        ASSERT_EQ(n - static_cast<int>(lines[2].size() - lines[2].find_last_not_of('=') - 1), 128) << lines[2];
        // Drops the extra zero byte that the padding produced, along with the unused rest of the
        // buffer.
        signature.resize(128);
        unsigned char digest[SHA_DIGEST_LENGTH];
        // Seven bytes, without the terminating zero, to match what the peer passes to SignData.
        SHA1(reinterpret_cast<const unsigned char*>("hvnKeys"), 7, digest);
        // RSA_verify takes the digest, not the message, and NID_sha1 must name the hash the peer
        // signed with. Success shows that the private parts .NET imported belong to this public
        // key. The cast is needed because the function's parameter may be non-const.
        EXPECT_EQ(RSA_verify(NID_sha1, digest, sizeof digest, signature.data(), 128, const_cast<RSA*>(key)), 1);
    }
}
