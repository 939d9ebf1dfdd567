// Output files that are never left half-written and never leave a key behind: everything is
// staged in memory (a MemoryFile), and only a complete output reaches its target. How it reaches
// it is the component's rule for every file it writes (component/linux/file_replacement.h): a
// file replaced keeps its owner, mode, links and attributes; devices, FIFOs and /proc/self/fd
// links are written in place; nothing named is left if the process dies. New private outputs are
// 0600, public ones 0644, less the umask. "-" (or no target) writes to standard output instead.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "component/linux/file_replacement.h"
#include "tools/hvnkeys/memory_file.h"

namespace hvntool {

enum class FileKind { Private, Public };

// Throws ToolError when target is a directory, or a file (not a device or FIFO) that exists
// while force is not set; "-" never exists.
void RefuseOverwrite(const std::string& target, bool force);

class OutputFile {
public:
    // Checks the target and claims its place; throws ToolError.
    OutputFile(std::string target, FileKind kind, bool force);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool ToStdout() const { return m_target.empty() || m_target == "-"; }
    const std::string& target() const { return m_target; }
    // The staging file's name, for members that write the file themselves.
    const std::string& TemporaryPath() const { return m_stage.path(); }
    void Write(std::string_view bytes);
    // Stage then Place: the finished output made durable beside its target, then put in place.
    // Commit does both (or copies the output to standard output).
    void Stage();
    void Place();
    void Commit();

private:
    [[noreturn]] void Fail(const std::string& what, int error) const;
    void CopyTo(int fd);
    std::string m_target;
    bool m_force;
    MemoryFile m_stage;
    hvn::files::Replacement m_replacement;
};

}  // namespace hvntool
