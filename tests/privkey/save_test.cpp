#include "tests/privkey/privkey_test_util.h"

#include <sys/stat.h>

#include <filesystem>

#include <openssl/pem.h>

using namespace hvntest;
using namespace privtest;

namespace {

ComPtr<IKeys> WithBothKeys() {
    ComPtr<IKeys> keys = NewKeys();
    Variant bits = Variant::I2(1024);
    EXPECT_EQ(keys->Generate(RSAkey, bits.get()), S_OK);
    EXPECT_EQ(keys->Generate(DSAkey, bits.get()), S_OK);
    return keys;
}

unsigned Mode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

const char* Header(SSHKeyTypes type) {
    return type == RSAkey ? "-----BEGIN RSA PRIVATE KEY-----\n" : "-----BEGIN DSA PRIVATE KEY-----\n";
}

// What openssl's own tool makes of the saved file: the public key in PEM.
CommandResult OpenSslPublic(SSHKeyTypes type, const std::string& file, const std::string& passArg) {
    return Run(std::string("openssl ") + (type == RSAkey ? "rsa" : "dsa") + " -in " + ShellQuote(file) + " -passin " +
               ShellQuote(passArg) + " -pubout 2>/dev/null </dev/null");
}

std::string OwnPublicPem(IKeys* keys, SSHKeyTypes type) {
    hvn::BioPtr bio(BIO_new(BIO_s_mem()));
    if (type == RSAkey)
        PEM_write_bio_RSA_PUBKEY(bio.get(), RsaOf(keys));
    else
        PEM_write_bio_DSA_PUBKEY(bio.get(), DsaOf(keys));
    char* data = nullptr;
    long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(n));
}

const SSHKeyTypes kTypes[] = {RSAkey, DSAkey};

}  // namespace

TEST(Save, PasswordDecidesEncryption) {
    REQUIRE_TOOL("openssl");
    REQUIRE_TOOL("ssh-keygen");
    struct Case {
        const char* name;
        void (*set)(VARIANT& v);
        const char* passphrase;  // "" when the file must be unencrypted
    };
    static BSTR held = SysAllocString(u"byref-pass");
    const Case cases[] = {
        {"four characters", [](VARIANT& v) { v.vt = VT_BSTR, v.bstrVal = SysAllocString(u"abcd"); }, "abcd"},
        {"longer, with a space", [](VARIANT& v) { v.vt = VT_BSTR, v.bstrVal = SysAllocString(u"open sesame"); },
         "open sesame"},
        {"by reference", [](VARIANT& v) { v.vt = VT_BSTR | VT_BYREF, v.pbstrVal = &held; }, "byref-pass"},
        {"omitted", [](VARIANT& v) { v.vt = VT_ERROR, v.scode = DISP_E_PARAMNOTFOUND; }, ""},
        {"empty string", [](VARIANT& v) { v.vt = VT_BSTR, v.bstrVal = SysAllocString(u""); }, ""},
        {"a number is no password", [](VARIANT& v) { v.vt = VT_I4, v.lVal = 123456; }, ""},
    };
    ComPtr<IKeys> keys = WithBothKeys();
    TempDir dir;
    for (const Case& c : cases) {
        for (SSHKeyTypes type : kTypes) {
            SCOPED_TRACE(std::string(c.name) + (type == RSAkey ? " rsa" : " dsa"));
            const std::string file = dir.File(std::string("key") + std::to_string(&c - cases) + "_" + std::to_string(type));
            Variant password;
            c.set(password.get());
            Bstr name(file);
            ASSERT_EQ(keys->Save(type, name.get(), password.get()), S_OK);

            const std::string text = ReadFile(file);
            EXPECT_EQ(text.rfind(Header(type), 0), 0u) << text;
            EXPECT_EQ(text.find('\r'), std::string::npos) << "lines end in LF only";
            EXPECT_EQ(text.back(), '\n');
            const bool encrypted = *c.passphrase != 0;
            EXPECT_EQ(text.find("DEK-Info: DES-EDE3-CBC,") != std::string::npos, encrypted) << text;
            EXPECT_EQ(Mode(file), 0600u);

            const std::string right = std::string("pass:") + c.passphrase;
            CommandResult pub = OpenSslPublic(type, file, right);
            EXPECT_EQ(pub.status, 0);
            EXPECT_EQ(pub.output, OwnPublicPem(keys.get(), type));
            if (encrypted) {
                EXPECT_NE(OpenSslPublic(type, file, "pass:wrong password").status, 0);
            }
            EXPECT_EQ(PeerPublicKey(file, c.passphrase), KeyPart(PublicKeyOpenSSH(keys.get(), type)));
        }
    }
}

