// Process attach and detach of the module: the loader's notifications on Windows.
#include "component/keys_typeinfo.h"
#include "component/module.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
    } else if (reason == DLL_PROCESS_DETACH && !reserved) {
        // Only on FreeLibrary: at process exit oleaut32 may already be gone, and the process
        // takes the type information with it anyway.
        ReleaseKeysTypeInfo();
    }
    return TRUE;
}
