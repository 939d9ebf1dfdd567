// The Win32-shaped registry calls over the registry store. A handle names a key by its path;
// each call reads or replaces the file as one step.
#include "platform/linux/registry.h"

#include <cstring>
#include <new>
#include <string>

#include "platform/linux/registry_store.h"

// Serves open, create, query, set, delete and enumerate calls by turning a handle into a path and
// running a callback on the key tree through the store's Read or Update. A handle has no link into
// the tree, so a key can vanish while handles to it remain; value and enumeration calls look the
// path up again and then return ERROR_KEY_DELETED. NewHandle allocates handles and RegCloseKey
// frees them, except HKEY_CLASSES_ROOT, a fixed value standing for the empty path. Query results
// are copied into locals inside the callback and reach the caller's buffers after it.
struct HVN_REGKEY {
    std::string path;
};

namespace {

using hvn::reg::Node;

bool BasePath(HKEY key, std::string& path) {
    // Must be tested before key->path is read, because the root constant is not an object from
    // NewHandle.
    if (key == HKEY_CLASSES_ROOT) {
        path.clear();
        return true;
    }
    if (!key) return false;
    path = key->path;
    return true;
}

LONG NewHandle(const std::string& path, HKEY* out) {
    HKEY handle = new (std::nothrow) HVN_REGKEY{path};
    if (!handle) return ERROR_OUTOFMEMORY;
    *out = handle;
    return ERROR_SUCCESS;
}

std::string Name(LPCSTR name) { return name ? name : ""; }

// Copies text and its terminator into a caller's buffer of *size bytes.
LONG CopyOut(const std::string& text, BYTE* data, DWORD* size) {
    // The terminator counts: "abc" needs 4 bytes. A null buffer just reports that size, and a
    // buffer of 3 gets ERROR_MORE_DATA with *size set to 4 and nothing copied.
    DWORD needed = static_cast<DWORD>(text.size() + 1);
    if (!data) {
        if (size) *size = needed;
        return ERROR_SUCCESS;
    }
    if (!size) return ERROR_INVALID_PARAMETER;
    if (*size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    std::memcpy(data, text.c_str(), needed);
    *size = needed;
    return ERROR_SUCCESS;
}

}  // namespace

LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM, HKEY* phkResult) {
    std::string base;
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    if (!BasePath(hKey, base)) return ERROR_INVALID_HANDLE;
    std::string path = hvn::reg::JoinPath(base, Name(lpSubKey));
    // The key must exist at this moment for a handle to be given; later calls do not rely on it
    // still being there.
    LONG status = hvn::reg::Read([&](const Node& root) {
        return hvn::reg::Find(root, path) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
    return status == ERROR_SUCCESS ? NewHandle(path, phkResult) : status;
}

LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR, DWORD, REGSAM, void*, HKEY* phkResult,
                     DWORD* lpdwDisposition) {
    std::string base;
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    if (!BasePath(hKey, base)) return ERROR_INVALID_HANDLE;
    std::string path = hvn::reg::JoinPath(base, Name(lpSubKey));
    // A path with no components is the root itself, which cannot be created.
    if (hvn::reg::SplitPath(path).empty()) return ERROR_INVALID_PARAMETER;
    bool existed = false;
    LONG status = hvn::reg::Update([&](Node& root) {
        // Has to come before Create, after which the key would be found every time. Both run
        // inside one Update, so the answer fits the tree that is changed.
        existed = hvn::reg::Find(root, path) != nullptr;
        hvn::reg::Create(root, path);
        return ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS) return status;
    if (lpdwDisposition) *lpdwDisposition = existed ? 2u : 1u;  // opened existing / created new
    return NewHandle(path, phkResult);
}

// Closing the root succeeds and frees nothing. Any other handle is deleted and must not be used or
// closed again.
LONG RegCloseKey(HKEY hKey) {
    if (hKey == HKEY_CLASSES_ROOT) return ERROR_SUCCESS;
    if (!hKey) return ERROR_INVALID_HANDLE;
    delete hKey;
    return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
    std::string path;
    if (!BasePath(hKey, path)) return ERROR_INVALID_HANDLE;
    if (dwType != REG_SZ) return ERROR_INVALID_PARAMETER;
    std::string data = lpData ? std::string(reinterpret_cast<const char*>(lpData), cbData) : std::string();
    // Callers may count the terminator or not: "abc" stores the same three characters with cbData
    // 3 or 4. Only one trailing zero is dropped; a zero left inside the text is refused, as
    // CopyOut's callers read the value as a C string.
    if (!data.empty() && data.back() == '\0') data.pop_back();
    if (data.find('\0') != std::string::npos) return ERROR_INVALID_PARAMETER;
    return hvn::reg::Update([&](Node& root) {
        Node* node = hvn::reg::Find(root, path);
        // Setting a value does not bring back a key that was deleted after the handle was opened.
        if (!node) return ERROR_KEY_DELETED;
        hvn::reg::SetValue(*node, Name(lpValueName), data);
        return ERROR_SUCCESS;
    });
}

LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, DWORD*, DWORD* lpType, BYTE* lpData, DWORD* lpcbData) {
    std::string path;
    if (!BasePath(hKey, path)) return ERROR_INVALID_HANDLE;
    std::string value;
    LONG status = hvn::reg::Read([&](const Node& root) {
        const Node* node = hvn::reg::Find(root, path);
        if (!node) return ERROR_KEY_DELETED;
        const std::string* found = hvn::reg::GetValue(*node, Name(lpValueName));
        if (!found) return ERROR_FILE_NOT_FOUND;
        value = *found;
        return ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS) return status;
    // RegSetValueExA accepts no other type, so the type is not looked up. It is written even when
    // CopyOut then reports that the buffer is too small.
    if (lpType) *lpType = REG_SZ;
    return CopyOut(value, lpData, lpcbData);
}

LONG RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
    std::string path;
    if (!BasePath(hKey, path)) return ERROR_INVALID_HANDLE;
    return hvn::reg::Update([&](Node& root) {
        Node* node = hvn::reg::Find(root, path);
        if (!node) return ERROR_KEY_DELETED;
        // Values are keyed by folded name, so the caller's name has to be folded before the erase.
        return node->values.erase(hvn::reg::Fold(Name(lpValueName))) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

LONG RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
    std::string base;
    if (!BasePath(hKey, base)) return ERROR_INVALID_HANDLE;
    // An empty subkey would name the handle's own key; this call deletes only keys below it.
    if (hvn::reg::SplitPath(Name(lpSubKey)).empty()) return ERROR_INVALID_PARAMETER;
    std::string path = hvn::reg::JoinPath(base, Name(lpSubKey));
    return hvn::reg::Update([&](Node& root) {
        Node* node = hvn::reg::Find(root, path);
        if (!node) return ERROR_FILE_NOT_FOUND;
        // Subkeys block the deletion, while values do not and go with the key. RegDeleteTreeA
        // removes a key together with its subkeys.
        if (!node->children.empty()) return ERROR_ACCESS_DENIED;
        hvn::reg::Remove(root, path);
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey) {
    std::string base;
    if (!BasePath(hKey, base)) return ERROR_INVALID_HANDLE;
    std::string path = hvn::reg::JoinPath(base, Name(lpSubKey));
    // Judged from the subkey name alone, since the joined path is not empty when the handle names
    // a key below the root.
    bool whole = hvn::reg::SplitPath(Name(lpSubKey)).empty();
    return hvn::reg::Update([&](Node& root) {
        Node* node = hvn::reg::Find(root, path);
        if (!node) return ERROR_FILE_NOT_FOUND;
        if (whole) {
            // A null subkey clears what is below the key, keeping the key itself.
            node->children.clear();
            node->values.clear();
            return ERROR_SUCCESS;
        }
        hvn::reg::Remove(root, path);
        return ERROR_SUCCESS;
    });
}

LONG RegEnumKeyA(HKEY hKey, DWORD dwIndex, LPSTR lpName, DWORD cchName) {
    std::string path;
    if (!BasePath(hKey, path)) return ERROR_INVALID_HANDLE;
    std::string name;
    LONG status = hvn::reg::Read([&](const Node& root) {
        const Node* node = hvn::reg::Find(root, path);
        if (!node) return ERROR_KEY_DELETED;
        // The index is a position in the current map, looked up afresh on each call. Deleting
        // entry 0 moves entry 1 into its place, so a loop that deletes as it enumerates should
        // keep asking for index 0.
        if (dwIndex >= node->children.size()) return ERROR_NO_MORE_ITEMS;
        auto it = node->children.begin();
        std::advance(it, dwIndex);
        // Takes the name stored in the node rather than the map's key.
        name = it->second->name;
        return ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS) return status;
    // The length is passed by value, so the caller learns that the buffer is too small but not how
    // much is needed.
    if (!lpName || cchName < name.size() + 1) return ERROR_MORE_DATA;
    std::memcpy(lpName, name.c_str(), name.size() + 1);
    return ERROR_SUCCESS;
}

LONG RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, DWORD* lpcchValueName, DWORD*, DWORD* lpType,
                   BYTE* lpData, DWORD* lpcbData) {
    std::string path;
    if (!BasePath(hKey, path)) return ERROR_INVALID_HANDLE;
    if (!lpValueName || !lpcchValueName) return ERROR_INVALID_PARAMETER;
    std::string name, data;
    LONG status = hvn::reg::Read([&](const Node& root) {
        const Node* node = hvn::reg::Find(root, path);
        if (!node) return ERROR_KEY_DELETED;
        if (dwIndex >= node->values.size()) return ERROR_NO_MORE_ITEMS;
        auto it = node->values.begin();
        std::advance(it, dwIndex);
        // The stored pair is the value's name and its data; the map key is the folded form and is
        // not shown to callers.
        name = it->second.first;
        data = it->second.second;
        return ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS) return status;
    // The size counts the terminator on input and on this failure, but not on success: for "Path"
    // a buffer of 4 is refused with 5 written back, and a buffer of 5 succeeds with 4.
    if (*lpcchValueName < name.size() + 1) {
        *lpcchValueName = static_cast<DWORD>(name.size() + 1);
        return ERROR_MORE_DATA;
    }
    std::memcpy(lpValueName, name.c_str(), name.size() + 1);
    *lpcchValueName = static_cast<DWORD>(name.size());  // without the terminator, as the real call
    if (lpType) *lpType = REG_SZ;
    if (!lpData && !lpcbData) return ERROR_SUCCESS;
    // By now the name and type are written, so ERROR_MORE_DATA from here means only the data did
    // not fit. The caller must reset the name size before retrying, as it now excludes the
    // terminator.
    return CopyOut(data, lpData, lpcbData);
}