TEST(Save, PasswordBytesGoThroughTheCodePage) {
    REQUIRE_TOOL("openssl");
    ComPtr<IKeys> keys = WithBothKeys();
    TempDir dir;
    const std::string bytes = "\xe9t\xe9\x80\x9d!";  // 1252 bytes, not UTF-8
    WriteFile(dir.File("pass"), bytes + "\n");
    Variant password = Variant::Str(bytes);
    Bstr name(dir.File("key.pem"));
    ASSERT_EQ(keys->Save(RSAkey, name.get(), password.get()), S_OK);
    CommandResult pub = OpenSslPublic(RSAkey, dir.File("key.pem"), "file:" + dir.File("pass"));
    EXPECT_EQ(pub.status, 0);
    EXPECT_EQ(pub.output, OwnPublicPem(keys.get(), RSAkey));
}

TEST(Save, EverySavedKeyLoadsBackWithItsWholePassword) {
    std::string everyByte;
    for (int b = 1; b < 256; ++b) everyByte += static_cast<char>(b);
    std::string longest;
    while (longest.size() < 5000) longest += everyByte;
    const std::string passwords[] = {"", "abcd", std::string(1023, 'p'), std::string(1024, 'p'),
                                     std::string(1025, 'p'), everyByte, longest};
    ComPtr<IKeys> keys = WithBothKeys();
    TempDir dir;
    for (const std::string& password : passwords) {
        for (SSHKeyTypes type : kTypes) {
            SCOPED_TRACE(std::to_string(password.size()) + (type == RSAkey ? " bytes, rsa" : " bytes, dsa"));
            Bstr name(dir.File("key.pem"));
            Variant given = Variant::Str(password);
            ASSERT_EQ(keys->Save(type, name.get(), given.get()), S_OK);
            ComPtr<IKeys> other = NewKeys();
            Variant again = Variant::Str(password);
            ASSERT_EQ(other->Load(name.get(), again.get()), S_OK);
            EXPECT_EQ(PrivateBlob(other.get(), type), PrivateBlob(keys.get(), type));
            if (password.size() <= 1024) continue;
            // Every byte counts, also past the first 1024.
            Variant cut = Variant::Str(password.substr(0, 1024));
            EXPECT_KEYS_ERROR(other->Load(name.get(), cut.get()), 30006);
        }
    }
}

TEST(Save, ShortPasswordTouchesNoFile) {
    ComPtr<IKeys> keys = WithBothKeys();
    TempDir dir;
    const std::string existing = dir.File("existing");
    WriteFile(existing, "keep me");
    chmod(existing.c_str(), 0644);
    const std::u16string shortOnes[] = {u"a", u"abc", std::u16string(u"ab\0cdef", 7)};
    for (const std::u16string& units : shortOnes) {
        Bstr text = Bstr::FromUnits(units);
        Variant password;
        password.get().vt = VT_BSTR;
        password.get().bstrVal = SysAllocStringLen(text.get(), text.Length());
        Bstr fresh(dir.File("fresh"));
        EXPECT_KEYS_ERROR(keys->Save(RSAkey, fresh.get(), password.get()), 30000);
        EXPECT_FALSE(std::filesystem::exists(dir.File("fresh")));
        Bstr old(existing);
        EXPECT_KEYS_ERROR(keys->Save(DSAkey, old.get(), password.get()), 30000);
        EXPECT_EQ(ReadFile(existing), "keep me");
        EXPECT_EQ(Mode(existing), 0644u);
        // The password is checked before the key type.
        EXPECT_KEYS_ERROR(keys->Save(static_cast<SSHKeyTypes>(2), fresh.get(), password.get()), 30000);
        EXPECT_FALSE(std::filesystem::exists(dir.File("fresh")));
    }
}

