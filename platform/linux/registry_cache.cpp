#include "platform/linux/registry_cache.h"

#include <sys/stat.h>

#include <mutex>

namespace hvn::reg {

namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

struct Kept {
    std::mutex lock;
    std::string path;
    struct stat identity {};
    std::shared_ptr<const Node> tree;
};

Kept& TheKept() {
    static Kept kept;
    return kept;
}

}  // namespace

LONG CachedTree(const std::string& path, TreeLoader load, std::shared_ptr<const Node>& out) {
    Kept& kept = TheKept();
    struct stat now {};
    if (::stat(path.c_str(), &now) == 0 && S_ISREG(now.st_mode)) {
        std::lock_guard<std::mutex> guard(kept.lock);
        if (kept.tree && kept.path == path && SameFile(kept.identity, now)) {
            out = kept.tree;
            return ERROR_SUCCESS;
        }
    }
    auto fresh = std::make_shared<Node>();
    struct stat identity {};
    LONG status = load(path, *fresh, &identity);
    if (status != ERROR_SUCCESS) return status;
    if (S_ISREG(identity.st_mode)) {
        std::lock_guard<std::mutex> guard(kept.lock);
        kept.path = path;
        kept.identity = identity;
        kept.tree = fresh;
    }
    out = std::move(fresh);
    return ERROR_SUCCESS;
}

}  // namespace hvn::reg
