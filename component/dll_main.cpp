// Process attach and detach of the module: the loader's notifications on Linux.
#include "component/module.h"

namespace {

__attribute__((constructor)) void ProcessAttach() {
    // Thread notifications do not exist here, and the library is called directly, so attach
    // has nothing further to bind.
    ModulePath();
}

__attribute__((destructor)) void ProcessDetach() {}

}  // namespace
