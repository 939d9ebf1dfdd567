// The registry file: the Win32-shaped calls, and that the file survives concurrent writers and
// a writer killed mid-way.
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "platform/linux/registry_store.h"
#include "tests/registration/registration_support.h"

#include <sys/stat.h>

namespace {

using regtest::RegistryTest;

// Any failure reads as "<missing>", including data that does not fit in 256 bytes. The result is
// built up to the first NUL, so it relies on the terminator that SetString stores.
std::string Query(HKEY key, const char* name) {
    char data[256];
    DWORD size = sizeof data;
    if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size) != ERROR_SUCCESS)
        return "<missing>";
    return data;
}

LONG SetString(HKEY key, const char* name, const std::string& data) {
    // The size counts the terminator, as REG_SZ data does, so a text of six characters is stored
    // as seven bytes.
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                          static_cast<DWORD>(data.size() + 1));
}

// Sets the default value of a key under the classes root, creating the key and its missing parents
// first. The first failing status is returned, and the key is closed even when setting the value
// fails.
LONG WriteKey(const std::string& path, const std::string& data) {
    HKEY key = nullptr;
    LONG status = RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return status;
    status = SetString(key, "", data);
    RegCloseKey(key);
    return status;
}

TEST_F(RegistryTest, KeysAndValuesFollowTheWin32Calls) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "A\\B\\C", 0, nullptr, 0, KEY_WRITE, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, 1u);  // created
    ASSERT_EQ(SetString(key, "Name", "first"), ERROR_SUCCESS);
    ASSERT_EQ(SetString(key, "name", "second"), ERROR_SUCCESS);  // same value: names ignore case
    RegCloseKey(key);

    // The key was created in upper case and is opened in lower case, so key paths ignore case as
    // value names do.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "a\\b\\c", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(Query(key, "NAME"), "second");
    // Only a named value was written; the default value stays absent rather than reading as an
    // empty string.
    EXPECT_EQ(Query(key, ""), "<missing>");
    char small[3];
    DWORD size = sizeof small;
    EXPECT_EQ(RegQueryValueExA(key, "Name", nullptr, nullptr, reinterpret_cast<BYTE*>(small), &size), ERROR_MORE_DATA);
    // A buffer that is too small still learns the size it needs: "second" is six characters and a
    // terminator.
    EXPECT_EQ(size, 7u);
    RegCloseKey(key);

    EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "A\\missing", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "A\\B"), ERROR_ACCESS_DENIED);  // still has a subkey
    EXPECT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, "A\\B"), ERROR_SUCCESS);
    // Deleting the tree takes B and C but leaves the parent A, which was only created on the way
    // to them.
    EXPECT_EQ(regtest::DumpRegistry(), (regtest::RegistryDump{{"A", {}}}));
}

TEST_F(RegistryTest, AwkwardTextSurvivesTheFile) {
    // Tabs, line breaks, percent signs and backslashes could clash with the syntax of a text file.
    // "%41 stays" must not come back as "A stays", which would happen if a percent escape were
    // decoded that had never been encoded. The last text checks that an empty value differs from a
    // missing one.
    const std::string texts[] = {"tab\there", "line\nbreak\r\n", "100%", "%41 stays", "back\\slash", "caf\xC3\xA9", ""};
    for (size_t i = 0; i < std::size(texts); ++i)
        ASSERT_EQ(WriteKey("K\\" + std::to_string(i), texts[i]), ERROR_SUCCESS) << i;
    for (size_t i = 0; i < std::size(texts); ++i) {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, ("K\\" + std::to_string(i)).c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
        EXPECT_EQ(Query(key, ""), texts[i]) << i;
        RegCloseKey(key);
    }
}

// A file cut short anywhere is refused rather than read as a smaller registry.
TEST(RegistryFile, EveryTruncationIsRefused) {
    // The tree is built in memory with the store's own functions, so no registry file is involved.
    hvn::reg::Node root;
    hvn::reg::SetValue(*hvn::reg::Create(root, "CLSID\\{X}\\InprocServer32"), "ThreadingModel", "Apartment");
    hvn::reg::SetValue(*hvn::reg::Create(root, "Halvenor.Keys"), "", "Keys Class");
    const std::string text = hvn::reg::Serialize(root);
    hvn::reg::Node parsed;
    // The whole text has to parse and serialise back to the same bytes first; otherwise the
    // refusals below would prove nothing about the cut.
    ASSERT_TRUE(hvn::reg::Parse(text, parsed));
    EXPECT_EQ(hvn::reg::Serialize(parsed), text);
    // The lengths run from 0 to one less than the full size, so both the empty text and a text
    // lacking just its last byte have to be refused.
    for (size_t n = 0; n < text.size(); ++n) EXPECT_FALSE(hvn::reg::Parse(text.substr(0, n), parsed)) << n;
}

