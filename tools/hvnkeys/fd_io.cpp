/*
 * Reads and writes file descriptors directly, retrying calls that a signal interrupted. LineReader
 * holds its unread bytes between m_start and m_end of one buffer; Fill adds to them, and Peek and
 * Next hand out views into them. Fill may move or replace the buffer, so a view holds only until
 * the next call to Peek or Next. Buffers that may carry key text are wiped.
 */
#include "tools/hvnkeys/fd_io.h"

#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

namespace hvntool {

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        // A zero return counts as failure too; retrying it could loop forever.
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool ReadAll(int fd, Secret& out, size_t limit) {
    char chunk[4096];
    bool ok = true;
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            break;
        }
        // The limit covers what out held on entry: with 8 bytes held and a limit of 10, a read of
        // 3 fails and is not appended, but earlier chunks stay.
        if (out.size() + static_cast<size_t>(n) > limit) {
            errno = EFBIG;
            ok = false;
            break;
        }
        if (n == 0) break;
        out.Append(chunk, static_cast<size_t>(n));
    }
    explicit_bzero(chunk, sizeof chunk);
    return ok;
}

LineReader::~LineReader() = default;

// Returns true only when at least one byte was added. End of input and failure are remembered, so
// later calls do not read again.
bool LineReader::Fill() {
    if (m_eof || m_failed) return false;
    constexpr size_t kChunk = 64u << 10;
    if (m_start > 0) {
        // Move the unread part to the front; what was read before is wiped.
        std::memmove(m_buffer.data(), m_buffer.data() + m_start, m_end - m_start);
        m_end -= m_start;
        explicit_bzero(m_buffer.data() + m_end, m_buffer.size() - m_end);
        m_start = 0;
    }
    // Unread data starts at 0 here, so growth depends only on what is still needed.
    if (m_buffer.size() - m_end < kChunk) {
        Secret bigger = Secret::Zeroed(m_end + 2 * kChunk);
        if (m_end > 0) std::memcpy(bigger.data(), m_buffer.data(), m_end);
        m_buffer = std::move(bigger);
    }
    for (;;) {
        ssize_t n = read(m_fd, m_buffer.data() + m_end, m_buffer.size() - m_end);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            m_failed = true;
            return false;
        }
        if (n == 0) {
            m_eof = true;
            return false;
        }
        // The kept copy is all or nothing: once the limit is passed it is dropped for good. A
        // limit of 0 keeps none.
        if (m_keptWhole && m_keepLimit) {
            if (m_kept.size() + static_cast<size_t>(n) > m_keepLimit) {
                m_keptWhole = false;
                m_kept = Secret();
            } else {
                m_kept.Append(m_buffer.data() + m_end, static_cast<size_t>(n));
            }
        }
        m_end += static_cast<size_t>(n);
        return true;
    }
}

// Consumes nothing. Input shorter than n still returns true, with a shorter view.
bool LineReader::Peek(size_t n, std::string_view& out_head) {
    while (m_end - m_start < n && Fill()) {
    }
    out_head = std::string_view(m_buffer.data() + m_start, std::min(n, m_end - m_start));
    return !m_failed;
}

bool LineReader::Next(std::string_view& out_line, size_t maxLine, bool& cut) {
    cut = false;
    // Counts from the start of the unread part, so it stays right when Fill moves the data, and no
    // byte is searched twice.
    size_t scanned = 0;
    for (;;) {
        std::string_view unread(m_buffer.data() + m_start, m_end - m_start);
        size_t nl = unread.find('\n', scanned);
        if (nl != std::string_view::npos) {
            ++m_number;
            m_start += nl + 1;
            cut = nl > maxLine;
            out_line = cut ? std::string_view() : unread.substr(0, nl);
            return true;
        }
        if (unread.size() > maxLine) {
            // Too long to be a key line: skipped to its end, unread.
            for (;;) {
                // Dropping everything buffered keeps memory bounded however long the line is.
                m_start = m_end;
                if (!Fill()) break;
                std::string_view more(m_buffer.data() + m_start, m_end - m_start);
                size_t end = more.find('\n');
                if (end != std::string_view::npos) {
                    m_start += end + 1;
                    break;
                }
            }
            if (m_failed) return false;
            // Cut lines are counted too, so numbers match the file.
            ++m_number;
            cut = true;
            out_line = std::string_view();
            return true;
        }
        scanned = unread.size();
        if (!Fill()) {
            // Input that ends in a newline gives no extra empty line.
            if (m_failed || m_start == m_end) return false;
            // The last line, without a line end.
            ++m_number;
            // Built afresh, because Fill may have moved the bytes under unread.
            out_line = std::string_view(m_buffer.data() + m_start, m_end - m_start);
            m_start = m_end;
            return true;
        }
    }
}

}  // namespace hvntool
