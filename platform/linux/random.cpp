// The CryptoAPI random generator over getrandom(2). Contexts are plain numbers kept in a set,
// so a stale or foreign handle is refused rather than trusted.
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <set>

#include "platform/linux/wincrypt.h"

namespace {

std::atomic<bool> g_failRandom{false};
std::atomic<ULONGLONG> g_bytesServed{0};
std::atomic<ULONGLONG> g_callsServed{0};

std::mutex g_contextsLock;
std::set<HCRYPTPROV> g_contexts;
HCRYPTPROV g_nextContext = 1;

bool IsOpen(HCRYPTPROV h) {
    std::lock_guard<std::mutex> guard(g_contextsLock);
    return g_contexts.count(h) != 0;
}

// Fills the whole buffer or fails; getrandom may return fewer bytes or be interrupted.
bool FillFromKernel(BYTE* buffer, size_t length) {
    size_t done = 0;
    while (done < length) {
        ssize_t got = getrandom(buffer + done, length - done, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(got);
    }
    return true;
}

}  // namespace

extern "C" {

BOOL CryptAcquireContextA(HCRYPTPROV* phProv, LPCSTR szContainer, LPCSTR /*szProvider*/, DWORD dwProvType,
                          DWORD dwFlags) {
    if (!phProv) return FALSE;
    if (g_failRandom.load()) return FALSE;
    // Only verification contexts exist here: there are no key containers.
    if (dwProvType != PROV_RSA_FULL || !(dwFlags & CRYPT_VERIFYCONTEXT) || szContainer) return FALSE;
    std::lock_guard<std::mutex> guard(g_contextsLock);
    HCRYPTPROV h = g_nextContext++;
    g_contexts.insert(h);
    *phProv = h;
    return TRUE;
}

BOOL CryptGenRandom(HCRYPTPROV hProv, DWORD dwLen, BYTE* pbBuffer) {
    if (g_failRandom.load() || !IsOpen(hProv)) return FALSE;
    if (dwLen > 0) {
        if (!pbBuffer || !FillFromKernel(pbBuffer, dwLen)) return FALSE;
    }
    g_bytesServed.fetch_add(dwLen);
    g_callsServed.fetch_add(1);
    return TRUE;
}

BOOL CryptReleaseContext(HCRYPTPROV hProv, DWORD dwFlags) {
    if (dwFlags != 0) return FALSE;
    std::lock_guard<std::mutex> guard(g_contextsLock);
    return g_contexts.erase(hProv) ? TRUE : FALSE;
}

void PlatformTestSetRandomFailure(BOOL fail) { g_failRandom.store(fail != FALSE); }

ULONGLONG PlatformRandomBytesServed() { return g_bytesServed.load(); }

ULONGLONG PlatformRandomCallsServed() { return g_callsServed.load(); }

}  // extern "C"
