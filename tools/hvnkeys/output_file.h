// Output files that are never left half-written and never leave a key behind: everything is
// staged in memory (a MemoryFile), and only a complete output reaches its target, in one step.
// A file target gets an unnamed file (O_TMPFILE) in its directory that is linked in at the end;
// killed before that, the process leaves nothing on any disk. Private outputs are 0600, public
// ones 0644 less the umask. "-" (or no target) writes to standard output instead.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "tools/hvnkeys/memory_file.h"

namespace hvntool {

enum class FileKind { Private, Public };

// Throws ToolError when target exists and force is not set; "-" never exists.
void RefuseOverwrite(const std::string& target, bool force);

class OutputFile {
public:
    // Checks the target and its directory; throws ToolError.
    OutputFile(std::string target, FileKind kind, bool force);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool ToStdout() const { return m_target.empty() || m_target == "-"; }
    const std::string& target() const { return m_target; }
    // The staging file's name, for members that write the file themselves.
    const std::string& TemporaryPath() const { return m_stage.path(); }
    void Write(std::string_view bytes);
    // Puts the finished output in place (or copies it to standard output).
    void Commit();

private:
    [[noreturn]] void Fail(const std::string& what, int error) const;
    void CopyTo(int fd);
    std::string Directory() const;
    void LinkIn();
    std::string m_target;
    FileKind m_kind;
    bool m_force;
    MemoryFile m_stage;
    int m_unnamed = -1;  // the O_TMPFILE file in the target's directory, where there is one
};

}  // namespace hvntool
