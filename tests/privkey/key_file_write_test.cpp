// Save and PublicKeySave write key files the same safe way: a failed write loses nothing, a file
// replaced stays the file it was, what another user planted is not followed or written, and
// devices and pipes are written in place.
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
#include <sys/xattr.h>
#include <grp.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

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

// Name to value of every extended attribute of a file.
std::map<std::string, std::string> Attributes(const std::string& path) {
    std::map<std::string, std::string> out;
    std::string names(4096, '\0');
    const ssize_t n = llistxattr(path.c_str(), names.data(), names.size());
    EXPECT_GE(n, 0) << path;
    for (size_t at = 0; n > 0 && at < static_cast<size_t>(n); at += std::strlen(names.c_str() + at) + 1) {
        const char* name = names.c_str() + at;
        std::string value(4096, '\0');
        const ssize_t size = lgetxattr(path.c_str(), name, value.data(), value.size());
        value.resize(size < 0 ? 0 : static_cast<size_t>(size));
        out[name] = value;
    }
    return out;
}

// The file system view of another user (and no group of root's), as a child process's.
void AsUser(uid_t user) {
    if (setgroups(0, nullptr) != 0) _exit(90);
    setfsgid(user);
    setfsuid(user);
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
            EXPECT_EQ(StatOf(victim).st_mode & 07777, 0640u) << "the file replaced lost its mode";
        }
    }
}

// What a file is besides its content stays: owner, group, mode, its other names, attributes.
TEST(KeyFileWrite, ReplacedFileKeepsItsOwnerModeLinksAndAttributes) {
    REQUIRE_ROOT();
    REQUIRE_TOOL("setfacl");
    struct Case {
        const char* name;
        std::function<void(const std::string& file, const std::string& dir)> prepare;
    };
    const Case cases[] = {
        {"another user's file, mode 0640",
         [](const std::string& f, const std::string&) {
             ASSERT_EQ(chown(f.c_str(), 1001, 1002), 0);
             ASSERT_EQ(chmod(f.c_str(), 0640), 0);
         }},
        {"a file with a second name",
         [](const std::string& f, const std::string& d) { ASSERT_EQ(link(f.c_str(), (d + "/other").c_str()), 0); }},
        {"a user attribute",
         [](const std::string& f, const std::string&) { ASSERT_EQ(setxattr(f.c_str(), "user.origin", "kept", 4, 0), 0); }},
        {"an access ACL", [](const std::string& f, const std::string&) { Sh("setfacl -m u:1001:r " + ShellQuote(f)); }},
        // The new file would inherit it; the old one has none, and neither may the result.
        {"a default ACL on the directory only",
         [](const std::string&, const std::string& d) { Sh("setfacl -d -m u:1001:rwx " + ShellQuote(d)); }},
    };
    ComPtr<IKeys> keys = RsaKeyPair();
    for (const Member& m : kMembers) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(m.name) + ": " + c.name);
            TempDir dir;
            const std::string file = dir.File("id_rsa");
            WriteFile(file, "the old key\n");
            ASSERT_EQ(chmod(file.c_str(), 0644), 0);
            c.prepare(file, dir.path().string());
            const struct stat before = StatOf(file);
            const auto attributes = Attributes(file);

            ASSERT_EQ(WriteTo(m, keys.get(), file), S_OK);
            const struct stat after = StatOf(file);
            EXPECT_EQ(ReadFile(file).rfind(m.begins, 0), 0u);
            EXPECT_EQ(after.st_uid, before.st_uid);
            EXPECT_EQ(after.st_gid, before.st_gid);
            EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
            EXPECT_EQ(after.st_nlink, before.st_nlink);
            EXPECT_EQ(Attributes(file), attributes);
            if (before.st_nlink > 1) {
                EXPECT_EQ(ReadFile(dir.File("other")), ReadFile(file)) << "the other name kept the old key";
            }
        }
    }
}

// Replacing a file is writing it: what the caller may not open for writing stays as it is.
TEST(KeyFileWrite, ReplacingNeedsThePermissionWritingNeeds) {
    REQUIRE_ROOT();
    constexpr uid_t kUser = 1001;
    struct Case {
        const char* name;
        uid_t owner;
        gid_t group;
        mode_t mode;
        bool writes;
    };
    const Case cases[] = {
        {"the user's own read-only file", kUser, kUser, 0444, false},
        {"root's file in the user's directory", 0, 0, 0644, false},
        // Writable, but a new file could not be given that group: written in place.
        {"the user's file of a group the user is not in", kUser, 0, 0660, true},
    };
    ComPtr<IKeys> keys = RsaKeyPair();
    for (const Member& m : kMembers) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(m.name) + ": " + c.name);
            TempDir dir;
            ASSERT_EQ(chown(dir.path().c_str(), kUser, kUser), 0);
            const std::string file = dir.File("id_rsa");
            WriteFile(file, "the old key\n");
            ASSERT_EQ(chown(file.c_str(), c.owner, c.group), 0);
            ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
            const struct stat before = StatOf(file);
            const int status = InChild([&] {
                AsUser(kUser);
                const HRESULT hr = WriteTo(m, keys.get(), file);
                return hr == (c.writes ? S_OK : KeysErrorStatus(30001)) ? 0 : 1;
            });
            EXPECT_EQ(status, 0) << (c.writes ? "not written" : "not refused with 30001");
            const struct stat after = StatOf(file);
            EXPECT_EQ(ReadFile(file).rfind(m.begins, 0) == 0, c.writes);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_gid, before.st_gid);
            EXPECT_EQ(after.st_mode & 07777, c.mode);
            EXPECT_EQ(EntriesIn(dir.path().string()), 1u);
        }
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
        EXPECT_EQ(StatOf(file).st_mode & 07777, 0644u);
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

        // A FIFO with a reader gets the key through it; without one the call fails at once.
        const std::string fifo = dir.File("fifo");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0620), 0);
        ASSERT_EQ(chmod(fifo.c_str(), 0620), 0);
        EXPECT_EQ(InBoundedChild([&] { return WriteTo(m, keys.get(), fifo); }), KeysErrorStatus(30001));
        const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        EXPECT_EQ(WriteTo(m, keys.get(), fifo), S_OK);
        std::string got(8192, '\0');
        const ssize_t piped = read(reader, got.data(), got.size());
        close(reader);
        ASSERT_GT(piped, 0);
        EXPECT_EQ(got.rfind(m.begins, 0), 0u) << "the reader did not get the key";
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

