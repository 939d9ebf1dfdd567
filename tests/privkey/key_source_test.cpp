#include "tests/privkey/privkey_test_util.h"

#include <openssl/err.h>

#include "encoding/ssh_buffer.h"
#include "privkey/key_source.h"

using namespace hvntest;

namespace {

std::string KeyData(const std::string& name) {
    CSshBuffer data;
    uint32_t openSslLength = 0;
    EXPECT_TRUE(ReadKeyData(name.c_str(), true, data, &openSslLength));
    return std::string(reinterpret_cast<const char*>(data.Ptr()), data.Length());
}

hvn::EvpPkeyPtr OpenSslKey(const std::string& name, const char* password) {
    CSshBuffer data;
    uint32_t openSslLength = 0;
    EXPECT_TRUE(ReadKeyData(name.c_str(), true, data, &openSslLength));
    return ReadOpenSslKey(data.Ptr(), openSslLength, password);
}

}  // namespace

TEST(KeyData, FileBytesThenOneZero) {
    TempDir dir;
    std::string content;
    for (int i = 0; i < 2600; ++i) content += static_cast<char>(i * 7 % 256);  // several reads, zeros inside
    const std::string cases[] = {content, "", "last line without LF", std::string(1024, 'k')};
    for (const std::string& bytes : cases) {
        WriteFile(dir.File("key"), bytes);
        EXPECT_EQ(KeyData(dir.File("key")), bytes + std::string(1, '\0')) << bytes.size();
    }
}

TEST(KeyData, NameTextWhenNoFileOpens) {
    TempDir dir;
    const std::string text = "PuTTY-User-Key-File-2: ssh-rsa\nEncryption: none";
    EXPECT_EQ(KeyData(text), text + std::string("\r\n\0", 3));
    EXPECT_EQ(KeyData(dir.File("missing")), dir.File("missing") + std::string("\r\n\0", 3));
}

TEST(OpenSslStage, FailuresLeaveNoQueuedError) {
    TempDir dir;
    WriteFile(dir.File("junk"), std::string(600, '\x30'));  // DER-ish sequence start, then nonsense
    const std::string sources[] = {dir.File("junk"), dir.File("missing"),
                                   "-----BEGIN RSA PRIVATE KEY-----\nAAAA\n-----END RSA PRIVATE KEY-----\n"};
    for (const std::string& s : sources) {
        ERR_clear_error();
        EXPECT_EQ(OpenSslKey(s, "pw"), nullptr) << s;
        EXPECT_EQ(ERR_peek_error(), 0u) << s;
    }
}
