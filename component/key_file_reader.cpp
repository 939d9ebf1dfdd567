#include "component/key_file_reader.h"

#include "encoding/ssh_buffer.h"

#include "platform/posix_files.h"

#include <algorithm>
#include <cerrno>

namespace {

constexpr uint32_t kMinGrowth = 65536;  // for sources of unknown size, doubling from here

struct FdCloser {
    int fd;
    ~FdCloser() { close(fd); }
};

}  // namespace

KeyFileRead ReadKeyFile(const char* path, CSshBuffer& out) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return KeyFileRead::NotOpened;
    FdCloser closer{fd};
    struct stat st {};
    // One more than the cap, so that a file just over it is seen to be over it.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
        !out.Reserve(static_cast<uint32_t>(std::min<off_t>(st.st_size, off_t{kMaxKeyFileSize} + 1)) + 1))
        return KeyFileRead::Refused;
    const uint32_t start = out.Length();
    for (;;) {
        const uint32_t have = out.Length() - start;
        if (have > kMaxKeyFileSize) return KeyFileRead::Refused;
        if (out.Room() == 0 && !out.Reserve(std::max(kMinGrowth, have))) return KeyFileRead::Refused;
        const uint32_t want = std::min(out.Room(), kMaxKeyFileSize + 1 - have);
        uint8_t* at = nullptr;
        if (!out.AppendSpace(want, &at)) return KeyFileRead::Refused;
        ssize_t n;
        do n = read(fd, at, want);
        while (n < 0 && errno == EINTR);
        out.ConsumeEnd(want - static_cast<uint32_t>(std::max<ssize_t>(n, 0)));
        if (n <= 0) break;  // the end, or a read error, which ends the reading as the end does
    }
    return out.Append(nullptr, 0) ? KeyFileRead::Read : KeyFileRead::Refused;
}