// The file is replaced whole; its mode is the owner's choice and stays (only a new file is 0600).
TEST(Save, ExistingFileIsReplacedWholeAndKeepsItsMode) {
    ComPtr<IKeys> keys = WithBothKeys();
    TempDir dir;
    const std::string file = dir.File("old.pem");
    WriteFile(file, std::string(5000, 'x'));
    chmod(file.c_str(), 0644);
    Bstr name(file);
    ASSERT_EQ(keys->Save(RSAkey, name.get(), Variant().get()), S_OK);
    EXPECT_EQ(Mode(file), 0644u);
    // An unencrypted PEM is the same for the same key: the file holds exactly a fresh save.
    Bstr fresh(dir.File("fresh.pem"));
    ASSERT_EQ(keys->Save(RSAkey, fresh.get(), Variant().get()), S_OK);
    EXPECT_EQ(ReadFile(file), ReadFile(dir.File("fresh.pem"))) << "old content left behind";

    // A saved file loads back as the same key.
    ComPtr<IKeys> other = NewKeys();
    ASSERT_EQ(other->Load(name.get(), Variant().get()), S_OK);
    EXPECT_EQ(PrivateBlob(other.get(), RSAkey), PrivateBlob(keys.get(), RSAkey));
}

TEST(Save, NewFileIsOwnerOnlyWhateverTheUmask) {
    ComPtr<IKeys> keys = WithBothKeys();
    TempDir dir;
    const mode_t old = umask(0);
    Bstr name(dir.File("open-umask.pem"));
    HRESULT hr = keys->Save(DSAkey, name.get(), Variant().get());
    umask(old);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(Mode(dir.File("open-umask.pem")), 0600u);
}

TEST(Save, InvalidKeyTypeLeavesAnEmptyFile) {
    for (bool filled : {false, true}) {
        ComPtr<IKeys> keys = filled ? WithBothKeys() : NewKeys();
        TempDir dir;
        Bstr name(dir.File("typed.pem"));
        EXPECT_KEYS_ERROR(keys->Save(static_cast<SSHKeyTypes>(2), name.get(), Variant().get()), 30002);
        ASSERT_TRUE(std::filesystem::exists(dir.File("typed.pem")));
        EXPECT_EQ(std::filesystem::file_size(dir.File("typed.pem")), 0u);
        EXPECT_EQ(Mode(dir.File("typed.pem")), 0600u);
    }
}

TEST(Save, FileThatCannotBeCreated) {
    ComPtr<IKeys> keys = WithBothKeys();
    TempDir dir;
    const std::string names[] = {dir.File("no/such/dir/key.pem"), "", dir.path().string()};
    for (const std::string& file : names) {
        Bstr name(file);
        EXPECT_KEYS_ERROR(keys->Save(RSAkey, name.get(), Variant().get()), 30001) << file;
    }
    EXPECT_KEYS_ERROR(keys->Save(RSAkey, nullptr, Variant().get()), 30001);
}

TEST(Save, MissingKeyIsReportedBeforeTheFileIsMade) {
    TempDir dir;
    for (SSHKeyTypes type : kTypes) {
        ComPtr<IKeys> keys = NewKeys();
        Bstr name(dir.File("none.pem"));
        EXPECT_KEYS_ERROR(keys->Save(type, name.get(), Variant().get()), 30010);
        EXPECT_FALSE(std::filesystem::exists(dir.File("none.pem")));

        ComPtr<IKeys> full = WithBothKeys();
        CopyKey(full.get(), keys.get(), type, KeyCopy::PublicHalf);
        Variant password = Variant::Str("long enough");
        EXPECT_KEYS_ERROR(keys->Save(type, name.get(), password.get()), 30011);
        EXPECT_FALSE(std::filesystem::exists(dir.File("none.pem")));
    }
}
