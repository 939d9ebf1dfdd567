/*
 * Has ssh-keygen and openssl make one RSA and one DSA key per program run and records what those
 * tools report about each, so tests can compare the component with an independent source. The key
 * files lie in one shared temporary directory. Static locals create each item on first use, so a
 * test can check for the tools before asking for a key.
 */
#include "import_test_util.h"

#include <sstream>

namespace importtest {

namespace {

PeerKey MakePeerKey(SSHKeyTypes type) {
    PeerKey key;
    key.type = type;
    const std::string name = type == RSAkey ? "rsa" : "dsa";
    key.privatePem = PeerDir().File(name);
    key.pubPath = key.privatePem + ".pub";
    key.pemPath = PeerDir().File(name + ".pem");
    Sh("ssh-keygen -q -t " + name + " -b 1024 -m PEM -N '' -C " + ShellQuote(name + " peer key") + " -f " +
       ShellQuote(key.privatePem));
    Sh("openssl pkey -in " + ShellQuote(key.privatePem) + " -pubout -out " + ShellQuote(key.pemPath));
    key.pubLine = hvntest::ReadFile(key.pubPath);

    std::istringstream line(key.pubLine);
    std::string typeName;
    line >> typeName >> key.base64;
    key.blob = DecodeBase64(key.base64);

    std::istringstream listing(Sh("ssh-keygen -l -E md5 -f " + ShellQuote(key.pubPath)));
    std::string md5;
    listing >> key.bits >> md5;
    // Drops the algorithm prefix and the colons: "MD5:0a:1b" becomes "0a1b", the plain hex form
    // the tests compare with.
    for (char c : md5.substr(md5.find(':') + 1))
        if (c != ':') key.md5Hex += c;

    std::istringstream bubble(Sh("ssh-keygen -B -f " + ShellQuote(key.pubPath)));
    SHORT ignoredBits = 0;
    bubble >> ignoredBits >> key.bubbleBabble;
    return key;
}

}  // namespace

const hvntest::TempDir& PeerDir() {
    static const hvntest::TempDir dir;
    return dir;
}

const PeerKey& PeerRsa() {
    static const PeerKey key = MakePeerKey(RSAkey);
    return key;
}

const PeerKey& PeerDsa() {
    static const PeerKey key = MakePeerKey(DSAkey);
    return key;
}

hvntest::ComPtr<IKeys> ObjectWithBothKeys() {
    // Generating a pair is slow, so it happens once; callers get fresh copies they can overwrite
    // without disturbing later tests.
    static const hvntest::ComPtr<IKeys> source = [] {
        hvntest::ComPtr<IKeys> keys = hvntest::NewKeys();
        for (SSHKeyTypes type : {RSAkey, DSAkey}) {
            hvntest::Variant bits = hvntest::Variant::I2(1024);
            EXPECT_EQ(keys->Generate(type, bits.get()), S_OK);
        }
        return keys;
    }();
    hvntest::ComPtr<IKeys> copy = hvntest::NewKeys();
    for (SSHKeyTypes type : {RSAkey, DSAkey}) hvntest::CopyKey(source.get(), copy.get(), type);
    return copy;
}


}  // namespace importtest
