// The OpenSSL-read formats for Ed25519 and ECDSA keys on Keys2: PKCS#8 PEM and DER, plain and
// encrypted (Ed25519 as RFC 8410 has it), traditional "EC PRIVATE KEY" PEM, PKCS#12 and SPKI
// public keys. Every file is made by openssl; python's cryptography says which public key it
// holds. Our PKCS#8 goes back to openssl.
#include <filesystem>
#include <map>

#include "component/keys.h"
#include "tests/support/test_support.h"

using namespace hvntest;

namespace {

// One row of the key table. The genpkey text is pasted unquoted into a shell command, so it may
// hold several arguments. sshName serves both as the expected start of the public line and as part
// of the file names.
struct Curve {
    const char* genpkey;  // openssl genpkey arguments
    SSHKeyTypes type;
    const char* sshName;
};

// Three rows share the ECDSAkey slot, so the slot type alone does not tell the curves apart; the
// comparison of whole public keys does.
const Curve kCurves[] = {
    {"-algorithm ed25519", ED25519key, "ssh-ed25519"},
    {"-algorithm EC -pkeyopt ec_paramgen_curve:P-256", ECDSAkey, "ecdsa-sha2-nistp256"},
    {"-algorithm EC -pkeyopt ec_paramgen_curve:P-384", ECDSAkey, "ecdsa-sha2-nistp384"},
    {"-algorithm EC -pkeyopt ec_paramgen_curve:P-521", ECDSAkey, "ecdsa-sha2-nistp521"},
};

// The space is deliberate work for the quoting: each command that uses this must put the whole
// pass: argument in single quotes, or the shell splits it.
constexpr char kPass[] = "pass phrase";

// Returns what the command printed on standard output. A failing command is only a non-fatal
// failure here, so the caller goes on with whatever output there was, possibly an empty string.
std::string Make(const std::string& command) {
    const CommandResult r = hvntest::Run(command + " 2>/dev/null");
    EXPECT_EQ(r.status, 0) << command;
    return r.output;
}

// The peer's view of the key in a PEM private key file: its OpenSSH public line.
std::string PythonPublicLine(const std::string& file) {
    // The script passes None as the password, so the file must be an unencrypted PEM. The path
    // travels as sys.argv[1], outside the Python text, and needs only shell quoting.
    const std::string line = Make(
        "python3 -c 'import sys; from cryptography.hazmat.primitives import serialization as s; "
        "k = s.load_pem_private_key(open(sys.argv[1], \"rb\").read(), None); "
        "print(k.public_key().public_bytes(s.Encoding.OpenSSH, s.PublicFormat.OpenSSH).decode())' '" +
        file + "'");
    // Drops the newline that print adds. Without one, find gives npos and the whole output is
    // returned.
    return line.substr(0, line.find('\n'));
}

}  // namespace

