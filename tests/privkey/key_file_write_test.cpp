// Save and PublicKeySave write key files the same safe way: a failed write loses nothing, a link
// planted by another user is not followed, and devices and pipes are written in place.
#include "tests/privkey/privkey_test_util.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

using namespace hvntest;
using namespace privtest;

namespace {

struct Member {
    const char* name;
    HRESULT (*write)(IKeys* keys, BSTR file);
    const char* begins;  // first line of what it writes
    unsigned newMode;    // before the umask, which only PublicKeySave applies
    bool umasked;
    unsigned ModeOfNewFile() const {
        const mode_t mask = umask(0);
        umask(mask);
        return umasked ? newMode & ~mask : newMode;
    }
};

const Member kMembers[] = {
    {"Save", [](IKeys* k, BSTR f) { return k->Save(RSAkey, f, Variant().get()); },
     "-----BEGIN RSA PRIVATE KEY-----\n", 0600, false},
    {"PublicKeySave", [](IKeys* k, BSTR f) { return k->PublicKeySave(RSAkey, f); },
     "-----BEGIN PUBLIC KEY-----\n", 0644, true},
};

HRESULT WriteTo(const Member& m, IKeys* keys, const std::string& file) { return m.write(keys, Bstr(file).get()); }

struct stat StatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

size_t EntriesIn(const std::string& dir) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
    return n;
}

// Runs body in a child process and returns its exit status (or -1 when it died).
int InChild(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0) _exit(body());
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Other users' files and links, and device nodes, need root to be made.
#define REQUIRE_ROOT() \
    if (geteuid() != 0) GTEST_SKIP() << "needs root to plant files of other users and device nodes"

// A small tmpfs of its own, unmounted when it goes; not made where mounting is not allowed.
class SmallFs {
public:
    explicit SmallFs(const std::string& dir) : m_dir(dir) {
        mkdir(dir.c_str(), 0755);
        m_mounted = mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=4k") == 0;
    }
    ~SmallFs() {
        if (m_mounted) umount2(m_dir.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return m_mounted; }

private:
    std::string m_dir;
    bool m_mounted = false;
};

}  // namespace

TEST(KeyFileWrite, FailedWriteLeavesTheOldFileAndNoTemporary) {
    ComPtr<IKeys> keys = RsaKeyPair();
    for (const Member& m : kMembers) {
        for (bool fullDisk : {false, true}) {
            SCOPED_TRACE(std::string(m.name) + (fullDisk ? " on a full tmpfs" : " over the file size limit"));
            TempDir dir;
            std::string where = dir.path().string();
            SmallFs fs(dir.File("small"));
            if (fullDisk) {
                if (!fs.Mounted()) continue;  // no mount here: the size limit covers the same path
                where = dir.File("small");
            }
            const std::string file = where + "/id_rsa";
            const std::string old = std::string(m.begins) + "the old key, one page of it\n" + std::string(3000, 'k');
            WriteFile(file, old);
            const size_t entries = EntriesIn(where);
            const int status = InChild([&] {
                if (!fullDisk) {
                    signal(SIGXFSZ, SIG_IGN);
                    const rlimit limit{200, 200};
                    setrlimit(RLIMIT_FSIZE, &limit);
                }
                return WriteTo(m, keys.get(), file) == KeysErrorStatus(30003) ? 0 : 1;
            });
            EXPECT_EQ(status, 0) << "not refused with 30003";
            EXPECT_EQ(ReadFile(file), old);
            EXPECT_EQ(EntriesIn(where), entries) << "a temporary file was left behind";
        }
    }
}

TEST(KeyFileWrite, LinkInASharedDirectoryIsFollowedOnlyAsTheKernelWould) {
    REQUIRE_ROOT();
    constexpr uid_t kOwner = 1000, kOther = 1001;
    struct Case {
        const char* name;
        mode_t dirMode;
        uid_t linkOwner;
        bool follows;
    };
    const Case cases[] = {
        {"another user's link in a sticky shared directory", 01777, kOther, false},
        {"the caller's own link", 01777, 0, true},
        {"the directory owner's link", 01777, kOwner, true},
        {"a directory that is not sticky", 0777, kOther, true},
        {"a sticky directory that is not world-writable", 01775, kOther, true},
    };
    ComPtr<IKeys> keys = RsaKeyPair();
    for (const Member& m : kMembers) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(m.name) + ": " + c.name);
            TempDir dir;
            const std::string victim = dir.File("victim"), shared = dir.File("shared");
            WriteFile(victim, "the victim's own file\n");
            chmod(victim.c_str(), 0640);
            ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
            ASSERT_EQ(chown(shared.c_str(), kOwner, kOwner), 0);
            ASSERT_EQ(chmod(shared.c_str(), c.dirMode), 0);
            const std::string link = shared + "/id_rsa";
            ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
            ASSERT_EQ(lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);

            const HRESULT hr = WriteTo(m, keys.get(), link);
            EXPECT_TRUE(S_ISLNK(StatOf(link).st_mode)) << "the link itself was replaced";
            if (!c.follows) {
                EXPECT_KEYS_ERROR(hr, 30001);
                EXPECT_EQ(ReadFile(victim), "the victim's own file\n");
                EXPECT_EQ(StatOf(victim).st_mode & 07777, 0640u);
                continue;
            }
            EXPECT_EQ(hr, S_OK);
            EXPECT_EQ(ReadFile(victim).rfind(m.begins, 0), 0u);
            EXPECT_EQ(StatOf(victim).st_mode & 07777, m.ModeOfNewFile());
        }
    }
}

