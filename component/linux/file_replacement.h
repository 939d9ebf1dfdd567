// How a file is written over whatever stands at its name. One rule for every file the component
// writes (Save, PublicKeySave, SaveAs) and for the tool's outputs:
//
// - A symlink is followed only where the kernel's protected-symlinks rule would follow it: the
//   link is the caller's, its directory is not sticky and world-writable, or the directory's
//   owner owns the link. A /proc/self/fd link is the open file it names.
// - In a sticky world-writable directory, an existing file, FIFO or device owned neither by the
//   caller nor by the directory's owner is refused, as protected_regular and protected_fifos
//   refuse it. A directory is refused (EISDIR).
// - Replacing an existing regular file needs the permission writing it needs: the caller must be
//   able to open it for writing, else nothing is touched. The result keeps the old file's owner,
//   group, mode, hard links and extended attributes (ACLs among them). The new content is staged
//   in an unnamed file in the same directory, synced, linked in under a hidden name and renamed
//   over the old one. Where a rename cannot keep the file (another owner or group the caller
//   cannot give, more than one link, attributes that cannot be copied, a directory that takes no
//   new file), the content is staged in memory and written over the old file in place, then
//   truncated to its length and synced.
// - A new name gets a file made the same way with the mode asked for; the directory is synced
//   once, after the rename or link.
// - Devices, FIFOs, sockets and /proc/self/fd links are written directly, in place. A FIFO is
//   opened without blocking: no reader means ENXIO, never a wait.
// - The stage is unnamed until the rename, and where the file system has no unnamed files it is a
//   hidden file beside the target ("." NAME ".hvnkeys-" N ".tmp"), removed on every failure. A
//   writer killed while its stage has a name leaves it there; the next writer of the same name
//   removes it when it meets it (each live stage is locked with flock, a dead writer's lock is
//   gone). Writers take the first free of 16 fixed names, so a lone writer's copy is always met.
#pragma once

#include <sys/types.h>

#include <string>

namespace hvn::files {

// What stands at a name once its links are followed under the rule above.
enum class Existing { Nothing, RegularFile, Directory, Special };

// Resolves name; false (errno set) when a link may not be followed or the name cannot be looked
// at. finalPath receives the path of the entry that would be written.
bool Resolve(const char* name, Existing& out, std::string& finalPath);

class Replacement {
public:
    Replacement() = default;
    ~Replacement();  // anything staged and not placed is gone with it
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    // Prepares to write name. A new file gets mode (less the umask when applyUmask). With
    // replace false an existing regular file fails with EEXIST. False with errno set: EACCES or
    // EPERM for the rules above, EISDIR, ENXIO for a FIFO without a reader.
    bool Open(const char* name, mode_t mode, bool applyUmask, bool replace = true);
    // Where the content goes, from the start.
    int fd() const { return m_stage; }
    Existing existing() const { return m_existing; }
    // Makes the staged content durable (nothing for a file written directly). False: errno.
    bool Sync();
    // Puts the staged content in place. False (errno set) leaves the name as it was, but for a
    // file written in place, which keeps what reached it. Call once, after Sync.
    bool Place();

private:
    enum class Way { None, Rename, InPlace, Direct };
    bool StageBeside(mode_t mode, bool applyUmask);
    bool TakeIdentity();
    bool StageInMemory();
    bool LinkIn();
    bool WriteOverOld();
    void Close();

    Way m_way = Way::None;
    Existing m_existing = Existing::Nothing;
    bool m_replace = true;
    int m_stage = -1;
    int m_old = -1;  // the file being replaced, opened for writing
    int m_dir = -1;  // its directory
    std::string m_base;
    std::string m_named;  // the named stage, where there are no unnamed files
};

}  // namespace hvn::files
