// Writing a key file so that nothing is lost and nothing is written where the caller did not
// mean it to go. On Linux the rule is hvn::files::Replacement's (component/linux/
// file_replacement.h), shared with the tool. On Windows a regular file or a new name is written
// as a new file beside the target, flushed and moved over it; anything else is written in place.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

#if !defined(_WIN32)
#include "component/linux/file_replacement.h"
#endif

class CKeyFileWriter {
public:
    CKeyFileWriter() = default;
    ~CKeyFileWriter();  // an uncommitted temporary file is removed
    CKeyFileWriter(const CKeyFileWriter&) = delete;
    CKeyFileWriter& operator=(const CKeyFileWriter&) = delete;

    // Opens the name for writing; a new file gets mode (the umask applied when applyUmask).
    // False when the name cannot be opened.
    bool Open(const char* name, mode_t mode, bool applyUmask);
    FILE* Stream() const { return m_file; }
    // Flushes, syncs and closes the stream and puts a temporary file in place of the target.
    // False when any of it failed; the target is then as it was before Open (for a file written
    // in place, it keeps what reached it). Call once.
    bool Commit();
    // Whether the failure of Commit was putting the file in place rather than writing it.
    bool PlacingFailed() const { return m_placingFailed; }

private:
#if defined(_WIN32)
    bool OpenInPlace(const char* path, bool followLink);
    bool OpenTemporary(const std::string& target, mode_t mode, bool applyUmask);
    bool OpenExistingInPlace(const char* path, mode_t mode, bool applyUmask);
    void Discard();

    FILE* m_file = nullptr;
    std::string m_temporary;  // empty when writing in place
    std::string m_target;
    bool m_placingFailed = false;
    bool m_privateKey = false;  // no access for group or others was asked for
#else
    FILE* m_file = nullptr;
    hvn::files::Replacement m_replacement;
    bool m_placingFailed = false;
#endif
};
