// Code page conversion. The ANSI code page is Windows-1252, extended so that all 256 bytes
// round-trip (the five undefined bytes map to the C1 controls of the same value).
#pragma once

#include "platform/linux/types.h"

constexpr UINT CP_ACP = 0;
constexpr UINT CP_THREAD_ACP = 3;
constexpr UINT CP_UTF8 = 65001;

extern "C" {
// As on Windows: cbMultiByte -1 converts up to and including the terminator; cchWideChar 0 asks
// for the needed length. Returns the number of units written (or needed), 0 on failure.
HVN_PLATFORM_API int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                                         LPOLESTR lpWideCharStr, int cchWideChar);
// Characters outside the page become the default character ("?" when none is given).
HVN_PLATFORM_API int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCOLESTR lpWideCharStr, int cchWideChar,
                                         LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                                         BOOL* lpUsedDefaultChar);

// File names are bytes here and UTF-16 in the interfaces. Valid UTF-8 converts as UTF-8, and
// every other byte travels as the unit U+DC80 + byte, so each name comes back byte for byte.
// Same conventions as the two calls above (-1 for a terminated string, 0 capacity asks for the
// length); 0 on bad arguments. An empty name converts to nothing (0).
HVN_PLATFORM_API int PlatformFileNameToWide(LPCSTR name, int cbName, LPOLESTR out, int cchOut);
HVN_PLATFORM_API int PlatformFileNameFromWide(LPCOLESTR name, int cchName, LPSTR out, int cbOut);
}
