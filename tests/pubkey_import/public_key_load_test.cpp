/*
 * Checks which arguments Keys.PublicKeyLoad accepts and what it does to the object's RSA and DSA
 * slots. Two tables drive the main tests: each row builds an argument, mostly by altering a peer
 * key's .pub line or PEM file, and the test loads it into an object whose slots are both filled.
 * Accepted input must replace one slot and leave the other alone; refused input must change
 * neither. Expected values come from ssh-keygen and openssl, or from OpenSSL's own reader for the
 * unusual PEM texts.
 */
#include "import_test_util.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <functional>

using namespace hvntest;
using namespace importtest;

namespace {

SSHKeyTypes Other(SSHKeyTypes type) { return type == RSAkey ? DSAkey : RSAkey; }

std::string TypeName(SSHKeyTypes type) { return type == RSAkey ? "ssh-rsa" : "ssh-dss"; }

// Writes content into a new file of the peer directory and gives its path.
std::string FileWith(const std::string& name, const std::string& content) {
    const std::string path = PeerDir().File(name);
    WriteFile(path, content);
    return path;
}

// The text of a one-key object loaded from the peer's private key, through the given member.
hvntest::ComPtr<IKeys> ComponentCopyOf(const PeerKey& key) {
    hvntest::ComPtr<IKeys> keys = NewKeys();
    Bstr path(key.privatePem);
    Variant noPassword = Variant::Missing();
    EXPECT_EQ(keys->Load(path.get(), noPassword.get()), S_OK);
    return keys;
}

// The argument is a function rather than a string because the tables are built before main runs.
// Calling it inside the test puts off key making until REQUIRE_TOOL has found the programs.
struct AcceptedCase {
    const char* name;
    // The Filename argument: a path or, for the PEM text, the text itself.
    std::function<std::string(const PeerKey&)> argument;
};

// Each row runs once for RSA and once for DSA, and all of them must yield the peer's blob, so a
// new row has to describe the same key in another form.
const AcceptedCase kAccepted[] = {
    {".pub as ssh-keygen wrote it", [](const PeerKey& k) { return k.pubPath; }},
    {".pub without its final line break",
     [](const PeerKey& k) { return FileWith("no-lf.pub", k.pubLine.substr(0, k.pubLine.size() - 1)); }},
    {"type and Base64 only, no line break",
     [](const PeerKey& k) { return FileWith("bare.pub", TypeName(k.type) + " " + k.base64); }},
    {"type and Base64 only, CR LF",
     [](const PeerKey& k) { return FileWith("crlf.pub", TypeName(k.type) + " " + k.base64 + "\r\n"); }},
    {"Base64 over several lines, then a comment",
     [](const PeerKey& k) {
         std::string text = TypeName(k.type) + " ";
         // Cuts the text into pieces of 64 characters, each ended by a line break, the last one
         // too. A 1024-bit RSA blob of 151 bytes gives 204 characters, hence lines of 64, 64, 64
         // and 12. The comment appended next starts with a space at the beginning of a line, and
         // that is where the Base64 has to end.
         for (size_t i = 0; i < k.base64.size(); i += 64) text += k.base64.substr(i, 64) + "\n";
         return FileWith("wrapped.pub", text + " comment\nmore lines\n");
     }},
    {"file holding PublicKeyOpenSSH exactly",
     [](const PeerKey& k) { return FileWith("exported.pub", PublicKeyOpenSSH(ComponentCopyOf(k).get(), k.type)); }},
    {"more spaces after the separator",
     [](const PeerKey& k) { return FileWith("spaces.pub", TypeName(k.type) + "  \t " + k.base64 + "\n"); }},
    {"openssl pkey -pubout PEM file", [](const PeerKey& k) { return k.pemPath; }},
    {"PEM text passed directly", [](const PeerKey& k) { return ReadFile(k.pemPath); }},
    {"PEM file written by PublicKeySave",
     [](const PeerKey& k) {
         // The path is the same for both key types, so the DSA round saves over the file of the
         // RSA round.
         const std::string path = PeerDir().File("saved.pem");
         Bstr name(path);
         EXPECT_EQ(ComponentCopyOf(k)->PublicKeySave(k.type, name.get()), S_OK);
         return path;
     }},
};

}  // namespace