// Reads keep the parsed tree between calls; every way the file can change under them shows.
TEST_F(RegistryTest, ReadsFollowEveryReplacementOfTheFile) {
    auto lookup = [] {
        CLSID id{};
        return CLSIDFromProgID(u"Test.Prog", &id) == S_OK ? hvn::reg::GuidText(id) : "<none>";
    };
    // Produces a complete registry file with one ProgID. The GUIDs used below have equal length,
    // so the size of the file cannot give a replacement away.
    auto text = [](const char* guid) {
        hvn::reg::Node root;
        hvn::reg::SetValue(*hvn::reg::Create(root, "Test.Prog\\CLSID"), "", guid);
        return hvn::reg::Serialize(root);
    };
    // Replaced by rename with text of the same size, as another process's registration does.
    auto replace = [&](const std::string& path, const char* guid) {
        // The temporary stream is destroyed at the end of this statement, so the text is flushed
        // and the file closed before the rename puts it in place.
        std::ofstream(path + ".new", std::ios::binary) << text(guid);
        ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
    };
    const char* a = "{00000000-0000-0000-0000-00000000000A}";
    const char* b = "{00000000-0000-0000-0000-00000000000B}";
    EXPECT_EQ(lookup(), "<none>");
    ASSERT_EQ(WriteKey("Test.Prog\\CLSID", a), ERROR_SUCCESS);
    EXPECT_EQ(lookup(), a);
    // The same lookup again with nothing changed, which a tree kept from the previous call can
    // answer.
    EXPECT_EQ(lookup(), a);
    replace(RegistryFile(), b);
    EXPECT_EQ(lookup(), b);
    replace(RegistryFile(), a);
    EXPECT_EQ(lookup(), a);
    // A file that has been removed must read as an empty registry, not as the tree remembered from
    // it.
    ASSERT_EQ(std::remove(RegistryFile().c_str()), 0);
    EXPECT_EQ(lookup(), "<none>");
    const std::string other = m_dir.File("other");
    replace(other, b);
    // Changing the path has to switch the answer too, although neither file changes at that
    // moment.
    PlatformSetRegistryPath(other.c_str());
    EXPECT_EQ(lookup(), b);
    PlatformSetRegistryPath(RegistryFile().c_str());
    // The first file is still gone, so the entry read from the other file must not linger under
    // this path.
    EXPECT_EQ(lookup(), "<none>");
}

// On a file system with whole-second times that reuses inode numbers at once (ext4 with small
// inodes), a replaced file can look like the one read before in everything stat shows.
TEST_F(RegistryTest, ReadsFollowReplacementsWhereTimesAreCoarse) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a file system image";
    REQUIRE_TOOL("mkfs.ext4");
    const std::string image = m_dir.File("coarse.img"), mount = m_dir.File("coarse");
    // Inodes of 128 bytes have no room for the fraction of a second in their times, which gives
    // the whole-second times this test depends on.
    ASSERT_EQ(hvntest::Run("truncate -s 8M " + image + " && mkfs.ext4 -q -I 128 " + image + " 2>/dev/null").status, 0);
    ASSERT_EQ(mkdir(mount.c_str(), 0755), 0);
    if (hvntest::Run("mount -o loop " + image + " " + mount).status != 0)
        GTEST_SKIP() << "no loop mounts here: the coarse-time file system cannot be made";
    // The destructor also runs when an assertion or a skip leaves the test early. It moves the
    // registry path off the mount before the mount goes away.
    struct Unmount {
        std::string where, back;
        ~Unmount() {
            PlatformSetRegistryPath(back.c_str());
            hvntest::Run("umount -l " + where);  // detached even if something still holds it
        }
    } unmount{mount, RegistryFile()};
    const std::string file = mount + "/registry";
    PlatformSetRegistryPath(file.c_str());
    // Stale reads are counted instead of stopping the test, so a failure shows how many of the 200
    // rounds were wrong.
    int stale = 0;
    for (int i = 0; i < 200; ++i) {
        char guid[64];
        // Odd rounds use i and even ones 1000 - i: 1000, 1, 998, 3 and so on. No number repeats
        // and the width is fixed at twelve digits, so a stale read cannot match by chance and the
        // file size gives no hint of a change.
        std::snprintf(guid, sizeof guid, "{00000000-0000-0000-0000-%012d}", i % 2 ? i : 1000 - i);
        ASSERT_EQ(WriteKey("Test.Prog\\CLSID", guid), ERROR_SUCCESS);
        CLSID id{};
        // A lookup that fails outright counts as stale as well.
        if (CLSIDFromProgID(u"Test.Prog", &id) != S_OK || hvn::reg::GuidText(id) != guid) ++stale;
    }
    EXPECT_EQ(stale, 0) << "reads that returned a replaced value";
}

