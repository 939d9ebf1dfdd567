/*
 * Hashes a file or standard input by feeding fixed-size pieces to a MessageHasher until end of
 * input; any failure becomes a ToolError.
 */
#include "tools/hvnkeys/message_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "tools/hvnkeys/fd_io.h"
#include "tools/hvnkeys/tool_error.h"

namespace hvntool {

hvn::sig::Bytes DigestOfFile(const std::string& path, hvn::sig::HashAlg alg) {
    const bool stdinput = path == "-";
    // dup gives the wrapper a descriptor of its own, so descriptor 0 is never handed to it.
    FileDescriptor fd(stdinput ? dup(0) : open(path.c_str(), O_RDONLY | O_CLOEXEC));
    const std::string name = stdinput ? "(stdin)" : path;
    if (fd.get() < 0) throw ToolError(name + ": cannot open: " + std::strerror(errno));
    hvn::sig::MessageHasher hasher(alg);
    // Left unfilled: read() writes what is hashed, and untouched pages cost no faults.
    constexpr size_t kPiece = 64 * 1024;
    const auto piece = std::make_unique_for_overwrite<uint8_t[]>(kPiece);
    while (true) {
        const ssize_t n = read(fd.get(), piece.get(), kPiece);
        // A read interrupted by a signal is repeated, not treated as an error.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw ToolError(name + ": cannot read: " + std::strerror(errno));
        // Zero means end of input; an empty file gets here without one Update, and Final then
        // digests an empty message.
        if (n == 0) break;
        if (!hasher.Update(hvn::sig::ByteView(piece.get(), static_cast<size_t>(n))))
            throw ToolError(name + ": cannot hash the data");
    }
    hvn::sig::Bytes digest;
    if (!hasher.Final(digest)) throw ToolError(name + ": cannot hash the data");
    return digest;
}

}  // namespace hvntool
