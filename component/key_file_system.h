// What writing a key file needs of the file system: one implementation per system, beside that
// system's way of opening the file (component/linux/, component/windows/).
#pragma once

#include <cstdio>
#include <string>

namespace hvn::keyfile {

// The stream's file on disk, not only in the system's cache.
bool SyncToDisk(FILE* file);
// Puts from in place of to, replacing it in one step. A private key file's access stays its
// owner's only where the system keeps access lists that a replacement could otherwise take over.
bool MoveIntoPlace(const std::string& from, const std::string& to, bool privateKey);
void RemoveFile(const std::string& path);
// Makes a replacement in the path's directory durable where the system needs telling.
void SyncDirectoryOf(const std::string& path);

}  // namespace hvn::keyfile
