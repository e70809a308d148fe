// The program never links the Vulkan loader, and it searches its own folders for libraries first.
#include <gtest/gtest.h>

#include <elf.h>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct DynamicEntries {
    std::vector<std::string> needed;
    std::string runPath;
};

// The DT_NEEDED and DT_RUNPATH (or DT_RPATH) texts of a 64-bit ELF file.
bool readDynamic(const std::string& path, DynamicEntries& out)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    std::vector<char> file(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    if (!in.read(file.data(), static_cast<std::streamsize>(file.size()))) return false;
    if (file.size() < sizeof(Elf64_Ehdr)) return false;
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(file.data());
    if (memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_ident[EI_CLASS] != ELFCLASS64)
        return false;
    if (header->e_shoff + uint64_t(header->e_shnum) * sizeof(Elf64_Shdr) > file.size()) return false;
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(file.data() + header->e_shoff);
    for (int i = 0; i < header->e_shnum; ++i) {
        if (sections[i].sh_type != SHT_DYNAMIC || sections[i].sh_link >= header->e_shnum) continue;
        const Elf64_Shdr& strings = sections[sections[i].sh_link];
        if (sections[i].sh_offset + sections[i].sh_size > file.size()
            || strings.sh_offset + strings.sh_size > file.size())
            return false;
        const char* text = file.data() + strings.sh_offset;
        const auto* entries = reinterpret_cast<const Elf64_Dyn*>(file.data() + sections[i].sh_offset);
        for (size_t k = 0; k < sections[i].sh_size / sizeof(Elf64_Dyn); ++k) {
            const Elf64_Dyn& e = entries[k];
            if (e.d_un.d_val >= strings.sh_size) continue;
            if (e.d_tag == DT_NEEDED) out.needed.emplace_back(text + e.d_un.d_val);
            if (e.d_tag == DT_RUNPATH || e.d_tag == DT_RPATH) out.runPath = text + e.d_un.d_val;
        }
        return true;
    }
    return false;
}

} // namespace

TEST(VulkanLink, ExecutablesNeedNoVulkanLoaderAndSearchTheirOwnFolders)
{
    for (const std::string& path : {std::string(DIDOD_EXECUTABLE), std::string("/proc/self/exe")}) {
        SCOPED_TRACE(path);
        DynamicEntries entries;
        ASSERT_TRUE(readDynamic(path, entries));
        EXPECT_FALSE(entries.needed.empty());
        for (const std::string& library : entries.needed)
            EXPECT_EQ(library.find("vulkan"), std::string::npos) << library;
        // The shipped run path comes first; in the build tree the linker adds the folder of the
        // stage library, which the program itself finds in its lib/.
        EXPECT_EQ(entries.runPath.rfind("$ORIGIN:$ORIGIN/lib", 0), 0u) << entries.runPath;
    }
}
