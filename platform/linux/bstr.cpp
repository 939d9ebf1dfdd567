// BSTR: a 32-bit byte count, then the UTF-16 units, then a zero unit. The pointer handed out
// points at the first unit, so the count sits just in front of it.
#include <atomic>
#include <cstdlib>

#include "platform/linux/oleauto.h"

namespace {

std::atomic<long> g_liveStrings{0};

constexpr size_t kPrefix = sizeof(uint32_t);
constexpr size_t kTerminator = sizeof(OLECHAR);
// Largest byte count whose block still fits the 32-bit prefix with the terminator.
constexpr uint64_t kMaxBytes = 0xFFFFFFFFull - kPrefix - kTerminator - 1;

uint32_t* Header(BSTR s) { return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(s) - kPrefix); }

// A block for byteLen bytes of text, zero-terminated (two zero bytes after the text), text
// left as it is in the fresh block.
BSTR AllocateBytes(uint64_t byteLen) {
    if (byteLen > kMaxBytes) return nullptr;
    // Two zero bytes after the text, rounded up so an odd byte count still ends on a zero unit.
    size_t total = kPrefix + static_cast<size_t>(byteLen) + kTerminator + 1;
    auto* block = static_cast<char*>(std::malloc(total));
    if (!block) return nullptr;
    *reinterpret_cast<uint32_t*>(block) = static_cast<uint32_t>(byteLen);
    char* text = block + kPrefix;
    text[byteLen] = 0;
    text[byteLen + 1] = 0;
    text[byteLen + 2] = 0;
    g_liveStrings.fetch_add(1, std::memory_order_relaxed);
    return reinterpret_cast<BSTR>(text);
}

}  // namespace

extern "C" {

BSTR SysAllocString(const OLECHAR* psz) {
    if (!psz) return nullptr;
    UINT len = 0;
    while (psz[len]) ++len;
    return SysAllocStringLen(psz, len);
}

BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
    BSTR s = AllocateBytes(static_cast<uint64_t>(ui) * sizeof(OLECHAR));
    if (!s) return nullptr;
    if (strIn) std::memcpy(s, strIn, static_cast<size_t>(ui) * sizeof(OLECHAR));
    return s;
}

BSTR SysAllocStringByteLen(LPCSTR psz, UINT len) {
    BSTR s = AllocateBytes(len);
    if (!s) return nullptr;
    if (psz) std::memcpy(s, psz, len);
    return s;
}

INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len) {
    if (!pbstr) return FALSE;
    // psz may point into the old string, so copy before freeing.
    BSTR fresh = SysAllocStringLen(psz, len);
    if (!fresh) return FALSE;
    SysFreeString(*pbstr);
    *pbstr = fresh;
    return TRUE;
}

void SysFreeString(BSTR bstrString) {
    if (!bstrString) return;
    g_liveStrings.fetch_sub(1, std::memory_order_relaxed);
    std::free(Header(bstrString));
}

UINT SysStringLen(BSTR pbstr) { return pbstr ? *Header(pbstr) / sizeof(OLECHAR) : 0; }

UINT SysStringByteLen(BSTR bstr) { return bstr ? *Header(bstr) : 0; }

long PlatformLiveStringCount() { return g_liveStrings.load(std::memory_order_relaxed); }

}  // extern "C"
