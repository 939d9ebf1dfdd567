// Whole reads and writes on file descriptors, retrying short transfers and interruptions.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <string_view>

#include "tools/hvnkeys/secret.h"

namespace hvntool {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

bool WriteAll(int fd, std::string_view bytes);
// Appends everything up to end of file; fails on a read error or past limit bytes (errno
// EFBIG). The bytes may be key material, hence the Secret.
bool ReadAll(int fd, Secret& out, size_t limit);

// Reads a file one line at a time through a buffer of its own, so that a file of any length
// takes the memory of its longest line. The buffer is wiped as it is reused and released.
class LineReader {
public:
    explicit LineReader(int fd) : m_fd(fd) {}
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The first bytes of the file (up to n), read but not yet taken; false on a read error.
    bool Peek(size_t n, std::string_view& out_head);
    // The next line without its '\n'; false at end of file or on a read error (then Failed()).
    // A line longer than maxLine is skipped: it comes out empty, with cut set.
    bool Next(std::string_view& out_line, size_t maxLine, bool& cut);
    bool Failed() const { return m_failed; }
    size_t LineNumber() const { return m_number; }
    // Everything the reader has consumed or buffered since the start, when it has kept it
    // (Keep) and it is still whole.
    void Keep(size_t limit) { m_keepLimit = limit; }
    // Stops keeping and releases what was kept.
    void Forget() {
        m_keepLimit = 0;
        m_keptWhole = false;
        m_kept = Secret();
    }
    const Secret* Kept() const { return m_keptWhole ? &m_kept : nullptr; }

private:
    bool Fill();
    int m_fd;
    Secret m_buffer;
    size_t m_start = 0, m_end = 0;
    bool m_eof = false, m_failed = false;
    size_t m_number = 0;
    size_t m_keepLimit = 0;
    bool m_keptWhole = true;
    Secret m_kept;
};

}  // namespace hvntool
