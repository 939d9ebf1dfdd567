// The IKeys2 members of DISPID 20 to 26 on every key type: slots, LoadKey, comments, type names,
// ssh-keygen's fingerprints and the private key formats by name, each output read by its peer.
#include <sys/stat.h>

#include <filesystem>

#include "component/keys.h"
#include "tests/support/test_support.h"

using namespace hvntest;

namespace {

struct TypeCase {
    SSHKeyTypes type;
    SHORT bits;
    const char* sshName;
    const char* keygenType;  // ssh-keygen -t
};

const TypeCase kTypes[] = {
    {RSAkey, 1024, "ssh-rsa", "rsa"},
    {DSAkey, 1024, "ssh-dss", "dsa"},
    {ED25519key, 0, "ssh-ed25519", "ed25519"},
    {ECDSAkey, 256, "ecdsa-sha2-nistp256", "ecdsa"},
    {ECDSAkey, 384, "ecdsa-sha2-nistp384", "ecdsa"},
    {ECDSAkey, 521, "ecdsa-sha2-nistp521", "ecdsa"},
};

ComPtr<IKeys2> WithKey(const TypeCase& c) {
    ComPtr<IKeys2> keys = NewKeys2();
    Variant bits = c.bits ? Variant::I2(c.bits) : Variant::Missing();
    EXPECT_EQ(keys->Generate(c.type, bits.get()), S_OK) << c.sshName;
    return keys;
}

std::string PrivateText(IKeys2* keys, SSHKeyTypes type, const char* format, const char* password = nullptr) {
    Bstr out;
    Variant pass = password ? Variant::Str(password) : Variant::Missing();
    HRESULT hr = keys->get_PrivateKeyText(type, Bstr(format).get(), pass.get(), out.put());
    EXPECT_EQ(hr, S_OK) << format << " " << TakeErrorObject().description;
    return out.Text();
}

std::string Fingerprint(IKeys2* keys, SSHKeyTypes type, Variant digest) {
    Bstr out;
    EXPECT_EQ(keys->get_Fingerprint(type, digest.get(), out.put()), S_OK);
    return out.Text();
}

std::string FirstLine(std::string text) { return text.substr(0, text.find('\n')); }

// The public line without its comment, as PublicKeyOpenSSH gives it.
std::string KeyPart(const std::string& line) {
    const size_t space = line.find(' ');
    return line.substr(0, line.find(' ', space + 1));
}

}  // namespace

TEST(Keys2Slots, HasKeyAndKeyTypeNameForEveryType) {
    for (const TypeCase& c : kTypes) {
        ComPtr<IKeys2> keys = WithKey(c);
        for (SSHKeyTypes other : {RSAkey, DSAkey, ED25519key, ECDSAkey}) {
            VARIANT_BOOL has = 7;
            ASSERT_EQ(keys->get_HasKey(other, &has), S_OK);
            EXPECT_EQ(has, other == c.type ? VARIANT_TRUE : VARIANT_FALSE) << c.sshName << " " << other;
        }
        Bstr name;
        ASSERT_EQ(keys->get_KeyTypeName(c.type, name.put()), S_OK);
        EXPECT_EQ(name.Text(), c.sshName);
    }
    // An empty slot has no name (ECDSA's would depend on the curve); a type that is none fails.
    ComPtr<IKeys2> empty = NewKeys2();
    Bstr name;
    EXPECT_TRUE(IsKeys2Error(empty->get_KeyTypeName(ED25519key, name.put()), 30010));
    EXPECT_EQ(name.get(), nullptr);
    VARIANT_BOOL has = 7;
    for (auto bad : {static_cast<SSHKeyTypes>(4), static_cast<SSHKeyTypes>(-1)}) {
        EXPECT_TRUE(IsKeys2Error(empty->get_HasKey(bad, &has), 30002));
        EXPECT_TRUE(IsKeys2Error(empty->get_KeyTypeName(bad, name.put()), 30002));
        EXPECT_TRUE(IsKeys2Error(empty->get_Comment(bad, name.put()), 30002));
    }
    EXPECT_EQ(has, 7);
}

