#include "tools/hvnkeys/output_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tools/hvnkeys/fd_io.h"
#include "tools/hvnkeys/tool_error.h"

namespace hvntool {
namespace {

mode_t PublicMode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

std::string TempDirectoryRoot() {
    const char* root = std::getenv("TMPDIR");
    return root && *root ? root : "/tmp";
}

// Puts from in place of to only when to does not exist, in one step.
int MoveNoReplace(const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    if (link(from, to) != 0) return -1;
    unlink(from);
    return 0;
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
    std::string pattern;
    if (ToStdout()) {
        std::string dir = TempDirectoryRoot() + "/hvnkeys-XXXXXX";
        if (!mkdtemp(dir.data())) Fail("cannot create a temporary directory", errno);
        m_tempDir = dir;
        pattern = dir + "/out-XXXXXX";
    } else {
        size_t slash = m_target.find_last_of('/');
        std::string dir = slash == std::string::npos ? "" : m_target.substr(0, slash + 1);
        std::string base = slash == std::string::npos ? m_target : m_target.substr(slash + 1);
        pattern = dir + "." + base + ".tmp-XXXXXX";
    }
    // mkostemp creates the file 0600, so a private key is never readable by others.
    m_fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (m_fd < 0) Fail("cannot create file", errno);
    m_tempPath = pattern;
}

OutputFile::~OutputFile() {
    if (m_fd >= 0) {
        if (!m_committed && m_kind == FileKind::Private) {
            // Whatever a member wrote there is a private key: blank it before letting go.
            struct stat st;
            if (fstat(m_fd, &st) == 0 && st.st_size > 0) {
                std::string zeros(static_cast<size_t>(st.st_size), '\0');
                if (lseek(m_fd, 0, SEEK_SET) == 0 && WriteAll(m_fd, zeros)) fsync(m_fd);
            }
        }
        close(m_fd);
    }
    if (!m_committed && !m_tempPath.empty()) unlink(m_tempPath.c_str());
    if (!m_tempDir.empty()) rmdir(m_tempDir.c_str());
}

void OutputFile::Fail(const std::string& what, int error) const {
    throw ToolError((ToStdout() ? std::string("(stdout)") : m_target) + ": " + what + ": " + std::strerror(error));
}

void OutputFile::Write(std::string_view bytes) {
    if (!WriteAll(m_fd, bytes)) Fail("cannot write", errno);
}

void OutputFile::CopyToStdout() {
    if (lseek(m_fd, 0, SEEK_SET) != 0) Fail("cannot read back", errno);
    char chunk[4096];
    for (;;) {
        ssize_t n = read(m_fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Fail("cannot read back", errno);
        if (n == 0) break;
        bool written = WriteAll(STDOUT_FILENO, std::string_view(chunk, static_cast<size_t>(n)));
        explicit_bzero(chunk, sizeof chunk);
        if (!written) Fail("cannot write", errno);
    }
}

void OutputFile::Commit() {
    if (ToStdout()) {
        CopyToStdout();
        return;  // the temporary copy is wiped and removed by the destructor
    }
    if (m_kind == FileKind::Public && fchmod(m_fd, PublicMode()) != 0) Fail("cannot set mode", errno);
    if (fsync(m_fd) != 0) Fail("cannot write", errno);
    int moved = m_force ? rename(m_tempPath.c_str(), m_target.c_str())
                        : MoveNoReplace(m_tempPath.c_str(), m_target.c_str());
    if (moved != 0) {
        if (errno == EEXIST) throw ToolError(m_target + ": file exists (use --force to overwrite)");
        Fail("cannot create file", errno);
    }
    m_committed = true;
}

}  // namespace hvntool
