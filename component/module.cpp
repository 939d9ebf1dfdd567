/*
 * Keeps the module's lock count in one process-wide atomic counter.
 */
#include "component/module.h"

#include <atomic>

namespace {
std::atomic<LONG> g_lockCount{0};
}

void ModuleLock() { ++g_lockCount; }

void ModuleUnlock() { --g_lockCount; }

LONG ModuleLockCount() { return g_lockCount.load(); }
