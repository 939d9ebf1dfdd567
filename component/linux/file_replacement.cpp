#include "component/linux/file_replacement.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace hvn::files {
namespace {

constexpr int kMaxLinkHops = 40;      // the kernel's own limit on a path's symlinks
constexpr size_t kMaxHiddenStem = 200;  // room for the suffix within NAME_MAX
constexpr int kNameAttempts = 32;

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

bool SharedDirectory(const struct stat& dir) { return (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH); }

// The kernel's protected-symlinks, protected_regular and protected_fifos rules, one test: in a
// sticky world-writable directory only the caller's own entries and the directory owner's are
// followed or opened.
bool MayUse(const struct stat& entry, const std::string& path) {
    if (entry.st_uid == FsUid()) return true;
    struct stat dir {};
    if (stat(DirName(path).c_str(), &dir) != 0) return false;
    if (!SharedDirectory(dir) || entry.st_uid == dir.st_uid) return true;
    errno = EACCES;
    return false;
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

// The names a stage may have beside its target: a few fixed ones, so that the next writer can
// find a dead writer's (see SweepDeadStages), then random ones should all of those be taken.
constexpr int kFixedStageNames = 16;

std::string StageName(const std::string& base, int slot) {
    std::string out(1, '.');
    out.append(base, 0, kMaxHiddenStem).append(".hvnkeys-");
    if (slot < kFixedStageNames) return out + std::to_string(slot) + ".tmp";
    unsigned char bytes[6] = {};
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        // Only uniqueness matters here; exclusive creation keeps a guessed name harmless.
        static std::atomic<unsigned long> counter{0};
        const unsigned long mix = static_cast<unsigned long>(getpid()) << 16 ^ counter++;
        for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(mix >> (8 * i));
    }
    static const char kHex[] = "0123456789abcdef";
    for (unsigned char b : bytes) out += {kHex[b >> 4], kHex[b & 15]};
    return out + ".tmp";
}

// A writer holds a lock on its stage from its making until it is placed, and the lock dies with
// the writer: a stage under a fixed name whose lock can be taken is a dead writer's copy of the
// content (killed between linking it in and renaming it), and is removed. Writers take the first
// free fixed name, so the next writer of the name meets the copy a lone writer left; looking
// only when a name is taken keeps an ordinary write free of the cost.
bool RemovedIfDead(int dir, const std::string& name) {
    const int fd = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat held {}, named {};
    const bool dead = fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_nlink == 1 &&
                      flock(fd, LOCK_EX | LOCK_NB) == 0 && fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                      named.st_ino == held.st_ino && named.st_dev == held.st_dev && unlinkat(dir, name.c_str(), 0) == 0;
    close(fd);
    return dead;
}

// The names of a file's extended attributes; false when they cannot be listed. A file system
// without them has none.
bool AttributeNames(int fd, std::vector<std::string>& out) {
    out.clear();
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = flistxattr(fd, nullptr, 0);
        if (size < 0) return errno == ENOTSUP;
        std::vector<char> list(static_cast<size_t>(size));
        const ssize_t got = flistxattr(fd, list.data(), list.size());
        if (got < 0 && errno == ERANGE) continue;  // grew meanwhile
        if (got < 0) return false;
        for (size_t at = 0; at < static_cast<size_t>(got);) {
            out.emplace_back(list.data() + at);
            at += out.back().size() + 1;
        }
        return true;
    }
    return false;
}

bool AttributeValue(int fd, const std::string& name, std::vector<char>& out) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = fgetxattr(fd, name.c_str(), nullptr, 0);
        if (size < 0) return false;
        out.resize(static_cast<size_t>(size));
        const ssize_t got = fgetxattr(fd, name.c_str(), out.data(), out.size());
        if (got < 0 && errno == ERANGE) continue;
        if (got < 0) return false;
        out.resize(static_cast<size_t>(got));
        return true;
    }
    return false;
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
    for (const std::string& n : names)
        if (n == name) return true;
    return false;
}

// Gives to the attributes of from exactly: inherited ones (a default ACL) go, others come.
// copied tells whether anything changed.
bool CopyAttributes(int from, int to, bool& copied) {
    copied = false;
    std::vector<std::string> wanted, present;
    if (!AttributeNames(from, wanted) || !AttributeNames(to, present)) return false;
    for (const std::string& name : present) {
        if (Contains(wanted, name)) continue;
        if (fremovexattr(to, name.c_str()) != 0) return false;
        copied = true;
    }
    std::vector<char> value, current;
    for (const std::string& name : wanted) {
        if (!AttributeValue(from, name, value)) return false;
        if (Contains(present, name) && AttributeValue(to, name, current) && current == value) continue;
        if (fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) return false;
        copied = true;
    }
    return true;
}