// ssh-keygen -l on the OpenSSH file we write prints the fingerprints Fingerprint gives.
TEST(Keys2Fingerprint, AgreesWithSshKeygenForEveryTypeAndDigest) {
    REQUIRE_TOOL("ssh-keygen");
    TempDir dir;
    for (const TypeCase& c : kTypes) {
        ComPtr<IKeys2> keys = WithKey(c);
        const std::string file = dir.File(std::string(c.sshName) + ".key");
        WriteFile(file, PrivateText(keys.get(), c.type, "openssh"));
        std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        for (const char* digest : {"sha256", "md5", "sha1"}) {
            const CommandResult peer = hvntest::Run("ssh-keygen -l -E " + std::string(digest) + " -f '" + file + "'");
            ASSERT_EQ(peer.status, 0) << c.sshName;
            // "<bits> <fingerprint> <comment> (<TYPE>)"
            const std::string printed = peer.output.substr(peer.output.find(' ') + 1);
            const std::string expected = printed.substr(0, printed.find(' '));
            std::string upper(digest);
            for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            EXPECT_EQ(Fingerprint(keys.get(), c.type, Variant::Str(upper)), expected) << c.sshName << " " << digest;
            if (std::string(digest) == "sha256") {
                EXPECT_EQ(Fingerprint(keys.get(), c.type, Variant::Missing()), expected) << "default digest";
            }
        }
    }
}

TEST(Keys2Fingerprint, UnknownDigestsAndEmptySlots) {
    ComPtr<IKeys2> keys = WithKey(kTypes[2]);
    Bstr out;
    std::vector<Variant> digests;
    digests.push_back(Variant::Str("sha512"));
    digests.push_back(Variant::Str(""));
    digests.push_back(Variant::I4(1));
    for (Variant& digest : digests)
        EXPECT_TRUE(IsKeys2Error(keys->get_Fingerprint(ED25519key, digest.get(), out.put()), 30015));
    EXPECT_EQ(out.get(), nullptr);
    Variant none = Variant::Missing();
    EXPECT_TRUE(IsKeys2Error(keys->get_Fingerprint(RSAkey, none.get(), out.put()), 30010));
}

// Every format of every type read back by the peer that owns it: the public key it derives is
// the object's own.
TEST(Keys2PrivateText, EveryFormatReadBackByItsPeer) {
    REQUIRE_TOOL("ssh-keygen");
    REQUIRE_TOOL("puttygen");
    REQUIRE_TOOL("python3");
    TempDir dir;
    const std::string passFile = dir.File("pass");
    WriteFile(passFile, "correct horse\n");
    for (const TypeCase& c : kTypes) {
        ComPtr<IKeys2> keys = WithKey(c);
        const std::string publicLine = PublicKeyOpenSSH(keys.get(), c.type);
        for (const char* password : {static_cast<const char*>(nullptr), "correct horse"}) {
            for (const char* format : {"openssh", "ppk", "ppk2", "pkcs8", "pem"}) {
                if (c.type == ED25519key && std::string(format) == "pem") continue;  // no such form
                const std::string what = std::string(c.sshName) + " " + format + (password ? " encrypted" : "");
                const std::string file = dir.File("key");
                WriteFile(file, PrivateText(keys.get(), c.type, format, password));
                std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
                std::string command;
                const std::string f = format;
                if (f == "openssh") {
                    command = "ssh-keygen -y -P '" + std::string(password ? password : "") + "' -f '" + file + "'";
                } else if (f == "ppk" || f == "ppk2") {
                    command = "puttygen '" + file + "' -O public-openssh -o /dev/stdout" +
                              (password ? " --old-passphrase '" + passFile + "'" : "");
                } else {
                    // python's cryptography reads PKCS#8 (RFC 8410 Ed25519 included) and
                    // traditional PEM, plain and encrypted.
                    command = "python3 -c 'import sys; from cryptography.hazmat.primitives import serialization as s; "
                              "k = s.load_pem_private_key(open(sys.argv[1], \"rb\").read(), sys.argv[2].encode() or None); "
                              "print(k.public_key().public_bytes(s.Encoding.OpenSSH, s.PublicFormat.OpenSSH).decode())' '" +
                              file + "' '" + (password ? password : "") + "'";
                }
                const CommandResult peer = hvntest::Run(command);
                ASSERT_EQ(peer.status, 0) << what;
                EXPECT_EQ(KeyPart(FirstLine(peer.output)), publicLine) << what;
            }
        }
    }
}

