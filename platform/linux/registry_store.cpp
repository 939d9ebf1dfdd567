/*
 * Holds the registry as a tree in memory and as a text file of K (key) and V (value) lines between
 * a header and a trailer. Update loads the file, lets a callback change the tree and saves it, all
 * under the process mutex and the file lock. Read needs the mutex only to learn the path, then
 * gets a shared tree through CachedTree. A save renames a new file with a new serial over the old
 * one, which is how the cache notices the change. Names are folded for lookup, while their
 * spelling is kept for output.
 */
#include "platform/linux/registry_store.h"
#include "platform/linux/registry_cache.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace hvn::reg {

namespace {

constexpr const char* kDefaultPath = "/var/lib/hvnkeys/registry";
constexpr const char* kHeader = "hvn-registry 1";
constexpr const char* kTrailer = "end";
constexpr const char* kTempInfix = ".tmp-";
constexpr const char* kSerialTag = "S\t";  // the second line of a written file: its serial

std::mutex g_mutex;  // serialises this process's threads; the file lock serialises processes
std::string g_pathOverride;
bool g_hasOverride = false;

// The caller holds g_mutex, which guards the override. The environment is looked up on each call,
// and an empty variable counts as unset.
std::string CurrentPath() {
    if (g_hasOverride) return g_pathOverride;
    const char* env = std::getenv("HVN_REGISTRY_FILE");
    if (env && *env) return env;
    return kDefaultPath;
}

// Percent-escapes the separators of the line format and '%' itself.
std::string Escape(const std::string& s) {
    // Escaping control bytes leaves LF and tab free to end lines and fields: "50%" becomes "50%25"
    // and a tab "%09". Bytes from 0x80 up pass unchanged.
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (c < 0x20 || c == '%' || c == 0x7F) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Takes only what Escape writes after a '%': two upper-case hex digits. "%4" fails for want of a
// digit and "%0a" for its lower case; out may then hold a partial result.
bool Unescape(const std::string& s, std::string& out) {
    out.clear();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        if (i + 2 >= s.size()) return false;
        auto digit = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        int hi = digit(s[i + 1]), lo = digit(s[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

// Values follow their key's K line at once and child keys come after, since Parse gives each V
// line to the latest K line. The root has an empty path and writes no K line, so its values come
// first.
void SerializeNode(const Node& node, const std::string& path, std::string& out) {
    if (!path.empty()) out += "K\t" + Escape(path) + "\n";
    for (const auto& [folded, value] : node.values)
        out += "V\t" + Escape(value.first) + "\t" + Escape(value.second) + "\n";
    for (const auto& [folded, child] : node.children) SerializeNode(*child, JoinPath(path, child->name), out);
}

// Locks a sibling ".lock" file and not the registry itself: each save renames a new inode over the
// registry, and a lock on the old inode would not stop a writer that opened the new one.
class FileLock {
public:
    FileLock(const std::string& path, int operation) {
        m_fd = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        int status = -1;
        if (m_fd >= 0) {
            while ((status = ::flock(m_fd, operation)) != 0 && errno == EINTR) {
            }
        }
        // Without the lock the sweep of stale temporary files could take a live writer's.
        if (status != 0 && m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~FileLock() {
        if (m_fd >= 0) ::close(m_fd);  // closing drops the lock
    }
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// identity, when given, receives the file's (size -1 when there is no file).
LONG LoadFile(const std::string& path, Node& root, FileIdentity* identity = nullptr) {
    if (identity) *identity = {};
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A missing file counts as an empty registry: success, with root left as passed in, so callers
    // pass a fresh Node.
    if (fd < 0) return errno == ENOENT ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
    // Taken from the same descriptor as the text, so identity and tree describe one file even if a
    // rename happens meanwhile.
    if (identity && !IdentityOf(fd, *identity)) *identity = {};
    std::string text;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return ERROR_BADDB;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return Parse(text, root) ? ERROR_SUCCESS : ERROR_BADDB;
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Must match what TemporaryName appends, six characters from its alphabet of 62; if the two drift
// apart, leftovers are no longer swept.
bool IsTemporarySuffix(const std::string& s) {
    if (s.size() != 6) return false;
    for (char c : s)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

// Whether a file beside the registry is one of the names its writer links its file in under
// just before the rename: "<name>.tmp-XXXXXX". Nothing else is taken, whatever it holds: the
// administrator's copies ("registry.bak001", "registry.2026v1") are theirs.
bool IsTemporaryOf(const std::filesystem::path& file, const std::string& base) {
    const std::string name = file.filename().string();
    // With base "registry", "registry.tmp-aB3xY9" matches, while "registry.lock" and
    // "registry.tmp-1" do not.
    const std::string prefix = base + kTempInfix;
    return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
           IsTemporarySuffix(name.substr(prefix.size()));
}

// A serial that differs for every write, whoever makes it.
std::string NewSerial() {
    unsigned char bytes[8] = {};
    static std::atomic<unsigned long> counter{0};
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        struct timespec now {};
        clock_gettime(CLOCK_REALTIME, &now);
        const unsigned long mix = static_cast<unsigned long>(now.tv_nsec) ^ static_cast<unsigned long>(getpid()) << 32 ^
                                  counter++ << 48 ^ static_cast<unsigned long>(now.tv_sec);
        for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(mix >> (8 * i));
    }
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) out += {hex[b >> 4], hex[b & 15]};
    return out;
}

std::string TemporaryName(const std::string& path) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6] = {};
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        const unsigned long mix = static_cast<unsigned long>(getpid()) ^ static_cast<unsigned long>(time(nullptr)) << 20;
        for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(mix >> (5 * i));
    }
    std::string out = path + kTempInfix;
    for (unsigned char b : bytes) out += alphabet[b % 62];
    return out;
}

// Every writer holds the exclusive lock for as long as its temporary file exists, so under
// that lock any temporary file left is a dead writer's.
void RemoveStaleTemporaries(const std::string& path) {
    namespace fs = std::filesystem;
    const fs::path target(path);
    const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    const std::string base = target.filename().string();
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        // A separate error code, so an entry that cannot be examined is skipped without ending the
        // loop. symlink_status does not follow links, so a symlink with a matching name is left
        // alone.
        std::error_code typeError;
        if (fs::symlink_status(it->path(), typeError).type() != fs::file_type::regular) continue;
        if (IsTemporaryOf(it->path(), base)) ::unlink(it->path().c_str());
    }
}

// The new text in an unnamed file beside the target (a named one only where the file system has
// none), fsync, linked in under a temporary name, renamed over the target, fsync the directory:
// readers see the old file or the new one, never a mixture, and a writer killed before the link
// leaves nothing.
LONG SaveFile(const std::string& path, const Node& root) {
    std::string text = Serialize(root);
    // Puts the serial line right after the header's LF: the header has 14 characters, so the
    // insertion point is 15. IdentityOf looks for it there, in the second line.
    text.insert(std::strlen(kHeader) + 1, std::string(kSerialTag) + NewSerial() + "\n");
    const std::string dirName = std::filesystem::path(path).parent_path().string();
    const std::string dir = dirName.empty() ? "." : dirName;
    std::string named;
    int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
            named = TemporaryName(path);
            fd = ::open(named.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd < 0 && errno != EEXIST) break;
        }
    }
    if (fd < 0) return ERROR_CANTWRITE;
    // fchmod sets the mode whatever the umask took away at creation. fsync must come before the
    // rename, or a crash could leave the registry's name on a file whose data never reached the
    // disk.
    bool ok = ::fchmod(fd, 0644) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
    if (ok && named.empty()) {
        // linkat cannot replace an existing name, so the file first gets a temporary one and
        // rename does the replacing. AT_SYMLINK_FOLLOW links the open file behind the /proc entry,
        // not the entry itself.
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        for (int attempt = 0; attempt < 16; ++attempt) {
            named = TemporaryName(path);
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, named.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
            named.clear();
            if (errno != EEXIST) break;
        }
        ok = !named.empty();
    }
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(named.c_str(), path.c_str()) != 0) {
        if (!named.empty()) ::unlink(named.c_str());
        return ERROR_CANTWRITE;
    }
    // The new file is already in place, so a directory that cannot be opened here does not turn
    // the result into a failure.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return ERROR_SUCCESS;
}

}  // namespace

