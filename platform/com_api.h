// COM, OLE Automation and the Win32 calls the component uses: the real SDK headers on Windows,
// our own stand-in (platform/linux/) elsewhere. Component code includes this header only.
#pragma once

#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <olectl.h>
#include <wincrypt.h>

// The module links everything statically; nothing of ours is imported or exported by name.
#define HVN_PLATFORM_API

#else

#include "platform/linux/codepage.h"
#include "platform/linux/com.h"
#include "platform/linux/dispatch.h"
#include "platform/linux/errorinfo.h"
#include "platform/linux/oleauto.h"
#include "platform/linux/typeinfo.h"
#include "platform/linux/types.h"
#include "platform/linux/unknown.h"
#include "platform/linux/wincrypt.h"

#endif

#include <string>

// OLECHAR is char16_t in the stand-in and WCHAR on Windows; text in OLE units is this string.
using OleString = std::basic_string<OLECHAR>;