// The text each format begins with and, encrypted, says how (the ciphers the peers write).
TEST(Keys2PrivateText, FormatsLookAsTheirPeersWriteThem) {
    ComPtr<IKeys2> ec = WithKey(kTypes[3]);
    ComPtr<IKeys2> ed = WithKey(kTypes[2]);
    ComPtr<IKeys2> rsa = WithKey(kTypes[0]);
    struct Case {
        IKeys2* keys;
        SSHKeyTypes type;
        const char* format;
        const char* password;
        std::vector<std::string> contains;
    } cases[] = {
        {ec.get(), ECDSAkey, "PEM", nullptr, {"-----BEGIN EC PRIVATE KEY-----\n"}},
        {ec.get(), ECDSAkey, "pem", "secret", {"-----BEGIN EC PRIVATE KEY-----\n", "DEK-Info: DES-EDE3-CBC,"}},
        {rsa.get(), RSAkey, "pem", "secret", {"-----BEGIN RSA PRIVATE KEY-----\n", "DEK-Info: DES-EDE3-CBC,"}},
        {ed.get(), ED25519key, "pkcs8", nullptr, {"-----BEGIN PRIVATE KEY-----\n"}},
        {ed.get(), ED25519key, "Pkcs8", "secret", {"-----BEGIN ENCRYPTED PRIVATE KEY-----\n"}},
        {ed.get(), ED25519key, "openssh", nullptr, {"-----BEGIN OPENSSH PRIVATE KEY-----\n"}},
        {ed.get(), ED25519key, "ppk", "secret", {"PuTTY-User-Key-File-3: ssh-ed25519\n", "Encryption: aes256-cbc\n", "Key-Derivation: Argon2id\n"}},
        {ec.get(), ECDSAkey, "ppk2", nullptr, {"PuTTY-User-Key-File-2: ecdsa-sha2-nistp256\n", "Encryption: none\n"}},
    };
    for (const Case& c : cases) {
        const std::string text = PrivateText(c.keys, c.type, c.format, c.password);
        for (const std::string& part : c.contains) EXPECT_NE(text.find(part), std::string::npos) << c.format << ": " << part;
    }
}

// Bad requests fail with their own code, create no file and leave the result alone.
TEST(Keys2PrivateText, BadRequestsChangeNothing) {
    TempDir dir;
    ComPtr<IKeys2> keys = WithKey(kTypes[2]);
    REQUIRE_TOOL("ssh-keygen");
    const std::string pub = dir.File("other.pub");
    ASSERT_EQ(hvntest::Run("ssh-keygen -q -t ecdsa -N '' -f '" + dir.File("other") + "'").status, 0);
    ASSERT_EQ(keys->PublicKeyLoad(Bstr(pub).get()), S_OK);  // the ECDSA slot: public half only
    struct Case {
        SSHKeyTypes type;
        const char* format;
        const char* password;
        int32_t code;
    } cases[] = {
        {ED25519key, "xml", nullptr, 30015},   {ED25519key, "", nullptr, 30015},
        {ED25519key, "openssh ", nullptr, 30015}, {ED25519key, "pem", nullptr, 30013},
        {ECDSAkey, "openssh", nullptr, 30011}, {RSAkey, "openssh", nullptr, 30010},
        {ED25519key, "ppk", "abc", 30000},     {static_cast<SSHKeyTypes>(9), "openssh", nullptr, 30002},
    };
    const std::string file = dir.File("out");
    for (const Case& c : cases) {
        Variant pass = c.password ? Variant::Str(c.password) : Variant::Missing();
        EXPECT_TRUE(IsKeys2Error(keys->SaveAs(c.type, Bstr(file).get(), Bstr(c.format).get(), pass.get()), c.code))
            << c.format;
        EXPECT_FALSE(std::filesystem::exists(file)) << c.format;
        Bstr out;
        EXPECT_TRUE(IsKeys2Error(keys->get_PrivateKeyText(c.type, Bstr(c.format).get(), pass.get(), out.put()), c.code))
            << c.format;
        EXPECT_EQ(out.get(), nullptr);
    }
    Variant none = Variant::Missing();
    EXPECT_TRUE(IsKeys2Error(keys->SaveAs(ED25519key, Bstr(dir.File("no/such/dir")).get(), Bstr("openssh").get(), none.get()), 30001));
}

// SaveAs writes by Save's rule: what PrivateKeyText gives, a new file owner-only, an existing
// one replaced whole.
TEST(Keys2SaveAs, WritesThePrivateTextOwnerOnly) {
    TempDir dir;
    ComPtr<IKeys2> keys = WithKey(kTypes[4]);
    Variant none = Variant::Missing();
    const std::string file = dir.File("id_ecdsa");
    ASSERT_EQ(keys->SaveAs(ECDSAkey, Bstr(file).get(), Bstr("pkcs8").get(), none.get()), S_OK);
    EXPECT_EQ(ReadFile(file), PrivateText(keys.get(), ECDSAkey, "pkcs8"));
    struct stat st{};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const std::string older = dir.File("older");
    WriteFile(older, std::string(4000, 'x'));
    ASSERT_EQ(keys->SaveAs(ECDSAkey, Bstr(older).get(), Bstr("openssh").get(), none.get()), S_OK);
    const std::string text = ReadFile(older);
    EXPECT_EQ(text.rfind("-----BEGIN OPENSSH PRIVATE KEY-----\n", 0), 0u);
    EXPECT_LT(text.size(), 4000u);
    EXPECT_EQ(text.substr(text.size() - 34), "-----END OPENSSH PRIVATE KEY-----\n");
}

