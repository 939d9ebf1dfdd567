/*
 * Builds and carries over Windows file access lists. OwnerOnlySecurity collects the SIDs it grants
 * access to, lays them into an ACL and hangs that on a security descriptor, to be used when a file
 * is created or put on an existing one through ApplyTo. FileAccessList takes the list of one file
 * instead, and its ReadFrom must succeed before WriteTo can do anything.
 */
#include "platform/windows/owner_only_security.h"

#include <aclapi.h>

namespace hvn::win {
namespace {

bool WellKnownSid(WELL_KNOWN_SID_TYPE type, std::vector<BYTE>& out) {
    // Goes in as the buffer's capacity and comes back as the SID's real length, to which the
    // vector is then cut.
    DWORD size = SECURITY_MAX_SID_SIZE;
    out.assign(size, 0);
    if (!CreateWellKnownSid(type, nullptr, out.data(), &size)) return false;
    out.resize(size);
    return true;
}

bool TokenUser(std::vector<BYTE>& out) {
    HANDLE token = nullptr;
    // The thread's token comes first, so a thread that impersonates gets the impersonated user;
    // without one the process token serves.
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token) &&
        !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    DWORD size = 0;
    // This call only reports the size needed. The leading :: picks the Windows enumerator over
    // this function of the same name.
    GetTokenInformation(token, ::TokenUser, nullptr, 0, &size);
    bool ok = size > 0;
    if (ok) {
        out.assign(size, 0);
        ok = GetTokenInformation(token, ::TokenUser, out.data(), size, &size) != 0;
    }
    CloseHandle(token);
    return ok;
}

}  // namespace

OwnerOnlySecurity::OwnerOnlySecurity() {
    if (!TokenUser(m_user) || !WellKnownSid(WinLocalSystemSid, m_system) ||
        !WellKnownSid(WinBuiltinAdministratorsSid, m_administrators))
        return;
    PSID user = reinterpret_cast<TOKEN_USER*>(m_user.data())->User.Sid;
    PSID sids[] = {user, m_system.data(), m_administrators.data()};
    DWORD size = sizeof(ACL);
    // The ACE structure already counts the first DWORD of its SID, hence the subtraction: a
    // 12-byte SID takes 12 - 4 + 12 = 20 bytes.
    for (PSID sid : sids) size += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sid);
    m_acl.assign(size, 0);
    ACL* acl = reinterpret_cast<ACL*>(m_acl.data());
    if (!InitializeAcl(acl, size, ACL_REVISION)) return;
    for (PSID sid : sids)
        if (!AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid)) return;
    // The descriptor stores a pointer to the ACL, so m_acl must not be resized from here on. The
    // protected flag keeps the folder's entries out.
    if (!InitializeSecurityDescriptor(&m_descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&m_descriptor, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&m_descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        return;
    m_attributes.nLength = sizeof m_attributes;
    m_attributes.lpSecurityDescriptor = &m_descriptor;
    m_attributes.bInheritHandle = FALSE;
    // Set last, so a failure at an earlier step leaves the object refusing use.
    m_ok = true;
}

bool OwnerOnlySecurity::ApplyTo(const char* path) const {
    if (!m_ok) return false;
    auto* acl = reinterpret_cast<ACL*>(const_cast<BYTE*>(m_acl.data()));
    return SetNamedSecurityInfoA(const_cast<char*>(path), SE_FILE_OBJECT,
                                 DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                 acl, nullptr) == ERROR_SUCCESS;
}

FileAccessList::~FileAccessList() {
    if (m_descriptor) LocalFree(m_descriptor);
}

bool FileAccessList::ReadFrom(const char* path) {
    if (GetNamedSecurityInfoA(path, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &m_acl, nullptr,
                              &m_descriptor) != ERROR_SUCCESS)
        return false;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    // When the control bits cannot be read, the list counts as unprotected.
    m_protected = GetSecurityDescriptorControl(m_descriptor, &control, &revision) && (control & SE_DACL_PROTECTED);
    return true;
}

bool FileAccessList::WriteTo(const char* path) const {
    if (!m_descriptor) return false;
    // Inherited entries of the list are taken again from the folder unless it was protected.
    const SECURITY_INFORMATION what =
        DACL_SECURITY_INFORMATION | (m_protected ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
    return SetNamedSecurityInfoA(const_cast<char*>(path), SE_FILE_OBJECT, what, nullptr, nullptr, m_acl, nullptr) ==
           ERROR_SUCCESS;
}

}  // namespace hvn::win