TEST(KeyFileWrite, FilePlantedAtTheNameIsReplacedNotReused) {
    REQUIRE_ROOT();
    ComPtr<IKeys> keys = RsaKeyPair();
    for (const Member& m : kMembers) {
        SCOPED_TRACE(m.name);
        TempDir dir;
        const std::string file = dir.File("id_rsa");
        WriteFile(file, "planted\n");
        ASSERT_EQ(chown(file.c_str(), 1001, 1001), 0);
        ASSERT_EQ(chmod(file.c_str(), 0666), 0);
        ASSERT_EQ(WriteTo(m, keys.get(), file), S_OK);
        const struct stat st = StatOf(file);
        EXPECT_EQ(st.st_uid, geteuid()) << "the planter still owns the key";
        EXPECT_EQ(st.st_mode & 07777, m.ModeOfNewFile());
        EXPECT_EQ(ReadFile(file).rfind(m.begins, 0), 0u);
    }
}

TEST(KeyFileWrite, WritableFileInADirectoryThatTakesNoNewFileIsWrittenInPlace) {
    REQUIRE_ROOT();
    ComPtr<IKeys> keys = RsaKeyPair();
    for (const Member& m : kMembers) {
        SCOPED_TRACE(m.name);
        TempDir dir;
        const std::string locked = dir.File("locked"), file = locked + "/id_rsa";
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
        ASSERT_EQ(chmod(locked.c_str(), 0755), 0);
        WriteFile(file, "the user's old key\n");
        ASSERT_EQ(chown(file.c_str(), 1001, 1001), 0);
        ASSERT_EQ(chmod(file.c_str(), 0644), 0);
        // As the file's owner, who may not add files to the root-owned directory.
        EXPECT_EQ(InChild([&] {
                      setfsgid(1001);
                      setfsuid(1001);
                      return WriteTo(m, keys.get(), file) == S_OK ? 0 : 1;
                  }),
                  0);
        EXPECT_EQ(ReadFile(file).rfind(m.begins, 0), 0u);
        EXPECT_EQ(StatOf(file).st_uid, 1001u);
        EXPECT_EQ(StatOf(file).st_mode & 07777, m.umasked ? 0644u : 0600u);
        EXPECT_EQ(EntriesIn(locked), 1u);
    }
}

TEST(KeyFileWrite, DevicesPipesAndDescriptorLinksAreWrittenInPlace) {
    REQUIRE_ROOT();
    ComPtr<IKeys> keys = RsaKeyPair();
    for (const Member& m : kMembers) {
        SCOPED_TRACE(m.name);
        TempDir dir;
        // A copy of /dev/null: written to, and neither replaced nor chmodded.
        const std::string null = dir.File("null");
        ASSERT_EQ(mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        ASSERT_EQ(chmod(null.c_str(), 0666), 0);
        EXPECT_EQ(WriteTo(m, keys.get(), null), S_OK);
        EXPECT_TRUE(S_ISCHR(StatOf(null).st_mode));
        EXPECT_EQ(StatOf(null).st_mode & 07777, 0666u);

        // A FIFO with a reader gets the key through it.
        const std::string fifo = dir.File("fifo");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0620), 0);
        ASSERT_EQ(chmod(fifo.c_str(), 0620), 0);
        const pid_t reader = fork();
        ASSERT_GE(reader, 0);
        if (reader == 0) {
            alarm(30);
            const std::string got = ReadFile(fifo);
            _exit(got.rfind(m.begins, 0) == 0 ? 0 : 1);
        }
        EXPECT_EQ(WriteTo(m, keys.get(), fifo), S_OK);
        int status = -1;
        ASSERT_EQ(waitpid(reader, &status, 0), reader);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the reader did not get the key";
        EXPECT_TRUE(S_ISFIFO(StatOf(fifo).st_mode));
        EXPECT_EQ(StatOf(fifo).st_mode & 07777, 0620u);

        // The descriptor link of a memory file, as the tool hands it over.
        const int memory = memfd_create("key", 0);
        ASSERT_GE(memory, 0);
        EXPECT_EQ(WriteTo(m, keys.get(), "/proc/self/fd/" + std::to_string(memory)), S_OK);
        std::string written(4096, '\0');
        const ssize_t n = pread(memory, written.data(), written.size(), 0);
        close(memory);
        ASSERT_GT(n, 0);
        EXPECT_EQ(written.rfind(m.begins, 0), 0u);
    }
}

TEST(KeyFileWrite, NameTheCodePageCannotHoldCreatesNoFile) {
    ComPtr<IKeys> keys = RsaKeyPair();
    for (const Member& m : kMembers) {
        SCOPED_TRACE(m.name);
        TempDir dir;
        WriteFile(dir.File("????.pem"), "an unrelated file\n");
        const std::string dirName = dir.path().string();
        const std::u16string base(dirName.begin(), dirName.end());
        for (const char16_t* name : {u"/\u043a\u043b\u044e\u0447.pem", u"/\u0451\u0436\u0438\u043a.pem"}) {
            const Bstr path = Bstr::FromUnits(base + name);
            EXPECT_KEYS_ERROR(m.write(keys.get(), path.get()), 30001);
        }
        EXPECT_EQ(ReadFile(dir.File("????.pem")), "an unrelated file\n");
        EXPECT_EQ(EntriesIn(dir.path().string()), 1u);
    }
}