// Folds ASCII letters only, independent of the locale; accented letters that differ in case name
// different keys.
std::string Fold(const std::string& name) {
    std::string out = name;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::vector<std::string> SplitPath(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '\\') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

std::string JoinPath(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + "\\" + b;
}

// An empty path gives the root itself; a missing part ends the walk with null.
const Node* Find(const Node& root, const std::string& path) {
    const Node* node = &root;
    for (const std::string& part : SplitPath(path)) {
        auto it = node->children.find(Fold(part));
        if (it == node->children.end()) return nullptr;
        node = it->second.get();
    }
    return node;
}

Node* Find(Node& root, const std::string& path) {
    return const_cast<Node*>(Find(static_cast<const Node&>(root), path));
}

Node* Create(Node& root, const std::string& path) {
    Node* node = &root;
    for (const std::string& part : SplitPath(path)) {
        // operator[] inserts a null slot for a missing part, which is filled at once. An existing
        // key keeps the spelling it was created with: after "Foo", creating "FOO\Bar" adds Bar
        // under Foo.
        auto& slot = node->children[Fold(part)];
        if (!slot) {
            slot = std::make_unique<Node>();
            slot->name = part;
        }
        node = slot.get();
    }
    return node;
}

// An empty path returns false, so the root cannot be removed. Pointers that Find gave into the
// erased subtree dangle afterwards.
bool Remove(Node& root, const std::string& path) {
    std::vector<std::string> parts = SplitPath(path);
    if (parts.empty()) return false;
    std::string last = parts.back();
    parts.pop_back();
    Node* parent = &root;
    for (const std::string& part : parts) {
        auto it = parent->children.find(Fold(part));
        if (it == parent->children.end()) return false;
        parent = it->second.get();
    }
    return parent->children.erase(Fold(last)) > 0;
}

// Unlike Create, setting an existing entry replaces its spelling as well as its data.
void SetValue(Node& node, const std::string& name, const std::string& data) { node.values[Fold(name)] = {name, data}; }

// The result points into the node, so it lasts no longer than the value there. Null means no such
// value, which is not the same as an empty one.
const std::string* GetValue(const Node& node, const std::string& name) {
    auto it = node.values.find(Fold(name));
    return it == node.values.end() ? nullptr : &it->second.second;
}

std::string Serialize(const Node& root) {
    std::string out = std::string(kHeader) + "\n";
    SerializeNode(root, "", out);
    out += std::string(kTrailer) + "\n";
    return out;
}

// On failure root may hold the part read so far, so callers must not use it.
bool Parse(const std::string& text, Node& root) {
    root = Node{};
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) return false;  // every line, the last included, ends in LF
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // The trailer must be the last line, so a file cut off exactly at a line end is rejected too.
    if (lines.size() < 2 || lines.front() != kHeader || lines.back() != kTrailer) return false;
    Node* current = &root;
    // The serial line, where there is one, is the file's and not the tree's.
    const size_t first = lines.size() > 2 && lines[1].rfind(kSerialTag, 0) == 0 ? 2 : 1;
    for (size_t i = first; i + 1 < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.size() < 2 || line[1] != '\t') return false;
        std::string rest = line.substr(2);
        if (line[0] == 'K') {
            std::string path;
            if (!Unescape(rest, path) || SplitPath(path).empty()) return false;
            current = Create(root, path);
        } else if (line[0] == 'V') {
            // Escape leaves no raw tab in a name, so the first tab ends it. For the default value
            // that tab is at position 0 and the name comes out empty.
            size_t tab = rest.find('\t');
            if (tab == std::string::npos) return false;
            std::string name, data;
            if (!Unescape(rest.substr(0, tab), name) || !Unescape(rest.substr(tab + 1), data)) return false;
            SetValue(*current, name, data);
        } else {
            return false;
        }
    }
    return true;
}

