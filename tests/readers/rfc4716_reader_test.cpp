// RFC 4716 public key files, as ssh-keygen -e and puttygen -O public write them and as the
// RFC allows them (continued headers, tags in any case).
#include "pubkey/rfc4716_reader.h"

#include "pubkey/openssh_public_reader.h"

#include "tests/readers/reader_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

namespace {

using namespace readertest;

// Tests the RFC 4716 reader from two sides. One test has ssh-keygen and puttygen export fresh keys
// and compares the result with what the OpenSSH reader gets from the same key's .pub file. The
// other wraps the blob of one generated Ed25519 key in hand-built text, valid and damaged. Both go
// through Read and compare keys by their public blobs.
constexpr hvn::KeyTypeSet kAll = hvn::KeyTypeSet::All();

// Passes the exact text size, without the zero byte that FileData appends for the readers that
// take a CSshBuffer.
bool Read(const std::string& text, hvn::SshKey& out, hvn::KeyTypeSet admits = kAll) {
    return ReadRfc4716PublicKey(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()),
                                admits, out);
}

// Comparing serialized blobs lets one equality check serve RSA, ECDSA and Ed25519 alike.
std::string BlobOf(const hvn::SshKey& key) {
    CSshBuffer blob;
    EXPECT_TRUE(key.AppendPublicBlob(blob));
    return std::string(reinterpret_cast<const char*>(blob.Ptr()), blob.Length());
}

TEST(Rfc4716Reader, PeerFilesReadToThePeersKeyAndComment) {
    REQUIRE_TOOL("ssh-keygen");
    REQUIRE_TOOL("puttygen");
    hvntest::TempDir dir;
    for (const char* type : {"rsa -b 1024", "ed25519", "ecdsa -b 384"}) {
        SCOPED_TRACE(type);
        const std::string k = dir.File("k");
        // Each pass reuses the name k, and ssh-keygen asks before it overwrites an existing key
        // file, so the previous pass's pair has to go first.
        std::remove(k.c_str());
        std::remove((k + ".pub").c_str());
        ASSERT_EQ(hvntest::Run(std::string("ssh-keygen -q -t ") + type + " -N '' -C 'a comment' -f " + k).status, 0);
        const auto line = FileData(hvntest::ReadFile(k + ".pub"));
        hvn::SshKey expected;
        ASSERT_TRUE(ReadOpenSshPublicKey(*line, kAll, expected));

        const std::string keygen = hvntest::Run("ssh-keygen -e -f " + k + ".pub").output;
        const std::string putty = hvntest::Run("puttygen " + k + " -O public -o /dev/stdout 2>/dev/null").output;
        // Makes sure the comment really is quoted in the file, so the comparison below shows that
        // the reader strips the quotes.
        ASSERT_NE(putty.find("Comment: \"a comment\""), std::string::npos) << putty;
        for (const std::string& file : {keygen, putty}) {
            hvn::SshKey key;
            ASSERT_TRUE(Read(file, key)) << file;
            EXPECT_EQ(BlobOf(key), BlobOf(expected));
        }
        // The comment is checked for puttygen only, because ssh-keygen -e writes a comment of its
        // own in place of the key's.
        hvn::SshKey fromPutty;
        ASSERT_TRUE(Read(putty, fromPutty));
        EXPECT_EQ(fromPutty.Comment(), "a comment");
    }
}

TEST(Rfc4716Reader, HeaderFormsAndDamagedFiles) {
    const hvn::SshKey key = hvn::GenerateKey(*hvn::FindKeyTypeBySlot(hvn::KeyType::Ed25519), 0);
    ASSERT_TRUE(key);
    CSshBuffer blob;
    ASSERT_TRUE(key.AppendPublicBlob(blob));
    std::string b64(200, '\0');
    // The blob is 4 + 11 + 4 + 32 = 51 bytes, which gives 68 characters. EVP_EncodeBlock also
    // writes a zero byte but does not count it, so the resize drops it.
    b64.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), blob.Ptr(),
                                                   static_cast<int>(blob.Length()))));
    const std::string begin = "---- BEGIN SSH2 PUBLIC KEY ----\n", end = "---- END SSH2 PUBLIC KEY ----\n";
    const std::string body = b64.substr(0, 40) + "\n" + b64.substr(40) + "\n";
    std::string crlf = ReplaceAll(begin + body + end, "\n", "\r\n");
    crlf.resize(crlf.size() - 2);
    // In "blob cut short", 20 Base64 characters decode to 15 bytes: the length field and
    // "ssh-ed25519", with no key after them. The Base64 itself is valid, so the refusal has to
    // come from parsing the blob.
    struct Case {
        const char* what;
        std::string text;
        bool ok;
        // Compared only when ok is true; there, empty means the file has no Comment header.
        const char* comment;
    } cases[] = {
        {"plain", begin + body + end, true, ""},
        {"CR LF and no final line end", crlf, true, ""},
        {"continued comment in any case", begin + "COMMENT: \"one \\\ntwo\"\nx-Private: a\\\nb\n" + body + end, true, "one two"},
        {"unquoted comment", begin + "Comment: plain words\n" + body + end, true, "plain words"},
        {"blank lines before BEGIN", "\n\n" + begin + body + end, true, ""},
        {"no END line", begin + body, false, ""},
        {"header continued into END", begin + "Comment: x\\\n" + end, false, ""},
        {"no body", begin + "Comment: x\n" + end, false, ""},
        {"body is no Base64", begin + "!!!!\n" + end, false, ""},
        {"blob cut short", begin + b64.substr(0, 20) + "\n" + end, false, ""},
        {"text before BEGIN", "x\n" + begin + body + end, false, ""},
        {"an OpenSSH line", "ssh-ed25519 " + b64 + "\n", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hvn::SshKey out;
        ASSERT_EQ(Read(c.text, out), c.ok);
        if (!c.ok) {
            // A refused file must leave the caller's key empty.
            EXPECT_FALSE(out);
            continue;
        }
        EXPECT_EQ(BlobOf(out), BlobOf(key));
        EXPECT_EQ(out.Comment(), c.comment);
    }
    // Same text as the "plain" case, so only the narrower type set can cause the refusal.
    hvn::SshKey out;
    EXPECT_FALSE(Read(begin + body + end, out, kRsaAndDsa)) << "a type not admitted";
}

}  // namespace