// Runs every accepted form against both key types, and compares blob, bit count, MD5 fingerprint
// and Bubble Babble with what ssh-keygen reported.
TEST(PublicKeyLoad, PeerKeysLoadIntoTheSlotOfTheirType) {
    REQUIRE_TOOL("ssh-keygen");
    REQUIRE_TOOL("openssl");
    for (SSHKeyTypes type : {RSAkey, DSAkey}) {
        const PeerKey& peer = Peer(type);
        ASSERT_FALSE(peer.blob.empty());
        for (const AcceptedCase& c : kAccepted) {
            SCOPED_TRACE(TypeName(type) + ": " + c.name);
            // Starting with two full key pairs lets the test see both that the old private key
            // disappears and that the other slot survives.
            ComPtr<IKeys> keys = ObjectWithBothKeys();
            const SlotState other = StateOf(keys.get(), Other(type));
            Bstr argument(c.argument(peer));

            ASSERT_EQ(keys->PublicKeyLoad(argument.get()), S_OK);
            // OpenSSL keeps its error queue per thread, so an entry left by a successful load
            // could later be taken for the failure of an unrelated call. Peeking reads the queue
            // without emptying it.
            EXPECT_EQ(ERR_peek_error(), 0u) << "OpenSSL errors left behind";
            EXPECT_EQ(StateOf(keys.get(), Other(type)), other);

            EXPECT_EQ(PublicKeyData(keys.get(), type), peer.blob);
            SHORT bits = 0;
            EXPECT_EQ(keys->get_BitCount(type, &bits), S_OK);
            EXPECT_EQ(bits, peer.bits);
            EXPECT_EQ(Hex(FingerPrintData(keys.get(), type, 0)), peer.md5Hex);
            Bstr bubble;
            EXPECT_EQ(keys->get_BubbleBabble(type, bubble.put()), S_OK);
            EXPECT_EQ(bubble.Text(), peer.bubbleBabble);

            // The key pair that was there is gone, private half included.
            Bstr text;
            EXPECT_KEYS_ERROR(keys->get_PrivateKey(type, text.put()), kErrPublicKeyOnly);
            SAFEARRAY* array = nullptr;
            EXPECT_KEYS_ERROR(keys->get_PrivateKeyData(type, &array), kErrPublicKeyOnly);
            EXPECT_EQ(array, nullptr);
            // Even the export that asks for no private parts is refused once the slot holds only a
            // public key, so both flag values must give the same error.
            for (VARIANT_BOOL includePrivate : {VARIANT_FALSE, VARIANT_TRUE})
                EXPECT_KEYS_ERROR(keys->ToXmlString(type, includePrivate, text.put()), kErrPublicKeyOnly);
        }
    }
}

// The table test always replaces an existing key; here both slots start empty, and loading must
// fill the matching one without creating anything in the other.
TEST(PublicKeyLoad, LoadsIntoAnEmptyObject) {
    REQUIRE_TOOL("ssh-keygen");
    for (SSHKeyTypes type : {RSAkey, DSAkey}) {
        ComPtr<IKeys> keys = NewKeys();
        Bstr path(Peer(type).pubPath);
        ASSERT_EQ(keys->PublicKeyLoad(path.get()), S_OK);
        EXPECT_EQ(PublicKeyData(keys.get(), type), Peer(type).blob);
        EXPECT_FALSE(SlotFilled(keys.get(), Other(type)));
    }
}