TEST_F(RegistryTest, ConcurrentWritersFromProcessesAndThreadsLoseNothing) {
    constexpr int kProcesses = 4, kThreads = 3, kWrites = 15;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        // Separate processes test the locking between processes, and the threads inside each one
        // test it within a process.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::vector<std::thread> threads;
            bool ok = true;
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([&ok, p, t] {
                    for (int w = 0; w < kWrites; ++w) {
                        // Each write has a key of its own, such as P1\T2\W3, and stores that path
                        // as its data. A lost update then shows as a missing key and a mixed-up
                        // one as wrong data.
                        std::string name = "P" + std::to_string(p) + "\\T" + std::to_string(t) + "\\W" + std::to_string(w);
                        if (WriteKey(name, name) != ERROR_SUCCESS) ok = false;
                    }
                });
            for (auto& thread : threads) thread.join();
            // Ends the child without running destructors or exit handlers, which would otherwise
            // act on state it shares with the parent's test run. The exit status carries the
            // result back.
            _exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    regtest::RegistryDump dump = regtest::DumpRegistry();
    int written = 0;
    for (const auto& [path, values] : dump)
        if (values.count("")) {
            // The parents, such as P1 and P1\T2, exist without a default value, so they are passed
            // over and only real writes are counted.
            EXPECT_EQ(values.at(""), path);
            ++written;
        }
    // 4 processes with 3 threads of 15 writes each make 180 keys.
    EXPECT_EQ(written, kProcesses * kThreads * kWrites);
}

TEST_F(RegistryTest, WriterKilledMidWayLeavesAReadableFile) {
    ASSERT_EQ(WriteKey("Before", "kept"), ERROR_SUCCESS);
    const std::string big(200000, 'x');  // long writes, so the kill lands inside one
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The loop has no end; the child stops only when it is killed. Reusing eight keys keeps
        // the file from growing without limit.
        for (int i = 0;; ++i) WriteKey("Busy\\" + std::to_string(i % 8), big);
    }
    usleep(300000);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);

    regtest::RegistryDump dump = regtest::DumpRegistry();
    ASSERT_TRUE(dump.count("Before"));
    EXPECT_EQ(dump["Before"][""], "kept");
    // At least one large write must have been completed, or the kill would have tested nothing.
    EXPECT_GT(dump.size(), 1u) << "the child wrote nothing before it was killed";
    // The dead writer's lock went with it, and the next writer removes its temporary file.
    EXPECT_EQ(WriteKey("After", "written"), ERROR_SUCCESS);
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.path()))
        EXPECT_TRUE(entry.path().filename() == "registry" || entry.path().filename() == "registry.lock")
            << entry.path();
}