// LoadKey names the slot it filled, a file of each type made by ssh-keygen; the comment comes
// with the key, and a new one goes into what SaveAs writes.
TEST(Keys2LoadKey, NamesTheSlotAndCarriesTheComment) {
    REQUIRE_TOOL("ssh-keygen");
    TempDir dir;
    for (const TypeCase& c : kTypes) {
        const std::string file = dir.File(c.sshName);
        const std::string bits = c.bits ? " -b " + std::to_string(c.bits) : "";
        ASSERT_EQ(hvntest::Run("ssh-keygen -q -t " + std::string(c.keygenType) + bits + " -N 'pass phrase' -C 'made by peer' -f '" +
                      file + "'")
                      .status,
                  0);
        ComPtr<IKeys2> keys = NewKeys2();
        SSHKeyTypes filled = static_cast<SSHKeyTypes>(-5);
        Variant pass = Variant::Str("pass phrase");
        ASSERT_EQ(keys->LoadKey(Bstr(file).get(), pass.get(), &filled), S_OK) << c.sshName;
        EXPECT_EQ(filled, c.type);
        EXPECT_EQ(PublicKeyOpenSSH(keys.get(), c.type), KeyPart(ReadFile(file + ".pub")));
        Bstr comment;
        ASSERT_EQ(keys->get_Comment(c.type, comment.put()), S_OK);
        EXPECT_EQ(comment.Text(), "made by peer");

        ASSERT_EQ(keys->put_Comment(c.type, Bstr("renamed \xe9t\xe9").get()), S_OK);
        WriteFile(file, PrivateText(keys.get(), c.type, "openssh"));
        std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        std::filesystem::remove(file + ".pub");  // ssh-keygen -l would take its comment
        const CommandResult peer = hvntest::Run("ssh-keygen -l -f '" + file + "'");
        // ssh-keygen shows bytes above 0x7F as octal escapes.
        EXPECT_NE(peer.output.find(" renamed \\351t\\351 ("), std::string::npos) << peer.output;
    }

    // A failed load names nothing and changes nothing.
    ComPtr<IKeys2> keys = NewKeys2();
    SSHKeyTypes filled = static_cast<SSHKeyTypes>(-5);
    Variant none = Variant::Missing();
    EXPECT_TRUE(IsKeys2Error(keys->LoadKey(Bstr(dir.File("missing")).get(), none.get(), &filled), 30006));
    EXPECT_EQ(filled, -5);
    EXPECT_EQ(keys->LoadKey(Bstr(dir.File("ssh-ed25519")).get(), none.get(), nullptr), E_POINTER);
}

TEST(Keys2Comment, RefusedValuesKeepTheOldComment) {
    ComPtr<IKeys2> keys = WithKey(kTypes[2]);
    ASSERT_EQ(keys->put_Comment(ED25519key, Bstr("kept").get()), S_OK);
    EXPECT_EQ(keys->put_Comment(ED25519key, Bstr("two\nlines").get()), E_INVALIDARG);
    const std::u16string outside = u"\u4e2d";  // no form in the code page
    BSTR wide = SysAllocStringLen(outside.data(), static_cast<UINT>(outside.size()));
    EXPECT_TRUE(IsKeys2Error(keys->put_Comment(ED25519key, wide), 30021));
    SysFreeString(wide);
    EXPECT_TRUE(IsKeys2Error(keys->put_Comment(RSAkey, Bstr("x").get()), 30010));
    Bstr comment;
    ASSERT_EQ(keys->get_Comment(ED25519key, comment.put()), S_OK);
    EXPECT_EQ(comment.Text(), "kept");
}

// The inherited members keep their meaning for the older types and give 30013 where the newer
// types have no form; class Keys answers a key type of 2 as it always did.
TEST(Keys2Inherited, XmlHasNoFormForTheNewerTypes) {
    ComPtr<IKeys2> keys = WithKey(kTypes[2]);
    Bstr xml;
    EXPECT_TRUE(IsKeys2Error(keys->ToXmlString(ED25519key, VARIANT_TRUE, xml.put()), 30013));
    EXPECT_TRUE(IsKeys2Error(keys->ToXmlString(ECDSAkey, VARIANT_FALSE, xml.put()), 30013));
    EXPECT_EQ(xml.get(), nullptr);
    ComPtr<IKeys> old = NewKeys();
    EXPECT_KEYS_ERROR(old->ToXmlString(ED25519key, VARIANT_FALSE, xml.put()), 30002);
}