// In a sticky world-writable directory, another user's file, FIFO or device at the name is
// refused as the kernel's protected_regular and protected_fifos refuse it, whatever they are set
// to here; the caller's own and the directory owner's are written.
TEST(KeyFileWrite, OtherUsersEntriesInASharedDirectoryAreRefused) {
    REQUIRE_ROOT();
    constexpr uid_t kDirOwner = 1000, kOther = 1001;
    struct Kind {
        const char* name;
        void (*make)(const std::string& path);
    };
    const Kind kinds[] = {
        {"file", [](const std::string& p) { WriteFile(p, "theirs\n"); }},
        {"FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0666), 0); }},
        {"device", [](const std::string& p) { ASSERT_EQ(mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0); }},
    };
    ComPtr<IKeys> keys = RsaKeyPair();
    for (const Member& m : kMembers) {
        for (const Kind& k : kinds) {
            for (uid_t owner : {kOther, kDirOwner, uid_t{0}}) {
                SCOPED_TRACE(std::string(m.name) + ": a " + k.name + " of user " + std::to_string(owner));
                TempDir dir;
                const std::string shared = dir.File("shared"), target = shared + "/id_rsa";
                ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
                ASSERT_EQ(chown(shared.c_str(), kDirOwner, kDirOwner), 0);
                ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
                k.make(target);
                ASSERT_EQ(chown(target.c_str(), owner, owner), 0);
                ASSERT_EQ(chmod(target.c_str(), 0666), 0);
                // A reader is there, so only the rule can refuse the FIFO.
                const int reader = std::string(k.name) == "FIFO" ? open(target.c_str(), O_RDONLY | O_NONBLOCK) : -1;
                const HRESULT hr = WriteTo(m, keys.get(), target);
                char got[64] = {};
                const ssize_t n = reader >= 0 ? read(reader, got, sizeof got) : -1;
                if (reader >= 0) close(reader);
                if (owner == kOther) {
                    EXPECT_KEYS_ERROR(hr, 30001);
                    EXPECT_LE(n, 0) << "the FIFO got the key";
                    if (std::string(k.name) == "file") {
                        EXPECT_EQ(ReadFile(target), "theirs\n");
                    }
                } else {
                    EXPECT_EQ(hr, S_OK);
                }
                EXPECT_EQ(StatOf(target).st_uid, owner);
            }
        }
    }
}

// A Save killed at any moment leaves the old file or the new one, and no copy of the key beside
// them once the next Save of that name has run. (The only named copy a kill can leave is the
// instant between linking the finished file in and renaming it over the target.)
TEST(KeyFileWrite, KilledSaveLeavesNoCopyOfTheKey) {
    ComPtr<IKeys> keys = RsaKeyPair();
    TempDir dir;
    const std::string file = dir.File("id_rsa");
    ASSERT_EQ(keys->Save(RSAkey, Bstr(file).get(), Variant().get()), S_OK);
    const std::string saved = ReadFile(file);
    unsigned seed = static_cast<unsigned>(getpid());
    for (int i = 0; i < 40; ++i) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (;;) keys->Save(RSAkey, Bstr(file).get(), Variant().get());
        }
        usleep(2000 + rand_r(&seed) % 20000);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        ASSERT_EQ(ReadFile(file), saved) << "torn by kill " << i;
    }
    ASSERT_EQ(keys->Save(RSAkey, Bstr(file).get(), Variant().get()), S_OK);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        if (e.path().filename() != "id_rsa") left.push_back(e.path().filename().string());
    EXPECT_TRUE(left.empty()) << "copies of the key left: " << left.size() << ", first " << left.front();
}

// Writers of one name at once: none takes another's stage for a dead writer's, so every Save
// succeeds and nothing is left.
TEST(KeyFileWrite, ConcurrentSavesOfOneNameAllSucceed) {
    ComPtr<IKeys> keys = RsaKeyPair();
    TempDir dir;
    const std::string file = dir.File("id_rsa");
    ASSERT_EQ(keys->Save(RSAkey, Bstr(file).get(), Variant().get()), S_OK);
    std::vector<pid_t> children;
    for (int p = 0; p < 4; ++p) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0; i < 100; ++i)
                if (keys->Save(RSAkey, Bstr(file).get(), Variant().get()) != S_OK) _exit(1);
            _exit(0);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = -1;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a Save failed";
    }
    EXPECT_EQ(EntriesIn(dir.path().string()), 1u);
}
