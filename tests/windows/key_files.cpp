// Key files as Save and PublicKeySave leave them: a private key readable by its owner, SYSTEM and
// Administrators only; a public key with what the folder gives; attributes and access lists of a
// replaced file kept; devices and held-open files written in place.
#include "tests/windows/client_support.h"

#include <aclapi.h>
#include <sddl.h>

#include <set>

namespace client {
namespace {

std::wstring Path(const std::wstring& name) { return g_work + L"\\" + name; }

struct LocalText {
    wchar_t* p = nullptr;
    ~LocalText() { LocalFree(p); }
};

// The access list as SDDL text ("" when it cannot be read), and whether it is protected.
std::wstring DaclText(const std::wstring& path, bool* isProtected = nullptr) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                              nullptr, &sd) != ERROR_SUCCESS)
        return L"";
    LocalText text;
    ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text.p,
                                                         nullptr);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (isProtected) *isProtected = GetSecurityDescriptorControl(sd, &control, &revision) && (control & SE_DACL_PROTECTED);
    LocalFree(sd);
    return text.p ? text.p : L"";
}

std::wstring SidText(PSID sid) {
    LocalText text;
    ConvertSidToStringSidW(sid, &text.p);
    return text.p ? text.p : L"";
}

std::wstring UserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return L"";
    std::vector<BYTE> user(512);
    DWORD size = 0;
    const bool ok = GetTokenInformation(token, TokenUser, user.data(), static_cast<DWORD>(user.size()), &size);
    CloseHandle(token);
    return ok ? SidText(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid) : L"";
}

struct Dacl {
    bool read = false, isProtected = false;
    std::vector<std::pair<std::wstring, ACCESS_MASK>> allowed;  // SID text, mask
    bool other = false;                                          // an entry of another kind
};

Dacl ReadDacl(const std::wstring& path) {
    Dacl out;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &sd) != ERROR_SUCCESS)
        return out;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    out.read = dacl != nullptr;
    out.isProtected = GetSecurityDescriptorControl(sd, &control, &revision) && (control & SE_DACL_PROTECTED);
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace)) || ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE ||
            (ace->Header.AceFlags & INHERITED_ACE))
            out.other = true;
        else
            out.allowed.emplace_back(SidText(&ace->SidStart), ace->Mask);
    }
    LocalFree(sd);
    return out;
}

const wchar_t* const kSystem = L"S-1-5-18";
const wchar_t* const kAdministrators = L"S-1-5-32-544";

// Whether this file system keeps a descriptor as it is given (Windows) or shows one made from the
// file's mode (Wine: the owner, SYSTEM and Everyone, unprotected).
bool KeepsDescriptors() {
    static const bool keeps = [] {
        const std::wstring probe = g_work + L"\\acl_probe.txt";
        HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        PACL acl = nullptr;
        EXPLICIT_ACCESSW access[2] = {};
        const wchar_t* names[2] = {L"S-1-5-32-544", L"S-1-5-18"};
        std::vector<PSID> sids(2, nullptr);
        for (int i = 0; i < 2; ++i) {
            ConvertStringSidToSidW(names[i], &sids[i]);
            access[i].grfAccessPermissions = FILE_ALL_ACCESS;
            access[i].grfAccessMode = SET_ACCESS;
            access[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
            access[i].Trustee.ptstrName = static_cast<LPWSTR>(sids[i]);
        }
        bool kept = SetEntriesInAclW(2, access, nullptr, &acl) == ERROR_SUCCESS &&
                    SetNamedSecurityInfoW(const_cast<wchar_t*>(probe.c_str()), SE_FILE_OBJECT,
                                          DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                          nullptr, acl, nullptr) == ERROR_SUCCESS;
        const Dacl back = ReadDacl(probe);
        kept = kept && back.isProtected && back.allowed.size() == 2 && back.allowed[0].first == kAdministrators;
        LocalFree(acl);
        for (PSID sid : sids) LocalFree(sid);
        DeleteFileW(probe.c_str());
        std::printf("info: the file system %s access lists as given\n", kept ? "keeps" : "does not keep");
        return kept;
    }();
    return keeps;
}

// Full access for the user, and for SYSTEM and Administrators only besides; where descriptors
// are kept, exactly those three and protected from the folder's.
bool IsOwnerOnly(const std::wstring& path) {
    const Dacl dacl = ReadDacl(path);
    std::set<std::wstring> full;
    bool ok = dacl.read && !dacl.other;
    for (const auto& [sid, mask] : dacl.allowed) {
        const bool known = sid == UserSid() || sid == kSystem || sid == kAdministrators;
        ok = ok && known;
        if ((mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS) full.insert(sid);
    }
    ok = ok && full.count(UserSid());
    if (KeepsDescriptors())
        ok = ok && dacl.isProtected && full == std::set<std::wstring>{UserSid(), kSystem, kAdministrators} &&
             dacl.allowed.size() == 3;
    if (!ok) std::printf("  %ls: %ls (user %ls)\n", path.c_str(), DaclText(path).c_str(), UserSid().c_str());
    return ok;
}

// Everyone may do anything: what a careless folder or an old copy might give a file.
bool GrantEveryone(const std::wstring& path) {
    PACL acl = nullptr;
    EXPLICIT_ACCESSW access{};
    access.grfAccessPermissions = GENERIC_ALL;
    access.grfAccessMode = SET_ACCESS;
    access.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
    access.Trustee.ptstrName = const_cast<wchar_t*>(L"EVERYONE");
    if (SetEntriesInAclW(1, &access, nullptr, &acl) != ERROR_SUCCESS) return false;
    const bool ok = SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                                          DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                          nullptr, acl, nullptr) == ERROR_SUCCESS;
    LocalFree(acl);
    return ok;
}

bool MakeFile(const std::wstring& path, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attributes, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    WriteFile(h, "old", 3, &put, nullptr);
    CloseHandle(h);
    return true;
}

// The file's key, as a second object loads it: its OpenSSH public line ("" when it does not load).
std::wstring LoadedKey(const std::wstring& path, bool publicOnly) {
    Ref<IKeys> keys;
    NewKeys(&keys.p);
    Bstr name(path), line;
    if (!keys.p) return L"";
    const HRESULT hr = publicOnly ? keys.p->PublicKeyLoad(name.p) : keys.p->Load(name.p, Missing());
    if (FAILED(hr) || FAILED(keys.p->get_PublicKeyOpenSSH(RSAkey, &line.p)) || !line.p) return L"";
    return line.p;
}

}  // namespace

