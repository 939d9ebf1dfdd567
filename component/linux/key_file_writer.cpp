#include "component/key_file_writer.h"
#include "component/key_file_system.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/fsuid.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>

namespace {

constexpr int kMaxLinkHops = 40;         // the kernel's own limit on a path's symlinks
constexpr size_t kMaxTempStem = 200;     // room for the suffix within NAME_MAX
constexpr int kTempNameAttempts = 16;

std::string DirName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

uid_t FsUid() { return static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1))); }

// The kernel's protected-symlinks rule for a link in a directory.
bool MayFollow(const struct stat& link, const struct stat& dir) {
    const bool shared = (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH);
    return !shared || link.st_uid == FsUid() || link.st_uid == dir.st_uid;
}

bool OnProcFs(const std::string& dir) {
    struct statfs fs {};
    return statfs(dir.c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

bool ReadLink(const std::string& path, std::string& target) {
    char buffer[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return false;
    target.assign(buffer, static_cast<size_t>(n));
    return true;
}

std::string RandomSuffix() {
    unsigned char bytes[6] = {};
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        // Only uniqueness matters here; O_EXCL keeps a guessed name harmless.
        static std::atomic<unsigned long> counter{0};
        const unsigned long mix = static_cast<unsigned long>(getpid()) << 16 ^ counter++;
        for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(mix >> (8 * i));
    }
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

}  // namespace

bool CKeyFileWriter::Open(const char* name, mode_t mode, bool applyUmask) {
    if (m_file || !name || !*name) return false;
    std::string path = name;
    // A name ending in a slash names a directory; only an in-place open can tell how it fails.
    if (path.back() == '/') return OpenInPlace(path.c_str(), false);
    for (int hops = 0; hops <= kMaxLinkHops; ++hops) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) return false;
            return OpenTemporary(path, mode, applyUmask);
        }
        if (S_ISREG(st.st_mode)) {
            if (OpenTemporary(path, mode, applyUmask)) return true;
            // A file the caller may write in a directory it may not add to is written in place,
            // as it always could be.
            if (errno != EACCES && errno != EPERM) return false;
            return OpenExistingInPlace(path.c_str(), mode, applyUmask);
        }
        if (!S_ISLNK(st.st_mode)) return OpenInPlace(path.c_str(), false);

        const std::string dir = DirName(path);
        struct stat dirSt {};
        if (stat(dir.c_str(), &dirSt) != 0) return false;
        if (!MayFollow(st, dirSt)) {
            errno = EACCES;
            return false;
        }
        // The descriptor links of /proc lead to open files, not to directory entries.
        if (OnProcFs(dir)) return OpenInPlace(path.c_str(), true);
        std::string target;
        if (!ReadLink(path, target)) return false;
        path = target.front() == '/' ? target : dir + "/" + target;
    }
    errno = ELOOP;
    return false;
}

bool CKeyFileWriter::OpenInPlace(const char* path, bool followLink) {
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
    const int fd = open(path, flags, 0666);
    if (fd < 0) return false;
    m_file = fdopen(fd, "wb");
    if (!m_file) close(fd);
    return m_file != nullptr;
}

bool CKeyFileWriter::OpenExistingInPlace(const char* path, mode_t mode, bool applyUmask) {
    const int fd = open(path, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // A private key's file is narrowed to its mode before anything of the old content is lost.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (!applyUmask && fchmod(fd, mode) != 0) || ftruncate(fd, 0) != 0 ||
        !(m_file = fdopen(fd, "wb"))) {
        close(fd);
        return false;
    }
    return true;
}

bool CKeyFileWriter::OpenTemporary(const std::string& target, mode_t mode, bool applyUmask) {
    const std::string stem = DirName(target) + "/." + BaseName(target).substr(0, kMaxTempStem) + ".";
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        const std::string candidate = stem + RandomSuffix() + ".tmp";
        const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        m_temporary = candidate;
        m_target = target;
        // The umask may only narrow a mode that is not to be narrowed: set it exactly.
        if ((!applyUmask && fchmod(fd, mode) != 0) || !(m_file = fdopen(fd, "wb"))) {
            close(fd);
            Discard();
            return false;
        }
        return true;
    }
    return false;
}

namespace hvn::keyfile {

bool SyncToDisk(FILE* file) { return fsync(fileno(file)) == 0; }

// The mode of the new file is its own: rename keeps it.
bool MoveIntoPlace(const std::string& from, const std::string& to, bool) { return rename(from.c_str(), to.c_str()) == 0; }

void RemoveFile(const std::string& path) { unlink(path.c_str()); }

void SyncDirectoryOf(const std::string& path) {
    const int dirFd = open(DirName(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);  // the rename itself is durable once its directory is
        close(dirFd);
    }
}

}  // namespace hvn::keyfile
