/*
 * Keeps the last parsed registry tree in one process-wide slot, so reading an unchanged file costs
 * a look at its identity instead of a parse. CachedTree takes the file's current identity,
 * compares it with the kept one under the lock, and on a mismatch calls the loader and refills the
 * slot. Trees go out as shared pointers to const, so a reader's snapshot outlives its replacement
 * in the slot.
 */
#include "platform/linux/registry_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

namespace hvn::reg {

namespace {

bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

struct Kept {
    std::mutex lock;
    std::string path;
    FileIdentity identity;
    std::shared_ptr<const Node> tree;
};

Kept& TheKept() {
    static Kept kept;
    return kept;
}

}  // namespace

bool FileIdentity::operator==(const FileIdentity& other) const {
    return dev == other.dev && ino == other.ino && size == other.size && SameTime(mtime, other.mtime) &&
           SameTime(ctime, other.ctime) && serial == other.serial;
}

bool IdentityOf(int fd, FileIdentity& out) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    out.dev = st.st_dev;
    out.ino = st.st_ino;
    out.size = st.st_size;
    out.mtime = st.st_mtim;
    out.ctime = st.st_ctim;
    // "hvn-registry 1\nS\t<serial>\n...": the serial, where the file has one.
    char start[64] = {};
    // pread leaves the file offset at 0, so LoadFile can still read fd from the start. The zeroed
    // spare byte ends the text for strchr.
    const ssize_t n = pread(fd, start, sizeof start - 1, 0);
    out.serial.clear();
    const char* line = n > 0 ? std::strchr(start, '\n') : nullptr;
    if (line && line[1] == 'S' && line[2] == '\t') {
        const char* end = std::strchr(line + 3, '\n');
        if (end) out.serial.assign(line + 3, end);
    }
    return true;
}

LONG CachedTree(const std::string& path, TreeLoader load, std::shared_ptr<const Node>& out) {
    Kept& kept = TheKept();
    FileIdentity now;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool known = fd >= 0 && IdentityOf(fd, now);
    if (fd >= 0) ::close(fd);
    if (known) {
        std::lock_guard<std::mutex> guard(kept.lock);
        if (kept.tree && kept.path == path && kept.identity == now) {
            out = kept.tree;
            return ERROR_SUCCESS;
        }
    }
    auto fresh = std::make_shared<Node>();
    // The loader's identity is the one stored, not the one taken above: the file may be replaced
    // between the two opens.
    FileIdentity identity;
    LONG status = load(path, *fresh, &identity);
    if (status != ERROR_SUCCESS) return status;
    // Size -1 marks a tree without an identity, such as a missing file's; it is returned but not
    // kept.
    if (identity.size >= 0) {
        std::lock_guard<std::mutex> guard(kept.lock);
        kept.path = path;
        kept.identity = identity;
        kept.tree = fresh;
    }
    out = std::move(fresh);
    return ERROR_SUCCESS;
}

}  // namespace hvn::reg
