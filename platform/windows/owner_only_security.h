// The access list of a private key file on Windows: full access for the file's owner (the
// calling user), SYSTEM and Administrators, nothing inherited from the folder, as Windows'
// OpenSSH writes its keys and requires of them.
#pragma once

#include <windows.h>

#include <vector>

namespace hvn::win {

class OwnerOnlySecurity {
public:
    // Built for the user of the thread's token (or the process's); ok() is false when it cannot be.
    OwnerOnlySecurity();
    OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;  // the descriptor points into the members
    OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;
    bool ok() const { return m_ok; }
    // For CreateFile: the protected descriptor. Valid while this object lives.
    SECURITY_ATTRIBUTES* attributes() { return m_ok ? &m_attributes : nullptr; }
    // Puts the protected access list on a named file.
    bool ApplyTo(const char* path) const;

private:
    std::vector<BYTE> m_user;  // TOKEN_USER with its SID
    std::vector<BYTE> m_system, m_administrators, m_acl;
    SECURITY_DESCRIPTOR m_descriptor{};
    SECURITY_ATTRIBUTES m_attributes{};
    bool m_ok = false;
};

// A file's access list, read from one file and put on another (a replaced public key file keeps
// what its owner gave it).
class FileAccessList {
public:
    FileAccessList() = default;
    ~FileAccessList();
    FileAccessList(const FileAccessList&) = delete;
    FileAccessList& operator=(const FileAccessList&) = delete;
    bool ReadFrom(const char* path);
    bool WriteTo(const char* path) const;

private:
    PSECURITY_DESCRIPTOR m_descriptor = nullptr;  // LocalAlloc'ed by the system
    PACL m_acl = nullptr;                         // inside m_descriptor
    bool m_protected = false;
};

}  // namespace hvn::win
