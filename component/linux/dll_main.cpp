// Process attach and detach of the module: the loader's notifications on Linux.
#include "component/keys_typeinfo.h"
#include "component/module.h"

namespace {

__attribute__((constructor)) void ProcessAttach() {
    // Thread notifications do not exist here, and the library is called directly, so attach
    // has nothing further to bind.
    ModulePath();
}

// Shuts the server module down: the cached type information goes. The class object is a
// static of the module and goes with it.
__attribute__((destructor)) void ProcessDetach() { ReleaseKeysTypeInfo(); }

}  // namespace
