// Output files that are never left half-written: everything goes to a temporary file beside
// the target, which replaces the target only once complete. Private outputs are 0600 from the
// start. "-" (or no target) writes to standard output instead.
#pragma once

#include <string>
#include <string_view>

namespace hvntool {

enum class FileKind { Private, Public };

// Throws ToolError when target exists and force is not set; "-" never exists.
void RefuseOverwrite(const std::string& target, bool force);

class OutputFile {
public:
    // Checks the target and creates the temporary file; throws ToolError.
    OutputFile(std::string target, FileKind kind, bool force);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool ToStdout() const { return m_target.empty() || m_target == "-"; }
    const std::string& target() const { return m_target; }
    // The temporary file, already created, for members that write the file themselves.
    const std::string& TemporaryPath() const { return m_tempPath; }
    void Write(std::string_view bytes);
    // Moves the finished file into place (or copies it to standard output).
    void Commit();

private:
    void Fail(const std::string& what, int error) const;
    void CopyToStdout();
    std::string m_target;
    FileKind m_kind;
    bool m_force;
    std::string m_tempDir;  // for standard output: a private directory holding the file
    std::string m_tempPath;
    int m_fd = -1;
    bool m_committed = false;
};

}  // namespace hvntool
