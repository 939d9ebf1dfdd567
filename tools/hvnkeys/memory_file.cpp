/*
 * Implements an in-memory file on an anonymous memfd, and a scoped signal block. Writing and
 * reading back share one descriptor and its offset, so each operation seeks first.
 */
#include "tools/hvnkeys/memory_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "tools/hvnkeys/fd_io.h"
#include "tools/hvnkeys/tool_error.h"

namespace hvntool {

MemoryFile::MemoryFile() {
    m_fd = memfd_create("hvnkeys", MFD_CLOEXEC);
    if (m_fd < 0) throw ToolError(std::string("cannot create a file in memory: ") + std::strerror(errno));
    m_path = "/proc/self/fd/" + std::to_string(m_fd);
}

MemoryFile::~MemoryFile() { close(m_fd); }

bool MemoryFile::Write(std::string_view bytes) {
    if (lseek(m_fd, 0, SEEK_END) < 0) return false;
    return WriteAll(m_fd, bytes);
}

bool MemoryFile::Replace(std::string_view bytes) {
    // Truncating does not move the offset; without the seek, the new bytes would follow a run of
    // zeros.
    if (ftruncate(m_fd, 0) != 0 || lseek(m_fd, 0, SEEK_SET) != 0) return false;
    return WriteAll(m_fd, bytes);
}

bool MemoryFile::ReadBack(Secret& out) const {
    constexpr size_t kLimit = 64u << 20;  // far above any key file
    return lseek(m_fd, 0, SEEK_SET) == 0 && ReadAll(m_fd, out, kLimit);
}

SignalGuard::SignalGuard() {
    sigset_t block;
    sigemptyset(&block);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGALRM, SIGUSR1, SIGUSR2, SIGXFSZ, SIGXCPU})
        sigaddset(&block, s);
    // Signals arriving meanwhile stay pending until the destructor restores the saved mask, which
    // also lets guards nest.
    sigprocmask(SIG_BLOCK, &block, &m_old);
}

SignalGuard::~SignalGuard() { sigprocmask(SIG_SETMASK, &m_old, nullptr); }

}  // namespace hvntool
