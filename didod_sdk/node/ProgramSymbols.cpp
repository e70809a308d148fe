#include "didod_sdk/node/ProgramSymbols.h"

#include <elf.h>
#include <link.h>

#include <cstdint>
#include <cstring>

namespace hv::didod_sdk::impl {

namespace {

// The program's GNU hash table with the symbol and string tables it indexes.
struct SymbolTable {
    bool usable = false;
    uintptr_t base = 0;
    const ElfW(Sym) * symbols = nullptr;
    const char* strings = nullptr;
    unsigned long stringBytes = 0;
    const ElfW(Half) * versions = nullptr;
    uint32_t bucketCount = 0;
    uint32_t firstSymbol = 0;
    uint32_t bloomWords = 0;
    uint32_t bloomShift = 0;
    const ElfW(Addr) * bloom = nullptr;
    const uint32_t* buckets = nullptr;
    const uint32_t* chains = nullptr;
};

int readProgram(dl_phdr_info* info, size_t, void* data)
{
    auto& t = *static_cast<SymbolTable*>(data);
    const ElfW(Dyn)* dynamic = nullptr;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i)
        if (info->dlpi_phdr[i].p_type == PT_DYNAMIC)
            dynamic = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
    if (!dynamic) return 1;
    t.base = info->dlpi_addr;
    // The loader rewrites most of these entries to addresses; those left as offsets are moved.
    auto at = [&](ElfW(Addr) p) { return p < t.base ? p + t.base : p; };
    const uint32_t* hash = nullptr;
    for (const ElfW(Dyn)* d = dynamic; d->d_tag != DT_NULL; ++d) {
        switch (d->d_tag) {
        case DT_GNU_HASH:
            hash = reinterpret_cast<const uint32_t*>(at(d->d_un.d_ptr));
            break;
        case DT_SYMTAB:
            t.symbols = reinterpret_cast<const ElfW(Sym)*>(at(d->d_un.d_ptr));
            break;
        case DT_STRTAB:
            t.strings = reinterpret_cast<const char*>(at(d->d_un.d_ptr));
            break;
        case DT_STRSZ:
            t.stringBytes = d->d_un.d_val;
            break;
        case DT_VERSYM:
            t.versions = reinterpret_cast<const ElfW(Half)*>(at(d->d_un.d_ptr));
            break;
        default:
            break;
        }
    }
    if (!hash || !t.symbols || !t.strings || t.stringBytes == 0 || hash[0] == 0 || hash[2] == 0) return 1;
    t.bucketCount = hash[0];
    t.firstSymbol = hash[1];
    t.bloomWords = hash[2];
    t.bloomShift = hash[3];
    t.bloom = reinterpret_cast<const ElfW(Addr)*>(hash + 4);
    t.buckets = reinterpret_cast<const uint32_t*>(t.bloom + t.bloomWords);
    t.chains = t.buckets + t.bucketCount;
    t.usable = true;
    return 1; // the program comes first; the libraries are not read
}

const SymbolTable& programTable()
{
    static const SymbolTable table = [] {
        SymbolTable t;
        dl_iterate_phdr(&readProgram, &t);
        return t;
    }();
    return table;
}

uint32_t gnuHash(const char* name)
{
    uint32_t h = 5381;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(name); *c; ++c) h = h * 33 + *c;
    return h;
}

} // namespace

void* programSymbol(const char* name, bool& usable)
{
    const SymbolTable& t = programTable();
    usable = t.usable;
    if (!t.usable || !name) return nullptr;
    constexpr unsigned kWordBits = sizeof(ElfW(Addr)) * 8;
    const uint32_t h = gnuHash(name);
    const ElfW(Addr) word = t.bloom[(h / kWordBits) % t.bloomWords];
    const ElfW(Addr) mask
        = (ElfW(Addr)(1) << (h % kWordBits)) | (ElfW(Addr)(1) << ((h >> t.bloomShift) % kWordBits));
    if ((word & mask) != mask) return nullptr;
    uint32_t i = t.buckets[h % t.bucketCount];
    if (i < t.firstSymbol) return nullptr;
    for (;; ++i) {
        const uint32_t chained = t.chains[i - t.firstSymbol];
        const ElfW(Sym)& s = t.symbols[i];
        if ((chained | 1) == (h | 1) && s.st_name < t.stringBytes
            && std::strcmp(t.strings + s.st_name, name) == 0 && !(t.versions && (t.versions[i] & 0x8000))) {
            const unsigned kind = ELF64_ST_TYPE(s.st_info);
            // Imported, thread-local and indirect symbols need the loader.
            if (s.st_shndx == SHN_UNDEF || (kind != STT_FUNC && kind != STT_OBJECT && kind != STT_NOTYPE)) {
                usable = false;
                return nullptr;
            }
            return reinterpret_cast<void*>(t.base + s.st_value);
        }
        if (chained & 1) return nullptr;
    }
}

} // namespace hv::didod_sdk::impl
