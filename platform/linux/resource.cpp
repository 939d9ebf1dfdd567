/*
 * Reads a resource out of a module file without loading the module: a resource is an ELF section
 * whose name is built from its type and id. PlatformLoadModuleResource checks the arguments and
 * clears the outputs, then LoadResource goes from the ELF header to the section table, the name
 * table and the matching section. Each range taken from the file is compared with the file's size
 * before memory is allocated for it.
 */
#include "platform/linux/resource.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/com.h"
#include "platform/linux/registry.h"

namespace {

constexpr LONG ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;

class File {
public:
    explicit File(const char* path) : m_fd(::open(path, O_RDONLY | O_CLOEXEC)) {
        if (m_fd >= 0) {
            off_t end = ::lseek(m_fd, 0, SEEK_END);
            m_size = end > 0 ? static_cast<uint64_t>(end) : 0;
        }
    }
    ~File() {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    // Every size a module file gives is checked here before anything is allocated for it.
    bool Holds(uint64_t offset, uint64_t n) const { return offset <= m_size && n <= m_size - offset; }
    // Reads exactly n bytes at offset, refusing ranges outside the file.
    bool Read(uint64_t offset, void* out, uint64_t n) const {
        // Holds subtracts instead of adding, so a huge offset cannot wrap: with 100 bytes in the
        // file, offset 90 and n 20, it compares 20 with 10 and refuses.
        if (!Holds(offset, n)) return false;
        auto* p = static_cast<char*>(out);
        while (n) {
            ssize_t got = ::pread(m_fd, p, n, static_cast<off_t>(offset));
            if (got <= 0) return false;
            p += got;
            offset += static_cast<uint64_t>(got);
            n -= static_cast<uint64_t>(got);
        }
        return true;
    }

private:
    int m_fd;
    uint64_t m_size = 0;
};

HRESULT LoadResource(const char* modulePath, const char* type, UINT id, BYTE** data, UINT* size) {
    File file(modulePath);
    if (!file.ok()) return TYPE_E_CANTLOADLIBRARY;
    ElfW(Ehdr) header;
    // The module must have this process's word size. The name table's index must lie within the
    // section table, which also rejects a file with no sections.
    if (!file.Read(0, &header, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) ||
        header.e_shentsize != sizeof(ElfW(Shdr)) || header.e_shstrndx >= header.e_shnum)
        return TYPE_E_CANTLOADLIBRARY;
    if (!file.Holds(header.e_shoff, uint64_t{header.e_shnum} * sizeof(ElfW(Shdr)))) return TYPE_E_CANTLOADLIBRARY;
    std::vector<ElfW(Shdr)> sections(header.e_shnum);
    if (!file.Read(header.e_shoff, sections.data(), sections.size() * sizeof(ElfW(Shdr)))) return TYPE_E_CANTLOADLIBRARY;
    const ElfW(Shdr)& names = sections[header.e_shstrndx];
    if (!file.Holds(names.sh_offset, names.sh_size)) return TYPE_E_CANTLOADLIBRARY;
    std::string nameTable(names.sh_size, '\0');
    if (!file.Read(names.sh_offset, nameTable.data(), names.sh_size)) return TYPE_E_CANTLOADLIBRARY;

    // Type "TYPELIB" with id 1 gives "hvnres.TYPELIB.1"; the match below is exact, case included.
    std::string wanted = std::string("hvnres.") + type + "." + std::to_string(id);
    for (const ElfW(Shdr)& section : sections) {
        // A NOBITS section occupies no bytes in the file, so there is nothing to copy.
        if (section.sh_name >= nameTable.size() || section.sh_type == SHT_NOBITS) continue;
        const char* name = nameTable.data() + section.sh_name;
        size_t room = nameTable.size() - section.sh_name;
        size_t length = strnlen(name, room);
        // length equal to room means the name has no terminator inside the table.
        if (length == room || length != wanted.size() || std::memcmp(name, wanted.data(), length) != 0) continue;
        if (section.sh_size > 0x7FFFFFFF || !file.Holds(section.sh_offset, section.sh_size)) return TYPE_E_CANTLOADLIBRARY;
        // An empty section still gets one byte, so size 0 comes with a real block. On success the
        // caller owns the block and frees it with CoTaskMemFree.
        auto* bytes = static_cast<BYTE*>(CoTaskMemAlloc(section.sh_size ? section.sh_size : 1));
        if (!bytes) return E_OUTOFMEMORY;
        if (!file.Read(section.sh_offset, bytes, section.sh_size)) {
            CoTaskMemFree(bytes);
            return TYPE_E_CANTLOADLIBRARY;
        }
        *data = bytes;
        *size = static_cast<UINT>(section.sh_size);
        return S_OK;
    }
    // 1813 is 0x715, so the result is 0x80070715.
    return HRESULT_FROM_WIN32(ERROR_RESOURCE_TYPE_NOT_FOUND);
}

}  // namespace

HRESULT PlatformLoadModuleResource(const char* modulePath, const char* type, UINT id, BYTE** data, UINT* size) {
    if (!modulePath || !type || !data || !size) return E_INVALIDARG;
    *data = nullptr;
    *size = 0;
    // The vector and strings can throw when memory runs out; the exception stops here and becomes
    // an HRESULT, with both outputs still cleared.
    try {
        return LoadResource(modulePath, type, id, data, size);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}
