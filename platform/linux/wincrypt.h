// The CryptoAPI random generator, over getrandom(2).
#pragma once

#include "platform/linux/types.h"

using HCRYPTPROV = uintptr_t;

constexpr DWORD PROV_RSA_FULL = 1;
constexpr DWORD CRYPT_VERIFYCONTEXT = 0xF0000000u;

extern "C" {
HVN_PLATFORM_API BOOL CryptAcquireContextA(HCRYPTPROV* phProv, LPCSTR szContainer, LPCSTR szProvider,
                                           DWORD dwProvType, DWORD dwFlags);
HVN_PLATFORM_API BOOL CryptGenRandom(HCRYPTPROV hProv, DWORD dwLen, BYTE* pbBuffer);
HVN_PLATFORM_API BOOL CryptReleaseContext(HCRYPTPROV hProv, DWORD dwFlags);

// Test hooks: make the generator fail, and count the bytes and calls it served.
HVN_PLATFORM_API void PlatformTestSetRandomFailure(BOOL fail);
HVN_PLATFORM_API ULONGLONG PlatformRandomBytesServed();
HVN_PLATFORM_API ULONGLONG PlatformRandomCallsServed();
}