void KeyFiles() {
    for (const wchar_t* name : {L"acl_new.pem", L"acl_open.pem", L"acl_plain.txt", L"acl_pub.pem", L"acl_shared.pem",
                                L"hidden.pem", L"held.pem"}) {
        SetFileAttributesW(Path(name).c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(Path(name).c_str());
    }
    Ref<IKeys> keys;
    NewKeys(&keys.p);
    if (!keys.p) return;
    CheckHr(LoadFile(keys.p, L"rsa.pem"), S_OK, "Load rsa.pem");
    const std::wstring key = LoadedKey(Path(L"rsa.pem"), false);
    Check(!key.empty(), "the peer's key loads");
    auto save = [&](const std::wstring& path) {
        Bstr name(path);
        return keys.p->Save(RSAkey, name.p, Missing());
    };
    auto savePublic = [&](const std::wstring& path) {
        Bstr name(path);
        return keys.p->PublicKeySave(RSAkey, name.p);
    };

    // Private keys: owner-only, new or over a file anyone could read.
    const std::wstring fresh = Path(L"acl_new.pem"), open = Path(L"acl_open.pem");
    CheckHr(save(fresh), S_OK, "Save a new private key file");
    Check(IsOwnerOnly(fresh), "a new private key file is owner-only");
    bool isProtected = true;
    Check(MakeFile(open) && GrantEveryone(open), "a file everyone may read");
    CheckHr(save(open), S_OK, "Save over a file everyone may read");
    Check(IsOwnerOnly(open), "the replaced private key file is owner-only");
    Check(LoadedKey(open, false) == key, "the replaced private key file holds the key");

    // Public keys: a new file gets what any new file of the folder gets; a replaced one keeps its own.
    const std::wstring plain = Path(L"acl_plain.txt"), pub = Path(L"acl_pub.pem"), shared = Path(L"acl_shared.pem");
    Check(MakeFile(plain), "a plain new file");
    CheckHr(savePublic(pub), S_OK, "PublicKeySave a new file");
    const std::wstring pubAcl = DaclText(pub, &isProtected);
    Check(!pubAcl.empty() && pubAcl == DaclText(plain) && !isProtected, "a new public key file inherits the folder's access");
    Check(MakeFile(shared) && GrantEveryone(shared), "a public file with its own access list");
    const std::wstring sharedAcl = DaclText(shared);
    CheckHr(savePublic(shared), S_OK, "PublicKeySave over it");
    Check(DaclText(shared) == sharedAcl, "the replaced public key file keeps its access list");
    Check(LoadedKey(shared, true) == key, "the replaced public key file holds the key");

    // A hidden file stays hidden.
    const std::wstring hidden = Path(L"hidden.pem");
    Check(MakeFile(hidden, FILE_ATTRIBUTE_HIDDEN), "a hidden file");
    CheckHr(save(hidden), S_OK, "Save over a hidden file");
    const DWORD attributes = GetFileAttributesW(hidden.c_str());
    Check(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN), "the file stays hidden");
    Check(LoadedKey(hidden, false) == key, "the hidden file holds the key");

    // A file another handle holds open (sharing everything) is written in place.
    const std::wstring held = Path(L"held.pem");
    Check(MakeFile(held), "a file to hold open");
    HANDLE holder = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    Check(holder != INVALID_HANDLE_VALUE, "held open");
    CheckHr(save(held), S_OK, "Save over a file held open");
    Check(LoadedKey(held, false) == key, "the held file holds the key");
    // Narrowing the access of a file in place is Windows' own; Wine's file system shows only modes.
    if (KeepsDescriptors()) Check(IsOwnerOnly(held), "the held file is owner-only");
    CheckHr(savePublic(held), S_OK, "PublicKeySave over a file held open");
    if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
    Check(LoadedKey(held, true) == key, "the held file holds the public key");

    // Devices are written where they are.
    CheckHr(save(L"NUL"), S_OK, "Save to NUL");
    CheckHr(savePublic(L"NUL"), S_OK, "PublicKeySave to NUL");

    // Nothing left beside the targets.
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(Path(L".*.tmp").c_str(), &found);
    Check(search == INVALID_HANDLE_VALUE, "no temporary file left");
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
}

}  // namespace client
