// What differs in how a module presents itself: how its entry points are exported, how a
// constant becomes one of its resources, and the system kind its type library registers for.
#pragma once

#include "platform/com_api.h"

#if defined(_WIN32)

// The .def file names the exports; the resource script carries the resources.
#define HVN_EXPORT extern "C" __stdcall
#define HVN_RESOURCE(type, id)
inline constexpr SYSKIND kModuleSysKind = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;

#else

#include "platform/linux/resource.h"

#define HVN_EXPORT extern "C" __attribute__((visibility("default")))
inline constexpr SYSKIND kModuleSysKind = SYS_LINUX;

#endif
