// A file that lives in memory only (memfd_create), reachable by name as /proc/self/fd/N so that
// the component can read or write it like any file. Nothing of it reaches a disk, and it is gone
// with the process, however the process ends.
#pragma once

#include <csignal>
#include <string>
#include <string_view>

#include "tools/hvnkeys/secret.h"

namespace hvntool {

class MemoryFile {
public:
    // Throws ToolError when the kernel gives no memory file.
    MemoryFile();
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    int fd() const { return m_fd; }
    const std::string& path() const { return m_path; }
    // Appends at the current end; false on failure (errno set).
    bool Write(std::string_view bytes);
    // Makes bytes the whole content, in place of what was there.
    bool Replace(std::string_view bytes);
    // Everything in it, from the start, whatever wrote it.
    bool ReadBack(Secret& out) const;

private:
    int m_fd = -1;
    std::string m_path;
};

// Blocks the signals that end a process by default (but SIGKILL, which nothing can block)
// while a few steps that must not be cut in two run; restores the old mask on release.
class SignalGuard {
public:
    SignalGuard();
    ~SignalGuard();
    SignalGuard(const SignalGuard&) = delete;
    SignalGuard& operator=(const SignalGuard&) = delete;

private:
    sigset_t m_old;
};

}  // namespace hvntool
