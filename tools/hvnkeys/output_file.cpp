#include "tools/hvnkeys/output_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/hvnkeys/fd_io.h"
#include "tools/hvnkeys/tool_error.h"

namespace hvntool {
namespace {

// Created with this mode, the umask then takes its part, as ssh-keygen's files get it.
mode_t CreationMode(FileKind kind) { return kind == FileKind::Private ? 0600 : 0644; }

std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A name no one else picks, beside the target, for the moment between link and rename.
std::string HiddenName(const std::string& dir, const std::string& base) {
    unsigned char random[6];
    if (getrandom(random, sizeof random, 0) != sizeof random) return dir + "." + base + ".tmp";
    static const char hex[] = "0123456789abcdef";
    std::string suffix;
    for (unsigned char b : random) suffix += {hex[b >> 4], hex[b & 15]};
    return dir + "." + base + ".tmp-" + suffix;
}

}  // namespace

void RefuseOverwrite(const std::string& target, bool force) {
    if (force || target.empty() || target == "-") return;
    struct stat st;
    if (lstat(target.c_str(), &st) == 0) throw ToolError(target + ": file exists (use --force to overwrite)");
}

OutputFile::OutputFile(std::string target, FileKind kind, bool force)
    : m_target(std::move(target)), m_kind(kind), m_force(force) {
    RefuseOverwrite(m_target, force);
    if (ToStdout()) return;
    // Claimed now, so a missing or read-only directory fails before any long work; unnamed, so
    // it vanishes with the process.
    std::string dir = Directory();
    m_unnamed = open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, CreationMode(kind));
    if (m_unnamed >= 0) return;
    // File systems without unnamed files: a named one is made only at the end, signals held.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) Fail("cannot create file", errno);
    if (access(dir.empty() ? "." : dir.c_str(), W_OK | X_OK) != 0) Fail("cannot create file", errno);
}

OutputFile::~OutputFile() {
    if (m_unnamed >= 0) close(m_unnamed);
}

std::string OutputFile::Directory() const {
    size_t slash = m_target.find_last_of('/');
    return slash == std::string::npos ? "" : m_target.substr(0, slash + 1);
}

void OutputFile::Fail(const std::string& what, int error) const {
    throw ToolError((ToStdout() ? std::string("(stdout)") : m_target) + ": " + what + ": " + std::strerror(error));
}

void OutputFile::Write(std::string_view bytes) {
    if (!m_stage.Write(bytes)) Fail("cannot write", errno);
}

void OutputFile::CopyTo(int fd) {
    Secret content;
    if (!m_stage.ReadBack(content)) Fail("cannot read back", errno);
    if (!WriteAll(fd, content.view())) Fail("cannot write", errno);
}

void OutputFile::LinkIn() {
    std::string dir = Directory();
    std::string base = m_target.substr(dir.size());
    SignalGuard hold;
    if (m_unnamed >= 0) {
        if (fsync(m_unnamed) != 0) Fail("cannot write", errno);
        std::string self = ProcPath(m_unnamed);
        if (!m_force) {
            if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, m_target.c_str(), AT_SYMLINK_FOLLOW) == 0) return;
            if (errno == EEXIST) throw ToolError(m_target + ": file exists (use --force to overwrite)");
            Fail("cannot create file", errno);
        }
        std::string hidden = HiddenName(dir, base);
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, hidden.c_str(), AT_SYMLINK_FOLLOW) != 0)
            Fail("cannot create file", errno);
        if (rename(hidden.c_str(), m_target.c_str()) != 0) {
            int error = errno;
            unlink(hidden.c_str());
            Fail("cannot create file", error);
        }
        return;
    }
    std::string hidden = HiddenName(dir, base);
    FileDescriptor fd(open(hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, CreationMode(m_kind)));
    if (fd.get() < 0) Fail("cannot create file", errno);
    try {
        CopyTo(fd.get());
        if (fsync(fd.get()) != 0) Fail("cannot write", errno);
        int moved = m_force ? rename(hidden.c_str(), m_target.c_str())
                            : renameat2(AT_FDCWD, hidden.c_str(), AT_FDCWD, m_target.c_str(), RENAME_NOREPLACE);
        if (moved != 0 && !m_force && (errno == EINVAL || errno == ENOSYS)) {
            moved = link(hidden.c_str(), m_target.c_str());
            if (moved == 0) unlink(hidden.c_str());
        }
        if (moved != 0 && errno == EEXIST) throw ToolError(m_target + ": file exists (use --force to overwrite)");
        if (moved != 0) Fail("cannot create file", errno);
    } catch (...) {
        unlink(hidden.c_str());
        throw;
    }
}

void OutputFile::Commit() {
    if (ToStdout()) {
        CopyTo(STDOUT_FILENO);
        return;
    }
    if (m_unnamed >= 0) CopyTo(m_unnamed);
    LinkIn();
}

}  // namespace hvntool
