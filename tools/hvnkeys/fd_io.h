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
// Appends everything up to end of file; fails on a read error or past limit bytes. The bytes
// may be key material, hence the Secret.
bool ReadAll(int fd, Secret& out, size_t limit);

}  // namespace hvntool