// change runs with g_mutex held, so it must not call Update or Read: the mutex is not recursive.
// Loading and saving under one file lock keeps another process's update from being lost in
// between.
LONG Update(const std::function<LONG(Node& root)>& change) {
    std::lock_guard<std::mutex> guard(g_mutex);
    std::string path = CurrentPath();
    std::error_code ec;
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    FileLock lock(path, LOCK_EX);
    if (!lock.held()) return ERROR_ACCESS_DENIED;
    RemoveStaleTemporaries(path);
    Node root;
    // Loaded from the file and not through the cache: kept trees are shared and const, and change
    // needs one of its own.
    LONG status = LoadFile(path, root);
    if (status != ERROR_SUCCESS) return status;
    status = change(root);
    if (status != ERROR_SUCCESS) return status;
    return SaveFile(path, root);
}

LONG Read(const std::function<LONG(const Node& root)>& look) {
    std::string path;
    {
        std::lock_guard<std::mutex> guard(g_mutex);
        path = CurrentPath();
    }
    // The file is only ever replaced whole, so a reader needs no lock, and an unchanged file
    // needs no new parse.
    std::shared_ptr<const Node> root;
    LONG status = CachedTree(path, LoadFile, root);
    if (status != ERROR_SUCCESS) return status;
    // look runs with no mutex held; root keeps the tree alive even if a writer replaces the file
    // meanwhile. Pointers into the tree must not be kept after look returns.
    return look(*root);
}

}  // namespace hvn::reg

extern "C" void PlatformSetRegistryPath(const char* path) {
    std::lock_guard<std::mutex> guard(hvn::reg::g_mutex);
    hvn::reg::g_hasOverride = path != nullptr;
    hvn::reg::g_pathOverride = path ? path : "";
}

extern "C" const char* PlatformRegistryPath() {
    // One string per thread, so the returned pointer is not disturbed by other threads; the same
    // thread's next call overwrites it.
    static thread_local std::string path;
    std::lock_guard<std::mutex> guard(hvn::reg::g_mutex);
    path = hvn::reg::CurrentPath();
    return path.c_str();
}
