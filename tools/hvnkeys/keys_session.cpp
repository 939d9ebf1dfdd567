/*
 * Finds the component module near the running executable, loads its class factory once, makes
 * Keys2 objects from it and turns failed HRESULTs into ToolError text. NewKeys walks the candidate
 * paths until one yields a factory, then applies the stored work limit to the new object, so
 * SetKdfWorkLimit has to run before the object it should govern is made. Check and DescribeFailure
 * read the thread's error object and so belong directly after the failed call.
 */
#include "tools/hvnkeys/keys_session.h"

#include <unistd.h>

#include <cstdio>
#include <optional>

#include "platform/linux/com.h"
#include "platform/linux/errorinfo.h"
#include "tools/hvnkeys/tool_error.h"

// The installed library directory as seen from the installed tool's directory.
#ifndef HVN_MODULE_RELDIR
#define HVN_MODULE_RELDIR "../lib"
#endif
#ifndef HVN_LIBRARY_ARCHITECTURE
#define HVN_LIBRARY_ARCHITECTURE ""
#endif

namespace hvntool {
namespace {

constexpr const char* kModuleName = "libhvnKeys.so";

// Keeps the trailing slash, so callers append names directly: a tool at "/opt/x/bin/hvnkeys" gives
// "/opt/x/bin/". readlink writes no terminating NUL, hence the string built from the returned
// length.
std::string ToolDirectory() {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "./";
    std::string dir(self, static_cast<size_t>(n));
    return dir.erase(dir.find_last_of('/') + 1);
}

std::string HexStatus(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

}  // namespace

std::vector<std::string> ModuleCandidates() {
    std::string dir = ToolDirectory();
    std::vector<std::string> paths{dir + kModuleName, dir + HVN_MODULE_RELDIR "/" + kModuleName};
    if (*HVN_LIBRARY_ARCHITECTURE) paths.push_back(dir + "../lib/" HVN_LIBRARY_ARCHITECTURE "/" + kModuleName);
    paths.push_back(dir + "../lib/" + kModuleName);
    return paths;
}

namespace {
// Optional, so that a limit of 0 is still passed on while an unset one leaves the component's
// default alone.
std::optional<LONG> g_kdfWorkLimit;
}  // namespace

void SetKdfWorkLimit(LONG rounds) { g_kdfWorkLimit = rounds; }

ComPtr<IKeys2> NewKeys() {
    // Kept for the life of the process, as the module is.
    static IClassFactory* factory = nullptr;
    if (!factory) {
        HRESULT hr = E_FAIL;
        std::string tried;
        for (const std::string& path : ModuleCandidates()) {
            // Skipping an unreadable path leaves tried empty, which is how the errors below tell a
            // module that was not found from one that would not load.
            if (access(path.c_str(), R_OK) != 0) continue;
            hr = CoGetClassObjectFromModule(path.c_str(), CLSID_Keys2, IID_IClassFactory,
                                            reinterpret_cast<void**>(&factory));
            if (SUCCEEDED(hr)) break;
            tried = path;
        }
        if (!factory) {
            if (tried.empty()) throw ToolError(std::string("cannot find the component module ") + kModuleName);
            throw ToolError(tried + ": cannot load the component module (" + HexStatus(hr) + ")");
        }
    }
    ComPtr<IKeys2> keys;
    HRESULT hr = factory->CreateInstance(nullptr, IID_IKeys2, reinterpret_cast<void**>(keys.put()));
    if (FAILED(hr)) throw ToolError("cannot create the Keys object (" + HexStatus(hr) + ")");
    if (g_kdfWorkLimit && FAILED(hr = keys->put_KdfWorkLimit(*g_kdfWorkLimit)))
        throw ToolError("cannot set the key derivation limit (" + HexStatus(hr) + ")");
    return keys;
}

int ComponentCode(HRESULT hr) {
    // For example, 0x800A7536 has facility 10 (FACILITY_CONTROL) and low word 0x7536, so the
    // result is 30006.
    if (!FAILED(hr) || HRESULT_FACILITY(hr) != FACILITY_CONTROL) return 0;
    return static_cast<int>(HRESULT_CODE(hr));
}

std::string DescribeFailure(HRESULT hr) {
    std::string description;
    IErrorInfo* info = nullptr;
    // Fetched before hr is examined, so the error object is taken off the thread whatever kind of
    // failure this is. GetErrorInfo passes ownership to the caller, hence the Release.
    if (GetErrorInfo(0, &info) == S_OK && info) {
        Bstr text;
        if (SUCCEEDED(info->GetDescription(text.put()))) description = text.Bytes();
        info->Release();
    }
    int code = ComponentCode(hr);
    // Only the component's own failures come with their description; any other status may
    // find an older error object, so it is named by its value alone.
    if (code) return (description.empty() ? std::string("Unrecognized Error.") : description) + " (" +
                     std::to_string(code) + ")";
    if (hr == E_NOTIMPL) return "Not implemented. (" + HexStatus(hr) + ")";
    if (hr == E_OUTOFMEMORY) return "Out of memory. (" + HexStatus(hr) + ")";
    return "Operation failed. (" + HexStatus(hr) + ")";
}

void Check(HRESULT hr, const std::string& subject) {
    if (FAILED(hr)) throw ToolError(subject + ": " + DescribeFailure(hr));
}

void DiscardFailure() {
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) == S_OK && info) info->Release();
}

}  // namespace hvntool
