/*
 * Collects output in memory and moves it to its target in two steps. The constructor checks and
 * claims the target, Write or a writer using TemporaryPath fills the stage, Stage copies it to the
 * replacement file and syncs it, and Place puts that file under the target name. Stage must come
 * before Place; for standard output Stage does nothing and Place does the copying.
 */
#include "tools/hvnkeys/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/hvnkeys/fd_io.h"
#include "tools/hvnkeys/tool_error.h"

namespace hvntool {
namespace {

// Created with this mode, the umask then takes its part, as ssh-keygen's files get it.
mode_t CreationMode(FileKind kind) { return kind == FileKind::Private ? 0600 : 0644; }

[[noreturn]] void Exists(const std::string& target) {
    throw ToolError(target + ": file exists (use --force to overwrite)");
}

}  // namespace

void RefuseOverwrite(const std::string& target, bool force) {
    if (target.empty() || target == "-") return;
    hvn::files::Existing existing = hvn::files::Existing::Nothing;
    std::string path;
    const bool resolved = hvn::files::Resolve(target.c_str(), existing, path);
    // A directory is refused even with force.
    if (resolved && existing == hvn::files::Existing::Directory) throw ToolError(target + ": is a directory");
    // Writing to a device or a FIFO replaces nothing.
    if (force || (resolved && existing == hvn::files::Existing::Special)) return;
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link also counts as an existing file.
    if (lstat(target.c_str(), &st) == 0) Exists(target);
}

OutputFile::OutputFile(std::string target, FileKind kind, bool force) : m_target(std::move(target)), m_force(force) {
    RefuseOverwrite(m_target, force);
    if (ToStdout()) return;
    // Claimed now, so a target that cannot be written fails before any long work.
    if (!m_replacement.Open(m_target.c_str(), CreationMode(kind), true, force)) {
        // The target can appear after RefuseOverwrite has looked, so Open's own EEXIST is reported
        // in the same words.
        if (errno == EEXIST) Exists(m_target);
        if (errno == EISDIR) throw ToolError(m_target + ": is a directory");
        Fail("cannot create file", errno);
    }
}

void OutputFile::Fail(const std::string& what, int error) const {
    throw ToolError((ToStdout() ? std::string("(stdout)") : m_target) + ": " + what + ": " + std::strerror(error));
}

void OutputFile::Write(std::string_view bytes) {
    if (!m_stage.Write(bytes)) Fail("cannot write", errno);
}

void OutputFile::CopyTo(int fd) {
    Secret content;
    // Reads from the start of the stage, so bytes written through TemporaryPath are included.
    if (!m_stage.ReadBack(content)) Fail("cannot read back", errno);
    if (!WriteAll(fd, content.view())) Fail("cannot write", errno);
}

void OutputFile::Stage() {
    if (ToStdout()) return;
    CopyTo(m_replacement.fd());
    if (!m_replacement.Sync()) Fail("cannot write", errno);
}

void OutputFile::Place() {
    if (ToStdout()) {
        CopyTo(STDOUT_FILENO);
        return;
    }
    // Keeps a terminating signal from interrupting the placement; it is delivered once the guard
    // is gone.
    SignalGuard hold;
    if (m_replacement.Place()) return;
    if (errno == EEXIST && !m_force) Exists(m_target);
    Fail("cannot create file", errno);
}

void OutputFile::Commit() {
    Stage();
    Place();
}

}  // namespace hvntool
