// Resources read from a module file: every size the file claims is checked against the file.
#include <elf.h>
#include <link.h>
#include <sys/resource.h>

#include <fstream>

#include "platform/linux/com.h"
#include "platform/linux/resource.h"
#include "platform/linux/typeinfo.h"
#include "tests/support/test_support.h"

namespace {

constexpr char kNames[] = "\0.shstrtab\0hvnres.TYPELIB.1\0";
constexpr char kPayload[] = "library text";

// A small module file: the ELF header, three section headers (null, names, resource), the name
// table and the resource bytes. `namesSize` and `resourceSize` are what the headers claim.
std::string ModuleFile(uint64_t namesSize, uint64_t resourceSize, uint64_t tableOffset = sizeof(ElfW(Ehdr))) {
    ElfW(Ehdr) header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
    header.e_shoff = tableOffset;
    header.e_shentsize = sizeof(ElfW(Shdr));
    header.e_shnum = 3;
    header.e_shstrndx = 1;
    const uint64_t namesAt = sizeof header + 3 * sizeof(ElfW(Shdr));
    ElfW(Shdr) sections[3]{};
    sections[1] = {1, SHT_STRTAB, 0, 0, namesAt, namesSize, 0, 0, 1, 0};
    sections[2] = {11, SHT_PROGBITS, 0, 0, namesAt + sizeof kNames, resourceSize, 0, 0, 1, 0};
    std::string file(reinterpret_cast<const char*>(&header), sizeof header);
    file.append(reinterpret_cast<const char*>(sections), sizeof sections);
    file.append(kNames, sizeof kNames);
    file.append(kPayload, sizeof kPayload);
    return file;
}

HRESULT LoadResource(const std::string& path, std::string* bytes = nullptr) {
    BYTE* data = nullptr;
    UINT size = 0;
    HRESULT hr = PlatformLoadModuleResource(path.c_str(), "TYPELIB", 1, &data, &size);
    if (SUCCEEDED(hr) && bytes) bytes->assign(reinterpret_cast<const char*>(data), size);
    CoTaskMemFree(data);
    return hr;
}

// Allows the process about 256 MiB of memory beyond what it holds now, so that a claimed size
// that were allocated fails the test instead of passing slowly.
void LimitMemory() {
    std::ifstream status("/proc/self/status");
    std::string line;
    rlim_t dataKiB = 0;
    while (std::getline(status, line))
        if (line.rfind("VmData:", 0) == 0) dataKiB = std::stoull(line.substr(7));
    ASSERT_GT(dataKiB, 0u);
    rlimit limit{(dataKiB << 10) + (256u << 20), RLIM_INFINITY};
    ASSERT_EQ(setrlimit(RLIMIT_DATA, &limit), 0);
}

TEST(ModuleResourceFreshProcess, ClaimedSizesBeyondTheFileAllocateNothing) {
    REQUIRE_FRESH_PROCESS();
    hvntest::TempDir dir;
    const std::string path = dir.File("module.so");
    hvntest::WriteFile(path, ModuleFile(sizeof kNames, sizeof kPayload));
    std::string bytes;
    ASSERT_EQ(LoadResource(path, &bytes), S_OK);
    EXPECT_EQ(bytes, std::string(kPayload, sizeof kPayload));

    LimitMemory();
    struct Case {
        const char* what;
        uint64_t namesSize, resourceSize, tableOffset;
    };
    const Case cases[] = {
        {"name table of 3 GB", 3ull << 30, sizeof kPayload, sizeof(ElfW(Ehdr))},
        {"name table of 2^62 bytes", 1ull << 62, sizeof kPayload, sizeof(ElfW(Ehdr))},
        {"resource of 2 GB", sizeof kNames, 0x7FFF0000, sizeof(ElfW(Ehdr))},
        {"resource one byte past the end", sizeof kNames, sizeof kPayload + 1, sizeof(ElfW(Ehdr))},
        {"section table past the end", sizeof kNames, sizeof kPayload, 1ull << 40},
    };
    for (const Case& c : cases) {
        const std::string file = ModuleFile(c.namesSize, c.resourceSize, c.tableOffset);
        ASSERT_LT(file.size(), 1024u);
        hvntest::WriteFile(path, file);
        EXPECT_EQ(LoadResource(path), TYPE_E_CANTLOADLIBRARY) << c.what;
    }
}

TEST(ModuleResource, ClaimedSizesBeyondTheFileAllocateNothing) {
    hvntest::RunInFreshProcess("ModuleResourceFreshProcess");
}

}  // namespace
