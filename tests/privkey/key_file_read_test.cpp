// Load and PublicKeyLoad read their source once, into memory, and only so far.
#include "tests/privkey/privkey_test_util.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "component/key_file_reader.h"

using namespace hvntest;
using namespace privtest;

namespace {

struct Source {
    const char* member;
    HRESULT (*load)(IKeys* keys, BSTR name);
    std::string (*text)(IKeys* keys);  // a key text the member reads from a file
    const char* padding;               // what may follow that text and is ignored
};

std::string SavedPem(IKeys* keys) {
    TempDir dir;
    EXPECT_EQ(keys->Save(RSAkey, Bstr(dir.File("k")).get(), Variant().get()), S_OK);
    return ReadFile(dir.File("k"));
}

const Source kSources[] = {
    {"Load", [](IKeys* k, BSTR f) { return k->Load(f, Variant().get()); }, SavedPem, "\n"},
    {"PublicKeyLoad", [](IKeys* k, BSTR f) { return k->PublicKeyLoad(f); },
     [](IKeys* k) { return PublicKeyOpenSSH(k, RSAkey) + " comment"; }, " "},
};

HRESULT LoadFrom(const Source& s, IKeys* keys, const std::string& name) { return s.load(keys, Bstr(name).get()); }

}  // namespace

TEST(KeyFileRead, PipeIsReadOnceAndEndlessSourcesEnd) {
    ComPtr<IKeys> keys = RsaKeyPair();
    for (const Source& s : kSources) {
        SCOPED_TRACE(s.member);
        TempDir dir;
        const std::string fifo = dir.File("fifo"), text = s.text(keys.get());
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const pid_t writer = fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            alarm(20);
            WriteFile(fifo, text);
            _exit(0);
        }
        ComPtr<IKeys> other = NewKeys();
        EXPECT_EQ(InBoundedChild([&] {
                      const HRESULT hr = LoadFrom(s, other.get(), fifo);
                      return hr == S_OK && PublicKeyData(other.get(), RSAkey) == PublicKeyData(keys.get(), RSAkey)
                                 ? S_OK
                                 : E_FAIL;
                  }),
                  S_OK);
        kill(writer, SIGKILL);
        waitpid(writer, nullptr, 0);

        ComPtr<IKeys> filled = RsaKeyPair();
        const SlotState before = StateOf(filled.get(), RSAkey);
        EXPECT_EQ(InBoundedChild([&] {
                      const HRESULT hr = LoadFrom(s, filled.get(), "/dev/zero");
                      return StateOf(filled.get(), RSAkey) == before ? hr : E_FAIL;
                  }),
                  KeysErrorStatus(30006));
    }
}

TEST(KeyFileRead, SourceLongerThanAnyKeyFileIsRefused) {
    ComPtr<IKeys> keys = RsaKeyPair();
    for (const Source& s : kSources) {
        SCOPED_TRACE(s.member);
        TempDir dir;
        const std::string text = s.text(keys.get());
        std::string content = text;
        while (content.size() < kMaxKeyFileSize) content += s.padding;
        WriteFile(dir.File("at-the-cap"), content);
        WriteFile(dir.File("past-the-cap"), content + s.padding);
        ComPtr<IKeys> other = NewKeys();
        EXPECT_EQ(LoadFrom(s, other.get(), dir.File("at-the-cap")), S_OK);
        EXPECT_EQ(PublicKeyData(other.get(), RSAkey), PublicKeyData(keys.get(), RSAkey));
        ComPtr<IKeys> empty = NewKeys();
        EXPECT_KEYS_ERROR(LoadFrom(s, empty.get(), dir.File("past-the-cap")), 30006);
        EXPECT_FALSE(SlotFilled(empty.get(), RSAkey));
    }
}

TEST(KeyFileRead, NameTheCodePageCannotHoldOpensNoFile) {
    ComPtr<IKeys> keys = RsaKeyPair();
    for (const Source& s : kSources) {
        SCOPED_TRACE(s.member);
        TempDir dir;
        // The name "?" characters would give holds a key; a name needing them must not reach it.
        WriteFile(dir.File("????.pem"), s.text(keys.get()));
        const std::string dirName = dir.path().string();
        const Bstr path = Bstr::FromUnits(std::u16string(dirName.begin(), dirName.end()) + u"/\u0451\u0436\u0438\u043a.pem");
        ComPtr<IKeys> other = NewKeys();
        EXPECT_KEYS_ERROR(s.load(other.get(), path.get()), 30006);
        EXPECT_FALSE(SlotFilled(other.get(), RSAkey));
        // A name of the code page's own characters is a name like any other.
        WriteFile(dir.File("\xe9t\xe9.pem"), s.text(keys.get()));
        EXPECT_EQ(LoadFrom(s, other.get(), dir.File("\xe9t\xe9.pem")), S_OK);
    }
}
