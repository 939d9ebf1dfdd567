// The last tree read from the registry file, kept while the file stays the same one.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>

#include "platform/linux/registry_store.h"

namespace hvn::reg {

// What tells one registry file from another without parsing it: where it is, its size and
// times, and the serial each write puts in its second line. Times can be coarse (whole seconds)
// and inode numbers reused at once, so only the serial is sure to change with every write.
struct FileIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    struct timespec mtime {}, ctime {};
    std::string serial;
    bool operator==(const FileIdentity& other) const;
};

// The identity of the open registry file fd; false when it is not a regular file.
bool IdentityOf(int fd, FileIdentity& out);

// The tree of the file at path: the kept one while the file has the identity it had when read,
// else read afresh through load (which also gives the file's identity) and kept. A missing file
// gives an empty tree and is not kept.
using TreeLoader = LONG (*)(const std::string& path, Node& root, FileIdentity* identity);
LONG CachedTree(const std::string& path, TreeLoader load, std::shared_ptr<const Node>& out);

}  // namespace hvn::reg
