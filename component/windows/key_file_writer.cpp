// Key files on Windows: a regular file or a new name is written as a new file beside the target,
// flushed to disk and moved over it, so a failed write leaves the old file as it was; anything
// else (a device such as NUL) is written in place. File modes are not Windows' access lists: a
// new file takes the access list of its directory.
#include "component/key_file_writer.h"
#include "component/key_file_system.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>

#include "platform/com_api.h"

namespace {

constexpr size_t kMaxTempStem = 200;
constexpr int kTempNameAttempts = 16;
constexpr int kWriteFlags = O_WRONLY | O_BINARY | O_NOINHERIT;

std::string DirPrefix(const std::string& path) {
    const size_t slash = path.find_last_of("\\/:");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of("\\/:");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Only uniqueness matters here; O_EXCL keeps a guessed name harmless.
std::string UniqueSuffix() {
    static std::atomic<unsigned long> counter{0};
    const unsigned long long mix = (static_cast<unsigned long long>(GetCurrentProcessId()) << 32) ^
                                   GetTickCount64() ^ (static_cast<unsigned long long>(counter++) << 20);
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (int shift = 44; shift >= 0; shift -= 4) out += kHex[(mix >> shift) & 15];
    return out;
}

}  // namespace

bool CKeyFileWriter::Open(const char* name, mode_t mode, bool applyUmask) {
    if (m_file || !name || !*name) return false;
    const std::string path = name;
    const char last = path.back();
    if (last == '\\' || last == '/') return OpenInPlace(path.c_str(), false);
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) return OpenInPlace(path.c_str(), false);
        return OpenTemporary(path, mode, applyUmask);
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return false;
    if (attributes & FILE_ATTRIBUTE_READONLY) return false;  // as the in-place open would refuse it
    return OpenTemporary(path, mode, applyUmask);
}

bool CKeyFileWriter::OpenInPlace(const char* path, bool) {
    const int fd = _open(path, kWriteFlags | O_CREAT | O_TRUNC, _S_IREAD | _S_IWRITE);
    if (fd < 0) return false;
    m_file = _fdopen(fd, "wb");
    if (!m_file) _close(fd);
    return m_file != nullptr;
}

bool CKeyFileWriter::OpenTemporary(const std::string& target, mode_t, bool) {
    const std::string stem = DirPrefix(target) + "." + BaseName(target).substr(0, kMaxTempStem) + ".";
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        const std::string candidate = stem + UniqueSuffix() + ".tmp";
        const int fd = _open(candidate.c_str(), kWriteFlags | O_CREAT | O_EXCL, _S_IREAD | _S_IWRITE);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        m_temporary = candidate;
        m_target = target;
        if (!(m_file = _fdopen(fd, "wb"))) {
            _close(fd);
            Discard();
            return false;
        }
        return true;
    }
    return false;
}

namespace hvn::keyfile {

bool SyncToDisk(FILE* file) { return _commit(_fileno(file)) == 0; }

bool MoveIntoPlace(const std::string& from, const std::string& to) {
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void RemoveFile(const std::string& path) { DeleteFileA(path.c_str()); }

// MOVEFILE_WRITE_THROUGH already returns once the move is on disk.
void SyncDirectoryOf(const std::string&) {}

}  // namespace hvn::keyfile
