// The memory check of a render start.
#include "didod/core/solvers/ziziro/RenderMemory.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace hv::didod::ziziro::cpu {

namespace {

// The value of a "Name:   123 kB" line in bytes; false when the line is not there.
bool meminfoValue(std::string_view text, std::string_view name, uint64_t& bytes)
{
    for (size_t at = 0; at < text.size();) {
        size_t const end = std::min(text.find('\n', at), text.size());
        std::string_view const line = text.substr(at, end - at);
        at = end + 1;
        if (line.size() <= name.size() || line.substr(0, name.size()) != name || line[name.size()] != ':')
            continue;
        uint64_t value = 0;
        size_t i = name.size() + 1;
        while (i < line.size() && line[i] == ' ') ++i;
        if (i == line.size() || line[i] < '0' || line[i] > '9') return false;
        for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
            if (value > (UINT64_MAX - 9) / 10) return false;
            value = value * 10 + uint64_t(line[i] - '0');
        }
        bool const kilo = line.substr(i).find("kB") != std::string_view::npos;
        if (kilo && value > UINT64_MAX / 1024) return false;
        bytes = kilo ? value * 1024 : value;
        return true;
    }
    return false;
}

} // namespace

uint64_t availableFromMeminfo(std::string_view text)
{
    uint64_t available = 0, swap = 0;
    if (!meminfoValue(text, "MemAvailable", available)) return 0;
    if (!meminfoValue(text, "SwapFree", swap)) swap = 0;
    return available > UINT64_MAX - swap ? UINT64_MAX : available + swap;
}

uint64_t availableMemory()
{
    if (FILE* f = std::fopen("/proc/meminfo", "re")) {
        std::string text;
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
        std::fclose(f);
        if (uint64_t const bytes = availableFromMeminfo(text)) return bytes;
    }
    long const pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : UINT64_MAX;
}

hv::String memoryShortage(uint2 size, uint64_t needed, uint64_t available)
{
    if (needed < kMemoryCheckFloor) return hv::String();
    uint64_t const margin = needed / 16;
    if (needed + margin <= available) return hv::String();
    constexpr uint64_t kMB = uint64_t(1) << 20;
    return hv::String::format("Not enough memory to render %u x %u: it needs %llu MB, %llu MB are available.",
        size.x, size.y, (unsigned long long)((needed + kMB - 1) / kMB), (unsigned long long)(available / kMB));
}

} // namespace hv::didod::ziziro::cpu
