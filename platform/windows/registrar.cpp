// The registrar over the Windows registry: the same script and replacements, applied to
// HKEY_CLASSES_ROOT step by step. Registration stops at the first failing step.
#include <string>
#include <vector>

#include "platform/registrar_script.h"
#include "platform/windows/registry_views.h"

namespace {

using hvn::registrar::Op;
using hvn::registrar::Step;

std::wstring Wide(const std::string& text) {
    // The conversion call reports an empty input as an error, so that case is answered first.
    // After it, one call measures and a second fills.
    if (text.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// Owns one registry handle and closes it on leaving scope; after a failed open the handle is still
// null and nothing is closed.
class Key {
public:
    ~Key() {
        if (m_key) RegCloseKey(m_key);
    }
    HKEY* out() { return &m_key; }
    HKEY get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

// An empty name means the key's default value. The byte count includes the terminator, so "ab" is
// stored as 6 bytes.
LONG SetString(HKEY key, const std::wstring& name, const std::wstring& data) {
    return RegSetValueExW(key, name.empty() ? nullptr : name.c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(data.c_str()),
                          static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
}

// Not found counts as success in both calls, so the outcome is the same whether the key was there,
// was already missing, or went with the first call.
LONG DeleteTree(const std::wstring& path) {
    LONG status = RegDeleteTreeW(HKEY_CLASSES_ROOT, path.c_str());
    if (status == ERROR_SUCCESS) status = RegDeleteKeyW(HKEY_CLASSES_ROOT, path.c_str());
    return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

LONG Apply(const Step& step) {
    const std::wstring path = Wide(step.path);
    // Deleting first means no old value or subkey survives under the rewritten key.
    if (step.op == Op::Replace) {
        LONG status = DeleteTree(path);
        if (status != ERROR_SUCCESS) return status;
    }
    Key key;
    // Opens the key if it exists and otherwise creates it with its missing parents. For Keep this
    // is the whole step.
    LONG status = RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                                  key.out(), nullptr);
    if (status != ERROR_SUCCESS) return status;
    if (step.op == Op::Value) return SetString(key.get(), Wide(step.name), Wide(step.data));
    if (step.hasData) return SetString(key.get(), L"", Wide(step.data));
    return ERROR_SUCCESS;
}

// A value goes only while it holds what the script wrote there.
void EraseWritten(HKEY key, const std::wstring& name, const std::wstring& data) {
    const wchar_t* valueName = name.empty() ? nullptr : name.c_str();
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, valueName, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ) return;
    // Registry strings may be stored without a terminator, so one more character is reserved. For
    // "ab" stored in 6 bytes the buffer holds 4 characters; the second query returns 6 again, and
    // wcsnlen looks at 3 and finds a length of 2.
    std::wstring current(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(current.size() * sizeof(wchar_t));
    if (RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(current.data()), &size) != ERROR_SUCCESS)
        return;
    current.resize(wcsnlen(current.c_str(), size / sizeof(wchar_t)));
    // The comparison is exact, case included, so a value edited since registration stays.
    if (current == data) RegDeleteValueW(key, valueName);
}

bool IsEmpty(HKEY key) {
    DWORD subkeys = 0, values = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS)
        return false;
    return subkeys == 0 && values == 0;
}

// Removes what a step wrote; as the Linux registrar does, a key the script only wrote into
// stays while another program's content is in it.
LONG Revert(const Step& step) {
    const std::wstring path = Wide(step.path);
    if (step.op == Op::Replace) return DeleteTree(path);
    if (step.op == Op::Keep) return ERROR_SUCCESS;
    // The result outlives the block below, whose end closes the handle before the key is deleted;
    // Windows removes a deleted key only when its last handle closes.
    bool empty = false;
    {
        Key key;
        LONG status = RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ | KEY_WRITE, key.out());
        if (status == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
        if (status != ERROR_SUCCESS) return status;
        if (step.op == Op::Value) {
            EraseWritten(key.get(), Wide(step.name), Wide(step.data));
            // A Value step leaves its key in place even if now empty; a Key step for the same path
            // removes it.
            return ERROR_SUCCESS;
        }
        if (step.hasData) EraseWritten(key.get(), L"", Wide(step.data));
        empty = IsEmpty(key.get());
    }
    if (!empty) return ERROR_SUCCESS;
    // This call refuses a key that has subkeys, so one added since the check makes it fail instead
    // of being lost.
    LONG status = RegDeleteKeyW(HKEY_CLASSES_ROOT, path.c_str());
    return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

}  // namespace

HRESULT RegistrarRunScript(const char* script, const RegistrarReplacement* replacements, UINT count,
                           BOOL doRegister) {
    if (!script || (count && !replacements)) return E_INVALIDARG;
    // Exceptions, such as a failed allocation, must not cross the C interface, so they end here as
    // an HRESULT.
    try {
        std::vector<Step> steps;
        // The whole script is parsed before the first registry call, so a malformed line late in
        // it changes nothing.
        if (!hvn::registrar::ParseScript(script, replacements, count, steps)) return E_INVALIDARG;
        if (doRegister) {
            for (const Step& step : steps) {
                LONG status = Apply(step);
                if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
            }
        } else {
            // While the module of the other bitness serves the class, the keys both views share
            // (everything outside CLSID) are still its: only this view's class keys go.
            std::wstring clsid, module;
            for (UINT i = 0; i < count; ++i) {
                const std::string name = replacements[i].name ? replacements[i].name : "";
                // The class and module are known only through replacements with exactly these
                // names; without a CLSID the shared check is skipped and every step is reverted.
                if (name == "CLSID") clsid = Wide(replacements[i].value ? replacements[i].value : "");
                if (name == "MODULE") module = Wide(replacements[i].value ? replacements[i].value : "");
            }
            const bool shared = !clsid.empty() && hvn::win::OtherViewServes(clsid, module);
            // Backwards, so children go before their parents: after "key A" and "key A\B", B is
            // removed first and A can then be found empty.
            for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
                // A prefix test: rfind limited to position 0 matches only at the start of the
                // path. It runs on the substituted path and is case-sensitive.
                if (shared && it->path.rfind("CLSID\\", 0) != 0) continue;
                LONG status = Revert(*it);
                if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
            }
        }
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}
