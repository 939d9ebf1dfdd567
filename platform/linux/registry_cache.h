// The last tree read from the registry file, kept while the file stays the same one.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>

#include "platform/linux/registry_store.h"

namespace hvn::reg {

// The tree of the file at path: the kept one while the file has the device, inode, mtime, ctime
// and size it had when read, else read afresh through load (which also gets the file's identity)
// and kept. The file is only ever replaced whole by rename, so its identity stands for its
// content. A missing file gives an empty tree and is not kept.
using TreeLoader = LONG (*)(const std::string& path, Node& root, struct stat* identity);
LONG CachedTree(const std::string& path, TreeLoader load, std::shared_ptr<const Node>& out);

}  // namespace hvn::reg