std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Links an unnamed file in under name: directly where the caller may (CAP_DAC_READ_SEARCH), else
// through its /proc link, which any caller may use for a file it opened with O_TMPFILE.
bool LinkUnnamed(int fd, int dir, const std::string& name) {
    static std::atomic<bool> direct{true};
    if (direct && linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno != EPERM && errno != ENOENT) return false;
    direct = false;
    return linkat(AT_FDCWD, ProcPath(fd).c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool PwriteAll(int fd, const char* data, size_t size, off_t at) {
    while (size > 0) {
        const ssize_t n = pwrite(fd, data, size, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
        at += n;
    }
    return true;
}

}  // namespace

bool Resolve(const char* name, Existing& out, std::string& finalPath) {
    if (!name || !*name) {
        errno = ENOENT;
        return false;
    }
    std::string path = name;
    struct stat st {};
    // A name ending in a slash can only be a directory.
    if (path.back() == '/') {
        if (stat(path.c_str(), &st) != 0) return false;
        if (!S_ISDIR(st.st_mode)) {
            errno = ENOTDIR;
            return false;
        }
        out = Existing::Directory;
        finalPath = path;
        return true;
    }
    for (int hops = 0; hops <= kMaxLinkHops; ++hops) {
        if (lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) return false;
            out = Existing::Nothing;
            finalPath = path;
            return true;
        }
        finalPath = path;
        if (S_ISDIR(st.st_mode)) {
            out = Existing::Directory;
            return true;
        }
        if (!MayUse(st, path)) return false;
        if (S_ISREG(st.st_mode)) {
            out = Existing::RegularFile;
            return true;
        }
        if (!S_ISLNK(st.st_mode)) {
            out = Existing::Special;
            return true;
        }
        const std::string dir = DirName(path);
        // The descriptor links of /proc lead to open files, not to directory entries.
        if (OnProcFs(dir)) {
            out = Existing::Special;
            return true;
        }
        std::string target;
        if (!ReadLink(path, target)) return false;
        path = target.front() == '/' ? target : dir + "/" + target;
    }
    errno = ELOOP;
    return false;
}

Replacement::~Replacement() { Close(); }

void Replacement::Close() {
    if (!m_named.empty() && m_dir >= 0) unlinkat(m_dir, m_named.c_str(), 0);
    m_named.clear();
    for (int* fd : {&m_stage, &m_old, &m_dir}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
    m_way = Way::None;
}

bool Replacement::Open(const char* name, mode_t mode, bool applyUmask, bool replace) {
    if (m_way != Way::None) {
        errno = EBUSY;
        return false;
    }
    std::string path;
    if (!Resolve(name, m_existing, path)) return false;
    m_replace = replace;
    switch (m_existing) {
    case Existing::Directory:
        errno = EISDIR;
        return false;
    case Existing::Special: {
        // Only a descriptor link is followed here; anything else must still be what was seen.
        const bool link = OnProcFs(DirName(path));
        const int flags = O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (link ? 0 : O_NOFOLLOW);
        m_stage = open(path.c_str(), flags);
        if (m_stage < 0) return false;
        // Non-blocking only to open: a reader that is there may take its time.
        const int status = fcntl(m_stage, F_GETFL);
        if (status < 0 || fcntl(m_stage, F_SETFL, status & ~O_NONBLOCK) != 0) {
            Close();
            return false;
        }
        m_way = Way::Direct;
        return true;
    }
    case Existing::RegularFile:
        if (!replace) {
            errno = EEXIST;
            return false;
        }
        // Opening it for writing is the permission check, and pins the file looked at.
        m_old = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (m_old < 0) return false;
        break;
    case Existing::Nothing:
        break;
    }
    m_base = BaseName(path);
    m_dir = open(DirName(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_dir < 0) m_dir = open(DirName(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_dir < 0) {
        const int error = errno;
        Close();
        errno = error;
        return false;
    }
    m_way = Way::Rename;
    if (m_existing == Existing::Nothing) {
        if (StageBeside(mode, applyUmask)) return true;
        const int error = errno;
        Close();
        errno = error;
        return false;
    }
    // The old file's mode is given below; the umask's is as good as any until then.
    if (StageBeside(mode, true) && TakeIdentity()) return true;
    // Written in place, as it always could be.
    if (m_stage >= 0) close(m_stage);
    m_stage = -1;
    if (!m_named.empty()) unlinkat(m_dir, m_named.c_str(), 0);
    m_named.clear();
    if (StageInMemory()) return true;
    const int error = errno;
    Close();
    errno = error;
    return false;
}

bool Replacement::StageBeside(mode_t mode, bool applyUmask) {
    // Linked in through /proc; without it, the stage needs a name from the start.
    static const bool procMounted = access("/proc/self/fd", X_OK) == 0;
    if (procMounted) {
        m_stage = openat(m_dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (m_stage < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
    }
    for (int slot = 0; m_stage < 0 && slot < kNameAttempts; ++slot) {
        const std::string name = StageName(m_base, slot);
        m_stage = openat(m_dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (m_stage >= 0) m_named = name;
        else if (errno != EEXIST) return false;
        else if (slot < kFixedStageNames && RemovedIfDead(m_dir, name)) --slot;  // that name again
    }
    if (m_stage < 0) return false;
    flock(m_stage, LOCK_EX);  // held until placed: it marks the stage as a live writer's
    // The umask may only narrow a mode that is not to be narrowed: set it exactly.
    return applyUmask || fchmod(m_stage, mode) == 0;
}

bool Replacement::TakeIdentity() {
    struct stat old {}, stage {};
    if (fstat(m_old, &old) != 0 || !S_ISREG(old.st_mode) || old.st_nlink > 1 || fstat(m_stage, &stage) != 0)
        return false;
    if ((old.st_uid != stage.st_uid || old.st_gid != stage.st_gid) && fchown(m_stage, old.st_uid, old.st_gid) != 0)
        return false;
    // After the owner (a change of owner drops set-id bits), before the ACL, which sets the mode's
    // group bits to what they are on the old file.
    bool copied = false;
    if (fchmod(m_stage, old.st_mode & 07777) != 0 || !CopyAttributes(m_old, m_stage, copied)) return false;
    return !copied || (fstat(m_stage, &stage) == 0 && (stage.st_mode & 07777) == (old.st_mode & 07777));
}

bool Replacement::StageInMemory() {
    m_stage = memfd_create("hvnkeys-stage", MFD_CLOEXEC);
    if (m_stage < 0) return false;
    m_way = Way::InPlace;
    return true;
}

bool Replacement::Sync() {
    if (m_way == Way::Rename) return fsync(m_stage) == 0;
    return m_way != Way::None;
}

bool Replacement::Place() {
    bool ok = false;
    switch (m_way) {
    case Way::None:
        errno = EBADF;
        return false;
    case Way::Direct:
        ok = true;
        break;
    case Way::InPlace:
        ok = WriteOverOld();
        break;
    case Way::Rename:
        ok = LinkIn();
        if (ok && m_dir >= 0) fsync(m_dir);  // the rename itself is durable once its directory is
        break;
    }
    const int error = errno;
    Close();
    errno = error;
    return ok;
}

bool Replacement::LinkIn() {
    if (!m_named.empty()) {
        const bool moved = m_replace || m_existing != Existing::Nothing
                               ? renameat(m_dir, m_named.c_str(), m_dir, m_base.c_str()) == 0
                               : renameat2(m_dir, m_named.c_str(), m_dir, m_base.c_str(), RENAME_NOREPLACE) == 0;
        if (moved) m_named.clear();
        return moved;
    }
    // A new name takes the file straight away; only a replacement passes through a hidden name.
    if (m_existing == Existing::Nothing) {
        if (LinkUnnamed(m_stage, m_dir, m_base)) return true;
        if (errno != EEXIST || !m_replace) return false;
    }
    for (int slot = 0; slot < kNameAttempts; ++slot) {
        const std::string hidden = StageName(m_base, slot);
        if (!LinkUnnamed(m_stage, m_dir, hidden)) {
            if (errno != EEXIST) return false;
            if (slot < kFixedStageNames && RemovedIfDead(m_dir, hidden)) --slot;  // that name again
            continue;
        }
        if (renameat(m_dir, hidden.c_str(), m_dir, m_base.c_str()) == 0) return true;
        const int error = errno;
        unlinkat(m_dir, hidden.c_str(), 0);
        errno = error;
        return false;
    }
    errno = EEXIST;
    return false;
}

bool Replacement::WriteOverOld() {
    char buffer[16384];
    off_t at = 0;
    bool ok = true;
    for (;;) {
        const ssize_t n = pread(m_stage, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        ok = PwriteAll(m_old, buffer, static_cast<size_t>(n), at);
        if (!ok) break;
        at += n;
    }
    const int error = errno;
    explicit_bzero(buffer, sizeof buffer);  // it held key material
    errno = error;
    return ok && ftruncate(m_old, at) == 0 && fsync(m_old) == 0;
}

}  // namespace hvn::files
