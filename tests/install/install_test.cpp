// The installed tree under a --prefix of its own: a client built with pkg-config and one built
// with find_package both create the Keys object and call it; the installed tool finds its module.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/test_support.h"

namespace {

std::string Q(const std::string& word) { return "'" + word + "'"; }

// The client: registration-free, by the module path its build system gives it.
const char* kClient = R"(#include <cstdio>
#include "component/hvnkeys.h"
int main() {
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObjectFromModule(HVNKEYS_MODULE_PATH, CLSID_Keys, IID_IClassFactory,
                                            reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) { std::printf("class object 0x%08X\n", static_cast<unsigned>(hr)); return 1; }
    IKeys* keys = nullptr;
    hr = factory->CreateInstance(nullptr, IID_IKeys, reinterpret_cast<void**>(&keys));
    factory->Release();
    if (FAILED(hr)) { std::printf("instance 0x%08X\n", static_cast<unsigned>(hr)); return 1; }
    VARIANT bits;
    VariantInit(&bits);
    bits.vt = VT_I4;
    bits.lVal = 1024;
    SHORT count = 0;
    hr = keys->Generate(RSAkey, bits);
    if (SUCCEEDED(hr)) hr = keys->get_BitCount(RSAkey, &count);
    keys->Release();
    std::printf("%d 0x%08X\n", count, static_cast<unsigned>(hr));
    return FAILED(hr);
}
)";

const char* kCMakeLists = R"(cmake_minimum_required(VERSION 3.20)
project(client CXX)
set(CMAKE_CXX_STANDARD 20)
find_package(hvnKeys REQUIRED)
add_executable(client client.cpp)
target_link_libraries(client PRIVATE hvnKeys::hvnKeys)
)";

TEST(Install, PrefixConsumersBuildWithPkgConfigAndCMakeAndCallTheObject) {
    REQUIRE_TOOL("cmake");
    REQUIRE_TOOL("pkg-config");
    hvntest::TempDir dir;
    const std::string prefix = dir.File("prefix");
    ASSERT_EQ(hvntest::Run("cmake --install " + Q(HVN_BINARY_DIR) + " --prefix " + Q(prefix) + " >/dev/null").status, 0);
    for (const char* installed : {"bin/hvnkeys", "bin/hvnregsvr", "share/man/man1/hvnkeys.1",
                                  "share/bash-completion/completions/hvnkeys", "include/hvnkeys/component/hvnkeys.h"})
        EXPECT_TRUE(std::filesystem::exists(prefix + "/" + installed)) << installed;
    // Only what a client needs: none of the platform's inner headers.
    EXPECT_FALSE(std::filesystem::exists(prefix + "/include/hvnkeys/platform/linux/registry_store.h"));
    EXPECT_FALSE(std::filesystem::exists(prefix + "/include/hvnkeys/component/keys.h"));
    EXPECT_FALSE(std::filesystem::exists(prefix + "/include/hvnkeys/platform/linux/std_dispatch.h"));
    hvntest::CommandResult version = hvntest::Run(Q(prefix + "/bin/hvnkeys") + " --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_NE(version.output.find("component 1.3.0.16"), std::string::npos) << version.output;

    // The completion offers commands, and the formats the installed tool's own help names.
    auto complete = [&](const std::string& words) {
        return hvntest::Run("bash -c " + Q("source " + prefix + "/share/bash-completion/completions/hvnkeys; COMP_WORDS=(" +
                                           words + "); COMP_CWORD=$((${#COMP_WORDS[@]}-1)); _hvnkeys; echo \"${COMPREPLY[*]}\""))
            .output;
    };
    EXPECT_EQ(complete(Q(prefix + "/bin/hvnkeys") + " gen"), "generate\n");
    EXPECT_NE(complete(Q(prefix + "/bin/hvnkeys") + " convert -f \"\"").find("pkcs8"), std::string::npos);
    EXPECT_EQ(complete(Q(prefix + "/bin/hvnkeys") + " fingerprint -E sha"), "sha1 sha256\n");

    // Moved after installing: both consumers still find everything from where the files are.
    const std::string moved = dir.File("moved");
    std::filesystem::rename(prefix, moved);
    hvntest::WriteFile(dir.File("client.cpp"), kClient);
    const std::string flags = HVN_CONSUMER_FLAGS;
    // As a makefile would: the flags and the module path straight from pkg-config.
    const std::string pc = "PKG_CONFIG_PATH=" + Q(moved + "/lib/pkgconfig") + " pkg-config ";
    std::string build = Q(HVN_CXX_COMPILER) + " -std=c++20 " + flags + " " + Q(dir.File("client.cpp")) +
                        " -DHVNKEYS_MODULE_PATH=\"\\\"$(" + pc + "--variable=module hvnkeys)\\\"\" $(" + pc +
                        "--cflags --libs hvnkeys) -o " + Q(dir.File("pc-client"));
    ASSERT_EQ(hvntest::Run(build).status, 0) << build;
    hvntest::CommandResult pcRun = hvntest::Run(Q(dir.File("pc-client")));
    EXPECT_EQ(pcRun.output, "1024 0x00000000\n");

    std::filesystem::create_directory(dir.File("cm"));
    hvntest::WriteFile(dir.File("cm/CMakeLists.txt"), kCMakeLists);
    std::filesystem::copy_file(dir.File("client.cpp"), dir.File("cm/client.cpp"));
    std::string configure = "cmake -S " + Q(dir.File("cm")) + " -B " + Q(dir.File("cm/build")) +
                            " -DCMAKE_PREFIX_PATH=" + Q(moved) + " -DCMAKE_CXX_COMPILER=" + Q(HVN_CXX_COMPILER) +
                            " -DCMAKE_CXX_FLAGS=" + Q(flags) + " -DCMAKE_EXE_LINKER_FLAGS=" + Q(flags) + " >/dev/null";
    ASSERT_EQ(hvntest::Run(configure).status, 0) << configure;
    ASSERT_EQ(hvntest::Run("cmake --build " + Q(dir.File("cm/build")) + " >/dev/null").status, 0);
    hvntest::CommandResult cmRun = hvntest::Run(Q(dir.File("cm/build/client")));
    EXPECT_EQ(cmRun.output, "1024 0x00000000\n");
}

}  // namespace
