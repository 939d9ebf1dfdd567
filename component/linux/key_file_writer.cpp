// Key files on Linux: the stream goes to what hvn::files::Replacement stages for the name.
#include "component/key_file_writer.h"

#include <unistd.h>

// Carries a key file from an stdio stream to its name in two steps: Open prepares the replacement
// and wraps its descriptor, Commit finishes the stream and puts the content in place. Staged
// content that never reaches a successful Commit is dropped with the replacement.
CKeyFileWriter::~CKeyFileWriter() {
    if (m_file) std::fclose(m_file);
}

bool CKeyFileWriter::Open(const char* name, mode_t mode, bool applyUmask) {
    if (m_file || !m_replacement.Open(name, mode, applyUmask)) return false;
    // The stream gets its own descriptor because fclose closes the one it holds, while Sync and
    // Place still need the replacement's after that.
    const int fd = dup(m_replacement.fd());
    if (fd >= 0) m_file = fdopen(fd, "wb");
    // A failed fdopen leaves the descriptor open, so the copy has to be closed by hand.
    if (!m_file && fd >= 0) close(fd);
    return m_file != nullptr;
}

bool CKeyFileWriter::Commit() {
    if (!m_file) return false;
    // An earlier write may have failed although the last flush succeeds; ferror still remembers
    // it.
    bool ok = std::fflush(m_file) == 0 && !std::ferror(m_file);
    // fclose stands first in the expression so that the stream is closed even when ok is already
    // false.
    ok = std::fclose(m_file) == 0 && ok;
    m_file = nullptr;
    if (!ok || !m_replacement.Sync()) return false;
    // Set only once Place has been tried, so a failed write or sync returns false without touching
    // this flag.
    m_placingFailed = !m_replacement.Place();
    return !m_placingFailed;
}
