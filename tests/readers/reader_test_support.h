// Helpers of the reader tests: key data as Load hands it over, one call shape for all four
// readers, peer-made key files, test keys with known numbers and a writer of SSH wire fields.
#pragma once

#include "encoding/openssl_owners.h"
#include "encoding/ssh_buffer.h"
#include "privkey/readers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace readertest {

// The bytes of a key file followed by the zero byte Load appends.
std::unique_ptr<CSshBuffer> FileData(const std::string& bytes);
// Key text passed in place of a file name: the text, CR LF and the zero byte.
std::unique_ptr<CSshBuffer> TextData(const std::string& text);

enum class Reader { Ssh1, Putty, VanDyke, Ssh2Encrypted, OpenSsh };
const char* ReaderName(Reader reader);
constexpr Reader kAllReaders[] = {Reader::Ssh1, Reader::Putty, Reader::VanDyke, Reader::Ssh2Encrypted, Reader::OpenSsh};

inline constexpr hvn::KeyTypeSet kRsaAndDsa = {hvn::KeyType::Rsa, hvn::KeyType::Dsa};

struct ReadResult {
    bool ok = false;
    bool otherKeyType = false;  // the reader recognised a key of a type not admitted
    hvn::SshKey key;
    // The legacy objects of an RSA or DSA key (their own references), for the number checks.
    hvn::RsaPtr rsa;
    hvn::DsaPtr dsa;
    void TakeViews();
};
// Runs one reader on its own copy of data, admitting the given types (class Keys: RSA and DSA).
ReadResult ReadKey(Reader reader, const CSshBuffer& data, const char* password, hvn::KeyTypeSet admits = kRsaAndDsa);
// Convenience: the bytes of a file, with the appended zero byte.
ReadResult ReadFile(Reader reader, const std::string& bytes, const char* password,
                    hvn::KeyTypeSet admits = kRsaAndDsa);

// The public key blob of an RSA or DSA key.
bool AppendPublicBlob(CSshBuffer& blob, const RSA* rsa);
bool AppendPublicBlob(CSshBuffer& blob, const DSA* dsa);

// The key is whole: every number of its type is present (RSA eight, DSA five), and the private
// numbers agree with the public ones.
::testing::AssertionResult RsaIsConsistent(const RSA* rsa);
::testing::AssertionResult DsaIsConsistent(const DSA* dsa);

// The type and Base64 words of an OpenSSH public key line, without comment or line end.
std::string WithoutComment(const std::string& line);

// "ssh-rsa AAAA..." / "ssh-dss AAAA..." of a key, as OpenSSH writes it without comment.
std::string OpenSshLine(const RSA* rsa);
std::string OpenSshLine(const DSA* dsa);

// Files made by puttygen once per process, all from the same two keys. Encrypted ones use
// kPassphrase.
inline constexpr const char* kPassphrase = "correct horse";
struct PeerFiles {
    std::string rsaPpk, rsaPpkEncrypted, dsaPpk, dsaPpkEncrypted;
    std::string rsaSsh2, rsaSsh2Encrypted, dsaSsh2, dsaSsh2Encrypted;
    std::string rsaPublic, dsaPublic;  // public-openssh lines, comment removed
    std::string rsa1, rsa1Encrypted;   // SSH1 key files
    std::string rsa1Public;            // "bits e n" of puttygen -O public
};
const PeerFiles& Peer();  // fails the current test when puttygen is missing

// Keys with numbers the test knows, made once per process.
const RSA* TestRsa();  // 1024 bits, e = 65537
const DSA* TestDsa();  // 1024-bit p, 160-bit q
hvn::RsaPtr NewRsa(int bits, unsigned long exponent);

// Writer of the fields the fixtures need.
class Writer {
public:
    Writer& U32(uint32_t v);
    Writer& Str(const std::string& s);
    Writer& Bytes(const std::string& s);
    Writer& Mpint(const BIGNUM* bn);
    Writer& Bits16(const BIGNUM* bn);  // SSH1 form
    Writer& Bits32(const BIGNUM* bn);  // SSH2 encrypted key form
    const std::string& Data() const { return m_data; }

private:
    std::string m_data;
};

std::string Base64(const std::string& bytes);
// Base64 in lines of at most width characters, each ended by LF.
std::string Base64Lines(const std::string& bytes, size_t width = 64);
std::string Md5(const std::string& bytes);
std::string Sha1(const std::string& bytes);
// CBC encryption with a zero IV through EVP, no padding (length a whole number of blocks).
std::string AesCbcEncrypt(const std::string& key, const std::string& plain);
std::string DesEde3CbcEncrypt(const std::string& key24, const std::string& plain);
std::string DesCbc(const std::string& key8, const std::string& data, bool encrypt);

// VanDyke files built from the record layout around TestRsa() / TestDsa().
inline constexpr const char* kVanDykeBegin = "---- BEGIN VAN DYKE SSH2 PRIVATE KEY ----";
inline constexpr const char* kVanDykeEnd = "---- END VAN DYKE SSH2 PRIVATE KEY ----";
// Stored CRT exponents differ from the computed ones by p - 1 and q - 1 (still valid), so a test
// can tell the file's numbers from recomputed ones.
struct StoredCrt {
    hvn::BignumPtr dmp1, dmq1;
};

StoredCrt ShiftedCrt(const RSA* rsa);

struct VanDykeFixture {
    bool dsa = false;
    std::string keyType;  // empty: "ssh-rsa" or "ssh-dss"
    std::string cipher = "none";
    std::string password = kPassphrase;
    std::string afterEncryption;  // bytes appended to the encrypted private data
    bool emptyD = false;
};
std::string VanDykeRecord(const VanDykeFixture& x);
std::vector<std::string> VanDykeLines(const VanDykeFixture& x);  // BEGIN, two skipped lines, body, END
std::string VanDykeFile(const VanDykeFixture& x);

// SSH1 files built from the file layout around TestRsa(): cipher 0 ("none") or 2 ("des").
std::string Ssh1Header(uint8_t cipherNumber);
std::string Ssh1File(uint8_t cipherNumber, const std::string& password);

// Text helpers.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to);
std::vector<std::string> SplitLines(const std::string& text);  // on LF, without the LF
std::string JoinLines(const std::vector<std::string>& lines, const std::string& end = "\n");
std::string BnHex(const BIGNUM* bn);

}  // namespace readertest
