// Key files on Windows. A regular file or a new name is written as a new file beside the target,
// flushed to disk and put in place in one step (a write-through move, or ReplaceFile over a
// public key file), the old file's attributes (hidden included) kept. A file another handle holds open, which neither can replace, is written in place, as
// anything that is no disk file (NUL, COM1, a pipe) is. Private key files (no access for group
// or others in the requested mode) get an access list for the owner, SYSTEM and Administrators
// only, whatever the folder or the replaced file had; public ones take what they would.
#include "component/key_file_writer.h"
#include "component/key_file_system.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <atomic>
#include <vector>

#include "platform/com_api.h"
#include "platform/windows/owner_only_security.h"

namespace {

constexpr size_t kMaxTempStem = 200;
constexpr int kTempNameAttempts = 16;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::string DirPrefix(const std::string& path) {
    const size_t slash = path.find_last_of("\\/:");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of("\\/:");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Only uniqueness matters here; CREATE_NEW keeps a guessed name harmless.
std::string UniqueSuffix() {
    static std::atomic<unsigned long> counter{0};
    const unsigned long long mix = (static_cast<unsigned long long>(GetCurrentProcessId()) << 32) ^
                                   GetTickCount64() ^ (static_cast<unsigned long long>(counter++) << 20);
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (int shift = 44; shift >= 0; shift -= 4) out += kHex[(mix >> shift) & 15];
    return out;
}

// A stream over the handle, which it then owns; null (and the handle closed) when it cannot be.
FILE* StreamOf(HANDLE handle) {
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    FILE* file = _fdopen(fd, "wb");
    if (!file) _close(fd);
    return file;
}

bool IsPrivateMode(mode_t mode) { return (mode & 077) == 0; }

// What a held-open target needs: the new content written through its own name, in place.
bool CopyInPlace(const std::string& from, const std::string& to) {
    HANDLE source = CreateFileA(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (source == INVALID_HANDLE_VALUE) return false;
    HANDLE target = CreateFileA(to.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
    if (target == INVALID_HANDLE_VALUE) {
        CloseHandle(source);
        return false;
    }
    std::vector<char> block(1 << 16);
    bool ok = SetEndOfFile(target) != 0;
    DWORD got = 0;
    while (ok && (ok = ReadFile(source, block.data(), static_cast<DWORD>(block.size()), &got, nullptr) != 0) && got) {
        DWORD put = 0;
        ok = WriteFile(target, block.data(), got, &put, nullptr) && put == got;
    }
    ok = ok && FlushFileBuffers(target);
    CloseHandle(source);
    CloseHandle(target);
    return ok;
}

}  // namespace

bool CKeyFileWriter::Open(const char* name, mode_t mode, bool applyUmask) {
    if (m_file || !name || !*name) return false;
    const std::string path = name;
    const char last = path.back();
    if (last == '\\' || last == '/') return false;
    // A device or a pipe is written where it is; only disk files are replaced.
    HANDLE existing = CreateFileA(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
    if (existing != INVALID_HANDLE_VALUE) {
        if (GetFileType(existing) != FILE_TYPE_DISK) return (m_file = StreamOf(existing)) != nullptr;
        CloseHandle(existing);
    }
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) return false;
    } else if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) {
        return false;  // as an open for writing would refuse it
    }
    return OpenTemporary(path, mode, applyUmask);
}

bool CKeyFileWriter::OpenTemporary(const std::string& target, mode_t mode, bool) {
    hvn::win::OwnerOnlySecurity ownerOnly;
    SECURITY_ATTRIBUTES* security = nullptr;
    m_privateKey = IsPrivateMode(mode);
    if (m_privateKey) {
        // A private key is never written where others could read it, not even for a moment.
        if (!ownerOnly.ok()) return false;
        security = ownerOnly.attributes();
    }
    const std::string stem = DirPrefix(target) + "." + BaseName(target).substr(0, kMaxTempStem) + ".";
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        const std::string candidate = stem + UniqueSuffix() + ".tmp";
        HANDLE handle = CreateFileA(candidate.c_str(), GENERIC_WRITE, 0, security, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            return false;
        }
        m_temporary = candidate;
        m_target = target;
        if (!(m_file = StreamOf(handle))) {
            Discard();
            return false;
        }
        return true;
    }
    return false;
}

namespace hvn::keyfile {

bool SyncToDisk(FILE* file) { return _commit(_fileno(file)) == 0; }

bool MoveIntoPlace(const std::string& from, const std::string& to, bool ownerOnly) {
    constexpr DWORD kMoveFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    const DWORD attributes = GetFileAttributesA(to.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return MoveFileExA(from.c_str(), to.c_str(), kMoveFlags) != 0;
    // A public key file keeps the old file's access list: ReplaceFile keeps it on Windows,
    // Wine's does not, so it is read first and put back after. A private key file brings its
    // own owner-only list, so it is moved over the old file instead.
    hvn::win::FileAccessList kept;
    if (!ownerOnly && !kept.ReadFrom(to.c_str())) return false;
    const bool placed = ownerOnly ? MoveFileExA(from.c_str(), to.c_str(), kMoveFlags) != 0
                                  : ReplaceFileA(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                                                 nullptr, nullptr) != 0;
    if (!placed) {
        const DWORD error = GetLastError();
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED &&
            error != ERROR_UNABLE_TO_REMOVE_REPLACED && error != ERROR_UNABLE_TO_MOVE_REPLACEMENT)
            return false;
        // Another handle holds the target open: its content is replaced in place, as on Linux,
        // and a private key's access narrowed on it.
        if (!CopyInPlace(from, to)) return false;
        DeleteFileA(from.c_str());
        if (!ownerOnly) return true;
        hvn::win::OwnerOnlySecurity security;
        return security.ApplyTo(to.c_str());
    }
    constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const DWORD now = GetFileAttributesA(to.c_str());
    if (now != INVALID_FILE_ATTRIBUTES && (now & kKeptAttributes) != (attributes & kKeptAttributes))
        SetFileAttributesA(to.c_str(), (now & ~kKeptAttributes) | (attributes & kKeptAttributes));
    return ownerOnly || kept.WriteTo(to.c_str());
}

void RemoveFile(const std::string& path) { DeleteFileA(path.c_str()); }

// MOVEFILE_WRITE_THROUGH returns once the move is on disk; ReplaceFile has no such flag, and the
// content was synced before it.
void SyncDirectoryOf(const std::string&) {}

}  // namespace hvn::keyfile
