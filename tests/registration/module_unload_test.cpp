// The module unloaded by its host after its last object: the crypto library's random method,
// which points into the module, keeps working, and loading the module again serves again.
#include <dlfcn.h>
#include <openssl/rand.h>

#include "platform/linux/wincrypt.h"
#include "tests/registration/registration_support.h"

namespace {

TEST(ModuleUnloadFreshProcess, RandomBytesAfterUnloadAndReload) {
    // The body needs a process where the module and the crypto library have not been used yet, so
    // the ModuleUnload test at the end of the file starts this suite in a process of its own.
    REQUIRE_FRESH_PROCESS();
    // The second round loads the module again after the first has closed it, with the random
    // method from the first round already installed.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        void* handle = dlopen(HVN_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        auto getClassObject = reinterpret_cast<PFN_DllGetClassObject>(dlsym(handle, "DllGetClassObject"));
        auto canUnloadNow = reinterpret_cast<PFN_DllCanUnloadNow>(dlsym(handle, "DllCanUnloadNow"));
        ASSERT_TRUE(getClassObject && canUnloadNow);
        IClassFactory* factory = nullptr;
        ASSERT_EQ(getClassObject(CLSID_Keys, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
        IKeys* keys = nullptr;
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IKeys, reinterpret_cast<void**>(&keys)), S_OK);
        factory->Release();
        EXPECT_EQ(RAND_status(), 1);
        keys->Release();
        // Factory and object are both released by now, so the module has to report that it can go
        // before dlclose is called.
        ASSERT_EQ(canUnloadNow(), S_OK);
        ASSERT_EQ(dlclose(handle), 0);

        // Taken after dlclose, so only the request below can raise the count.
        ULONGLONG served = PlatformRandomCallsServed();
        unsigned char bytes[32] = {};
        EXPECT_EQ(RAND_bytes(bytes, sizeof bytes), 1);
        EXPECT_EQ(RAND_status(), 1);
        EXPECT_GT(PlatformRandomCallsServed(), served) << "the bytes still come from the system generator";
    }
}

TEST(ModuleUnload, RandomBytesAfterUnloadAndReload) { hvntest::RunInFreshProcess("ModuleUnloadFreshProcess"); }

}  // namespace
