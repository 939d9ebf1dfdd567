// Writing a key file so that nothing is lost and nothing is written where the caller did not
// mean it to go.
//
// - A symlink at the name is followed only where the kernel's protected-symlinks rule would
//   follow it: the link is the caller's, its directory is not sticky and world-writable, or the
//   directory's owner owns the link. Otherwise the name cannot be opened.
// - A name that leads to a regular file with a directory entry, or to nothing yet, is written as
//   a new file beside the target, flushed, synced and renamed over it: a failed write leaves the
//   old file as it was and no temporary file behind. Where the directory takes no new file but
//   the file may be written, the file is written in place (a private key's mode narrowed first).
// - Anything else that opens for writing (a device, a pipe, a /proc/self/fd link of an open
//   descriptor) is written in place as fopen "wb" would, and its mode is left alone.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

class CKeyFileWriter {
public:
    CKeyFileWriter() = default;
    ~CKeyFileWriter();  // an uncommitted temporary file is removed
    CKeyFileWriter(const CKeyFileWriter&) = delete;
    CKeyFileWriter& operator=(const CKeyFileWriter&) = delete;

    // Opens the name for writing; a new file gets mode (the umask applied when applyUmask).
    // False when the name cannot be opened.
    bool Open(const char* name, mode_t mode, bool applyUmask);
    FILE* Stream() const { return m_file; }
    // Flushes, syncs and closes the stream and puts a temporary file in place of the target.
    // False when any of it failed; the target is then as it was before Open (for a file written
    // in place, it keeps what reached it). Call once.
    bool Commit();
    // Whether the failure of Commit was putting the file in place rather than writing it.
    bool PlacingFailed() const { return m_placingFailed; }

private:
    bool OpenInPlace(const char* path, bool followLink);
    bool OpenTemporary(const std::string& target, mode_t mode, bool applyUmask);
    bool OpenExistingInPlace(const char* path, mode_t mode, bool applyUmask);
    void Discard();

    FILE* m_file = nullptr;
    std::string m_temporary;  // empty when writing in place
    std::string m_target;
    bool m_placingFailed = false;
    bool m_privateKey = false;  // no access for group or others was asked for
};