TEST(Keys2OpenSslFormats, PeerFilesOfEachFormLoadToThePeersKey) {
    REQUIRE_TOOL("openssl");
    REQUIRE_TOOL("python3");
    TempDir dir;
    for (const Curve& c : kCurves) {
        // A path prefix, not a directory: the Ed25519 files become ssh-ed25519-key.pem,
        // ssh-ed25519-p12 and so on, so the curves do not overwrite each other's files.
        const std::string d = dir.File(std::string(c.sshName) + "-");
        const std::string key = d + "key.pem";
        Make("openssl genpkey " + std::string(c.genpkey) + " -out '" + key + "'");
        const std::string expected = PythonPublicLine(key);
        // rfind from position 0 is a prefix test. It stops the test if the Python step gave
        // nothing, before an empty line is used as the expected key.
        ASSERT_EQ(expected.rfind(c.sshName, 0), 0u) << expected;

        const std::string pass = std::string(" -passout 'pass:") + kPass + "'";
        // Maps a file name to the command that makes it, still without its output argument, which
        // the loop below appends. That is why in the p12 entry pkcs12 must come last: the appended
        // -out belongs to it, while the certificate it needs has its own -out.
        std::map<std::string, std::string> files = {
            {"pkcs8.pem", "cp '" + key + "'"},
            {"pkcs8-enc.pem", "openssl pkcs8 -topk8 -v2 aes-256-cbc" + pass + " -in '" + key + "'"},
            {"pkcs8.der", "openssl pkcs8 -topk8 -nocrypt -outform DER -in '" + key + "'"},
            {"pkcs8-enc.der", "openssl pkcs8 -topk8 -v2 aes-256-cbc -outform DER" + pass + " -in '" + key + "'"},
            {"p12", "openssl req -x509 -new -key '" + key + "' -subj /CN=t -days 2 -out '" + d +
                        "crt' && openssl pkcs12 -export -inkey '" + key + "' -in '" + d + "crt'" + pass},
        };
        // The traditional EC forms exist only for the ECDSA rows; Ed25519 has no such encoding.
        if (c.type == ECDSAkey) {
            files["ec.pem"] = "openssl pkey -traditional -in '" + key + "'";
            files["ec-aes.pem"] = "openssl ec -aes256" + pass + " -in '" + key + "'";
            files["ec-des3.pem"] = "openssl ec -des3" + pass + " -in '" + key + "'";
        }
        for (const auto& [name, command] : files) {
            const std::string file = d + name;
            // cp takes its target as a bare argument, the openssl commands take it after -out.
            const std::string output = command.rfind("cp ", 0) == 0 ? " '" + file + "'" : " -out '" + file + "'";
            Make(command + output);
            // A new object for each file, so that a matching key cannot be left over from the file
            // before.
            ComPtr<IKeys2> keys = NewKeys2();
            // No key type has the value -1, so a correct type afterwards shows that LoadKey stored
            // it.
            SSHKeyTypes filled = static_cast<SSHKeyTypes>(-1);
            // The file name decides whether a password is passed: pkcs8-enc.der contains "enc",
            // ec-aes.pem contains "aes", while ec.pem matches nothing. A new encrypted entry needs
            // one of these marks in its name, or it is loaded without its password.
            const bool encrypted = name.find("enc") != std::string::npos || name.find("aes") != std::string::npos ||
                                   name.find("des3") != std::string::npos || name == "p12";
            Variant password = encrypted ? Variant::Str(kPass) : Variant::Missing();
            ASSERT_EQ(keys->LoadKey(Bstr(file).get(), password.get(), &filled), S_OK)
                << c.sshName << " " << name << ": " << TakeErrorObject().description;
            EXPECT_EQ(filled, c.type) << name;
            EXPECT_EQ(PublicKeyOpenSSH(keys.get(), c.type), expected) << c.sshName << " " << name;
            EXPECT_TRUE(StateOf(keys.get(), c.type).hasPrivate) << name;
        }

        // The public half alone, as SPKI "PUBLIC KEY" PEM.
        const std::string spki = d + "spki.pem";
        Make("openssl pkey -pubout -in '" + key + "' -out '" + spki + "'");
        // Starts with empty slots, so the check for no private half speaks for the public file
        // alone.
        ComPtr<IKeys2> keys = NewKeys2();
        ASSERT_EQ(keys->PublicKeyLoad(Bstr(spki).get()), S_OK) << c.sshName;
        EXPECT_EQ(PublicKeyOpenSSH(keys.get(), c.type), expected);
        EXPECT_FALSE(StateOf(keys.get(), c.type).hasPrivate);
    }
}

// Our PKCS#8 (RFC 8410 for Ed25519), plain and encrypted, is read by openssl to the same key;
// plain, it is what openssl itself writes.
TEST(Keys2OpenSslFormats, OurPkcs8ReadByOpenSsl) {
    REQUIRE_TOOL("openssl");
    TempDir dir;
    for (const Curve& c : kCurves) {
        // The same two file names are reused for each curve and password; each round overwrites
        // them before reading.
        const std::string key = dir.File("key.pem");
        Make("openssl genpkey " + std::string(c.genpkey) + " -out '" + key + "'");
        // Both sides of the later comparison are public PEM printed by the same openssl command,
        // so plain string equality is enough.
        const std::string expected = Make("openssl pkey -pubout -in '" + key + "'");
        ComPtr<IKeys2> keys = NewKeys2();
        SSHKeyTypes filled{};
        Variant none = Variant::Missing();
        ASSERT_EQ(keys->LoadKey(Bstr(key).get(), none.get(), &filled), S_OK);
        // The empty string stands for the plain file: SaveAs then gets a missing Variant rather
        // than an empty password.
        for (const char* password : {"", kPass}) {
            const std::string ours = dir.File("ours.pem");
            Variant pass = *password ? Variant::Str(password) : Variant::Missing();
            ASSERT_EQ(keys->SaveAs(c.type, Bstr(ours).get(), Bstr("pkcs8").get(), pass.get()), S_OK);
            EXPECT_EQ(Make("openssl pkey -pubout -passin 'pass:" + std::string(password) + "' -in '" + ours + "'"), expected)
                << c.sshName << (*password ? " encrypted" : "");
            // Unencrypted, the very bytes openssl wrote.
            if (!*password) {
                // Only the plain form can be compared byte for byte. Encryption draws a fresh salt
                // and IV, so two encrypted files of one key differ.
                EXPECT_EQ(ReadFile(ours), ReadFile(key)) << c.sshName;
            }
        }
    }
}