TEST_F(RegistryTest, WriterRemovesStaleTemporaryFilesOnly) {
    ASSERT_EQ(WriteKey("Before", "kept"), ERROR_SUCCESS);
    // A complete, valid registry text. Most of the files that must stay get this content, and the
    // first stale one gets just its beginning.
    const std::string whole = hvntest::ReadFile(RegistryFile());
    // One file placed beside the registry, and whether the next writer is expected to delete it.
    struct Case {
        const char* name;
        std::string content;
        bool stale;
    };
    const Case cases[] = {
        {"registry.tmp-Ab12Cd", whole.substr(0, 20), true},
        {"registry.tmp-zzzzzz", "", true},
        // Copies the administrator keeps, whatever their names look like, are never taken.
        {"registry.backup", whole, false},
        {"registry.bak001", whole, false},
        {"registry.Backup", whole, false},
        {"registry.2026v1", whole, false},
        {"registry.Q7xk2P", whole, false},
        {"registry.Q7xk2Z", "notes\n", false},
        {"registry.tmp-toolong", "", false},
        {"other.tmp-Ab12Cd", "", false},
    };
    for (const Case& c : cases) hvntest::WriteFile(m_dir.File(c.name), c.content);
    // The name fits the pattern of a temporary file, the prefix registry.tmp- and six characters,
    // but it is a symbolic link to the live registry and must be left in place.
    std::filesystem::create_symlink(RegistryFile(), m_dir.File("registry.tmp-Link01"));

    // The clean-up is part of an ordinary write. Names with seven characters after the prefix, or
    // with another file's prefix, do not count as its own.
    ASSERT_EQ(WriteKey("After", "written"), ERROR_SUCCESS);
    for (const Case& c : cases) EXPECT_EQ(std::filesystem::exists(m_dir.File(c.name)), !c.stale) << c.name;
    // Asks about the link itself; a plain existence check would follow it to the registry file.
    EXPECT_TRUE(std::filesystem::is_symlink(m_dir.File("registry.tmp-Link01")));
    regtest::RegistryDump dump = regtest::DumpRegistry();
    EXPECT_EQ(dump["Before"][""], "kept");
    EXPECT_EQ(dump["After"][""], "written");
}

// A writer in another process holds the lock while its temporary file exists; the next writer
// waits for it instead of taking that file for a dead writer's.
TEST_F(RegistryTest, LiveWritersTemporaryFileIsLeftToIt) {
    ASSERT_EQ(WriteKey("Before", "kept"), ERROR_SUCCESS);
    // The child will replace the whole file with this tree, which holds Before and Other but not
    // After. A write of After made ahead of that rename would be lost.
    hvn::reg::Node root;
    ASSERT_TRUE(hvn::reg::Parse(hvntest::ReadFile(RegistryFile()), root));
    hvn::reg::SetValue(*hvn::reg::Create(root, "Other"), "", "theirs");
    const std::string temp = m_dir.File("registry.tmp-Live01");
    // Two one-way signals: the child reports on ready that it holds the lock and has written its
    // file, then waits on go for permission to finish.
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Takes the same lock file that the store uses beside the registry. The lock is never
        // released explicitly; it goes when the process exits, after the rename.
        int lock = ::open((RegistryFile() + ".lock").c_str(), O_RDWR | O_CREAT, 0644);
        if (lock < 0 || flock(lock, LOCK_EX) != 0) _exit(2);
        hvntest::WriteFile(temp, hvn::reg::Serialize(root));
        char c = 0;
        // The child stops here with the lock held and the temporary file in place. Its exit codes
        // tell the failures apart: 2 for the lock, 3 for the pipes, 4 for the rename.
        if (write(ready[1], "r", 1) != 1 || read(go[0], &c, 1) != 1) _exit(3);
        _exit(::rename(temp.c_str(), RegistryFile().c_str()) == 0 ? 0 : 4);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    // Started only after the child's signal, so the lock is already taken when this writer asks
    // for it.
    std::thread waiting([&] { EXPECT_EQ(WriteKey("After", "written"), ERROR_SUCCESS); });
    usleep(50000);  // time for the waiting writer to reach the lock
    // The waiting writer has had time to reach the lock, and the file must still be there:
    // clean-up has to come after the lock is taken, not before.
    EXPECT_TRUE(std::filesystem::exists(temp));
    ASSERT_EQ(write(go[1], "g", 1), 1);
    int status = 0;
    waitpid(pid, &status, 0);
    waiting.join();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the live writer lost its temporary file";
    regtest::RegistryDump dump = regtest::DumpRegistry();
    // Both entries survive only if the waiting writer reads the file after it gets the lock.
    // Writing from a tree read earlier would drop Other.
    EXPECT_EQ(dump["Other"][""], "theirs");
    EXPECT_EQ(dump["After"][""], "written");
    for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
}

}  // namespace