namespace {

// The peer's RSA line with its first space replaced.
std::string RsaLineWith(const std::string& separator) {
    // Only the first space, the one between type name and Base64, is replaced; the spaces inside
    // the comment stay. The separator may have any length.
    std::string line = PeerRsa().pubLine;
    return line.replace(line.find(' '), 1, separator);
}

// The prefix carries its own trailing space, and nothing checks it against the type name inside
// the blob, which lets rows pair "ssh-dss " with an RSA blob.
std::string LineOf(const std::string& prefix, std::vector<uint8_t> blob) { return prefix + EncodeBase64(blob) + "\n"; }

// An RSA blob holding its name and e but no n.
std::vector<uint8_t> RsaBlobWithoutModulus() {
    const std::vector<uint8_t>& blob = PeerRsa().blob;
    // Each field in the blob is a four-byte big-endian length followed by its bytes. The name
    // "ssh-rsa" takes 4 + 7 bytes, so the length of e starts at offset 11. With a three-byte e,
    // such as 65537, the result is 11 + 4 + 3 = 18 bytes: cut exactly between two fields, not
    // inside one.
    size_t at = 4 + 7;
    const size_t eLength = (size_t{blob[at]} << 24) | (size_t{blob[at + 1]} << 16) | (blob[at + 2] << 8) | blob[at + 3];
    return std::vector<uint8_t>(blob.begin(), blob.begin() + static_cast<long>(at + 4 + eLength));
}

// Length fields are left as they were, so the last one now promises more bytes than follow. n must
// not exceed the blob's size, or the subtraction wraps around.
std::vector<uint8_t> WithoutLast(std::vector<uint8_t> blob, size_t n) {
    blob.resize(blob.size() - n);
    return blob;
}

// The peer's DSA public key as a SubjectPublicKeyInfo without domain parameters, which RFC 3279
// allows for a key that inherits them: alone it is no usable key.
std::string DsaSpkiWithoutParameters() {
    hvn::BioPtr in(BIO_new_file(PeerDsa().pemPath.c_str(), "r"));
    hvn::DsaPtr dsa(in ? PEM_read_bio_DSA_PUBKEY(in.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!dsa) return {};
    // In a DSA SubjectPublicKeyInfo the key bits are the DER encoding of y as an INTEGER, so y is
    // encoded separately before being wrapped.
    std::unique_ptr<ASN1_INTEGER, hvn::OpenSslDeleter<ASN1_INTEGER_free>> y(
        BN_to_ASN1_INTEGER(hvn::GetDsaFields(dsa.get()).y, nullptr));
    unsigned char* yDer = nullptr;
    const int yLength = y ? i2d_ASN1_INTEGER(y.get(), &yDer) : -1;
    std::unique_ptr<X509_PUBKEY, hvn::OpenSslDeleter<X509_PUBKEY_free>> spki(X509_PUBKEY_new());
    // V_ASN1_UNDEF leaves the parameters field out altogether. On success the X509_PUBKEY takes
    // ownership of yDer, so it is freed by hand only on this failing path; freeing it after
    // success would release it twice.
    if (yLength <= 0 || !spki ||
        !X509_PUBKEY_set0_param(spki.get(), OBJ_nid2obj(NID_dsa), V_ASN1_UNDEF, nullptr, yDer, yLength)) {
        OPENSSL_free(yDer);
        return {};
    }
    unsigned char* der = nullptr;
    // Given a null pointer, i2d allocates the buffer itself, and the caller has to release it with
    // OPENSSL_free.
    const int length = i2d_X509_PUBKEY(spki.get(), &der);
    hvn::BioPtr out(BIO_new(BIO_s_mem()));
    if (length > 0) PEM_write_bio(out.get(), "PUBLIC KEY", "", der, length);
    OPENSSL_free(der);
    char* text = nullptr;
    // The pointer leads into the memory BIO's own buffer, so the text must be copied into the
    // string before the BIO is released.
    const long n = BIO_get_mem_data(out.get(), &text);
    return std::string(text, static_cast<size_t>(n));
}

// The code is part of the expectation: a row fails if the load is refused for a different reason
// than the one listed.
struct RefusedCase {
    const char* name;
    std::function<std::string()> argument;
    int32_t code;
};

// Three codes are told apart. An argument that is empty gives kErrOpenKeyFile, and a well-formed
// PEM key of an unsupported type, here EC, gives kErrUnknownKeyFormat. The rest, including a
// missing file and an ed25519 line, give kErrImportKey.
const RefusedCase kRefused[] = {
    {"OpenSSH line passed as text", [] { return PeerRsa().pubLine; }, kErrImportKey},
    {"line after a space", [] { return FileWith("space.pub", " " + PeerRsa().pubLine); }, kErrImportKey},
    {"line after a byte-order mark",
     [] { return FileWith("bom.pub", "\xEF\xBB\xBF" + PeerRsa().pubLine); }, kErrImportKey},
    {"line after an options field",
     [] { return FileWith("options.pub", "no-pty " + PeerRsa().pubLine); }, kErrImportKey},
    {"TAB after the type name", [] { return FileWith("tab.pub", RsaLineWith("\t")); }, kErrImportKey},
    {"type name in upper case",
     [] { return FileWith("upper.pub", "SSH-RSA " + PeerRsa().base64 + "\n"); }, kErrImportKey},
    {"RFC 4716 block",
     [] { return FileWith("rfc4716.pub", Sh("ssh-keygen -e -m RFC4716 -f " + ShellQuote(PeerRsa().pubPath))); },
     kErrImportKey},
    {"ssh-dss prefix over an ssh-rsa blob",
     [] { return FileWith("swapped1.pub", LineOf("ssh-dss ", PeerRsa().blob)); }, kErrImportKey},
    {"ssh-rsa prefix over an ssh-dss blob",
     [] { return FileWith("swapped2.pub", LineOf("ssh-rsa ", PeerDsa().blob)); }, kErrImportKey},
    {"RSA blob ending before n",
     [] { return FileWith("short1.pub", LineOf("ssh-rsa ", RsaBlobWithoutModulus())); }, kErrImportKey},
    {"RSA blob ending inside n",
     [] { return FileWith("short2.pub", LineOf("ssh-rsa ", WithoutLast(PeerRsa().blob, 9))); }, kErrImportKey},
    {"DSA blob ending inside y",
     [] { return FileWith("short3.pub", LineOf("ssh-dss ", WithoutLast(PeerDsa().blob, 1))); }, kErrImportKey},
    {"Base64 that is invalid", [] { return FileWith("bad64.pub", "ssh-rsa AAAA*AAB3\n"); }, kErrImportKey},
    {"prefix and nothing else", [] { return FileWith("prefix.pub", "ssh-rsa "); }, kErrImportKey},
    {"ed25519 line",
     [] {
         const std::string path = PeerDir().File("ed25519");
         Sh("ssh-keygen -q -t ed25519 -N '' -f " + ShellQuote(path));
         return path + ".pub";
     },
     kErrImportKey},
    {"empty file", [] { return FileWith("empty.pub", ""); }, kErrImportKey},
    {"file that does not exist", [] { return PeerDir().File("missing.pub"); }, kErrImportKey},
    {"PEM private key file", [] { return PeerRsa().privatePem; }, kErrImportKey},
    {"PEM public key text that is not a key",
     [] { return std::string("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n"); }, kErrImportKey},
    {"EC PEM public key file",
     [] {
         // This row must stay ahead of the EC text row, which reads the ec.pem written here.
         const std::string path = PeerDir().File("ec.pem");
         Sh("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + ShellQuote(path + ".key"));
         Sh("openssl pkey -in " + ShellQuote(path + ".key") + " -pubout -out " + ShellQuote(path));
         return path;
     },
     kErrUnknownKeyFormat},
    {"EC PEM public key text", [] { return ReadFile(PeerDir().File("ec.pem")); }, kErrUnknownKeyFormat},
    {"DSA PEM public key without domain parameters",
     [] { return FileWith("dsa-no-params.pem", DsaSpkiWithoutParameters()); }, kErrImportKey},
    {"empty name", [] { return std::string(); }, kErrOpenKeyFile},
};

}  // namespace

// A load may not clear or half fill a slot before it knows the input is good. Both slots are
// therefore recorded before each call and compared afterwards, whichever key type the bad input
// claimed to be.
TEST(PublicKeyLoad, RefusalsLeaveBothSlotsAsTheyWere) {
    REQUIRE_TOOL("ssh-keygen");
    REQUIRE_TOOL("openssl");
    for (const RefusedCase& c : kRefused) {
        SCOPED_TRACE(c.name);
        ComPtr<IKeys> keys = ObjectWithBothKeys();
        const SlotState rsa = StateOf(keys.get(), RSAkey);
        const SlotState dsa = StateOf(keys.get(), DSAkey);
        Bstr argument(c.argument());
        EXPECT_KEYS_ERROR(keys->PublicKeyLoad(argument.get()), c.code);
        EXPECT_EQ(ERR_peek_error(), 0u) << "OpenSSL errors left behind";
        EXPECT_EQ(StateOf(keys.get(), RSAkey), rsa);
        EXPECT_EQ(StateOf(keys.get(), DSAkey), dsa);
    }
}

// By COM convention a null BSTR means an empty string, so the result must match the "empty name"
// row above.
TEST(PublicKeyLoad, NullNameIsAnEmptyName) {
    ComPtr<IKeys> keys = NewKeys();
    EXPECT_KEYS_ERROR(keys->PublicKeyLoad(nullptr), kErrOpenKeyFile);
}

// PEM texts the direct reading of "PUBLIC KEY" blocks does not take whole: each loads exactly
// when OpenSSL's own reader reads an RSA or DSA key from it, and then gives the same key.
TEST(PublicKeyLoad, OddPemTextsLoadExactlyWhenOpenSslReadsThem) {
    REQUIRE_TOOL("openssl");
    const std::string pss = PeerDir().File("pss");
    Sh("openssl genpkey -algorithm RSA-PSS -pkeyopt rsa_keygen_bits:1024 -out " + ShellQuote(pss + ".key"));
    Sh("openssl pkey -in " + ShellQuote(pss + ".key") + " -pubout -out " + ShellQuote(pss + ".pem"));
    Sh("openssl req -x509 -new -key " + ShellQuote(PeerRsa().privatePem) + " -subj /CN=hvn -days 2 -out " +
       ShellQuote(pss + ".crt"));
    const std::string rsa = ReadFile(PeerRsa().pemPath), dsa = ReadFile(PeerDsa().pemPath);
    std::string withHeader = rsa;
    // Header fields belong directly after the BEGIN line and end with a blank line, hence the
    // insertion point after the first line break and the two line breaks at the end.
    withHeader.insert(withHeader.find('\n') + 1, "Comment: a header line\n\n");
    const std::string texts[] = {
        ReadFile(pss + ".pem"),                                                  // RSA-PSS
        withHeader,
        Sh("openssl rsa -pubin -in " + ShellQuote(PeerRsa().pemPath) + " -RSAPublicKey_out"),  // PKCS#1
        ReadFile(pss + ".crt") + dsa,                                            // another block first
        rsa + dsa,                                                               // two keys: the first
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 100));
        hvn::BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
        // This reader sets the expected outcome for the text. The non-null last argument serves as
        // the passphrase, which keeps OpenSSL from prompting on the terminal.
        hvn::EvpPkeyPtr peer(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, const_cast<char*>("")));
        // A failed read leaves entries in the thread's error queue; they are removed so that the
        // component's load starts with an empty one.
        ERR_clear_error();
        // An RSA-PSS key has an id of its own, different from EVP_PKEY_RSA, so it falls into the
        // last branch and must be refused, just like a text OpenSSL could not read, whose id is 0
        // here.
        const int id = peer ? EVP_PKEY_get_base_id(peer.get()) : 0;
        ComPtr<IKeys> keys = NewKeys();
        Bstr argument(FileWith("odd.pem", text));
        const HRESULT hr = keys->PublicKeyLoad(argument.get());
        if (id == EVP_PKEY_RSA) {
            ASSERT_EQ(hr, S_OK);
            // The get0 functions return pointers owned by the peer key, so it has to stay alive
            // during the comparison.
            EXPECT_EQ(BN_cmp(hvn::GetRsaFields(Impl(keys.get())->RsaSlot()).n, RSA_get0_n(EVP_PKEY_get0_RSA(peer.get()))), 0);
        } else if (id == EVP_PKEY_DSA) {
            ASSERT_EQ(hr, S_OK);
            EXPECT_EQ(BN_cmp(hvn::GetDsaFields(Impl(keys.get())->DsaSlot()).y, DSA_get0_pub_key(EVP_PKEY_get0_DSA(peer.get()))), 0);
        } else {
            // Any failure code will do, since the refused texts fail for different reasons.
            EXPECT_NE(hr, S_OK);
        }
    }
}