// Keys SSH has no name for are an unknown format and change no slot; a wrong passphrase is a
// failed import. Class Keys refuses the newer types as it always did.
TEST(Keys2OpenSslFormats, RefusalsLeaveTheSlots) {
    REQUIRE_TOOL("openssl");
    TempDir dir;
    const std::string ed = dir.File("ed.pem"), edEnc = dir.File("ed-enc.der");
    Make("openssl genpkey -algorithm ed25519 -out '" + ed + "'");
    Make("openssl pkcs8 -topk8 -v2 aes-256-cbc -outform DER -passout pass:right -in '" + ed + "' -out '" + edEnc + "'");
    struct Case {
        std::string make;  // writes the file named by {}
        // Null means that no password is passed at all, which for the encrypted file must give the
        // same code as a wrong one.
        const char* password;
        int32_t code;
    } cases[] = {
        {"openssl genpkey -algorithm ed448 -out {}", nullptr, 30007},
        {"openssl genpkey -algorithm x25519 -out {}", nullptr, 30007},
        {"openssl ecparam -name secp256k1 -genkey -noout -out {}", nullptr, 30007},
        {"openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-224 -out {}", nullptr, 30007},
        {"cp '" + edEnc + "' {}", "wrong", 30006},
        {"cp '" + edEnc + "' {}", nullptr, 30006},
    };
    ComPtr<IKeys2> keys = NewKeys2();
    // Both slots are filled first; with empty ones, a refused load that cleared a slot would go
    // unnoticed.
    for (SSHKeyTypes t : {ED25519key, ECDSAkey}) ASSERT_EQ(keys->Generate(t, Variant::Missing().get()), S_OK);
    const SlotState edBefore = StateOf(keys.get(), ED25519key), ecBefore = StateOf(keys.get(), ECDSAkey);
    int n = 0;
    for (const Case& c : cases) {
        const std::string file = dir.File("case" + std::to_string(n++));
        std::string command = c.make;
        // Replaces the two characters {} with the quoted path, so the rows themselves must leave
        // {} unquoted.
        command.replace(command.find("{}"), 2, "'" + file + "'");
        Make(command);
        SSHKeyTypes filled = static_cast<SSHKeyTypes>(-1);
        Variant password = c.password ? Variant::Str(c.password) : Variant::Missing();
        EXPECT_TRUE(IsKeys2Error(keys->LoadKey(Bstr(file).get(), password.get(), &filled), c.code)) << c.make;
        // Still -1: a refused load reports no type as filled.
        EXPECT_EQ(filled, -1);
        EXPECT_EQ(StateOf(keys.get(), ED25519key), edBefore) << c.make;
        EXPECT_EQ(StateOf(keys.get(), ECDSAkey), ecBefore) << c.make;
    }
    const std::string ed448 = dir.File("ed448.pub");
    // Reads the private key left by the first row of cases, so the ed448 row must stay first.
    Make("openssl pkey -pubout -in '" + dir.File("case0") + "' -out '" + ed448 + "'");
    EXPECT_TRUE(IsKeys2Error(keys->PublicKeyLoad(Bstr(ed448).get()), 30007));

    ComPtr<IKeys> old = NewKeys();
    Variant none = Variant::Missing();
    // The expected code depends on the encoding: this Ed25519 key gives 30007 as PEM, and the same
    // key gives 30006 as DER below.
    EXPECT_KEYS_ERROR(old->Load(Bstr(ed).get(), none.get()), 30007);
    const std::string plainDer = dir.File("ed.der");
    Make("openssl pkcs8 -topk8 -nocrypt -outform DER -in '" + ed + "' -out '" + plainDer + "'");
    EXPECT_KEYS_ERROR(old->Load(Bstr(plainDer).get(), none.get()), 30006);  // as class Keys always answered
}
