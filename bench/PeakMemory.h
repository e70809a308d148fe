#pragma once
// The process's peak resident size, for benchmarks that report the memory of one run.
#include <cstdio>
#include <fstream>
#include <string>

namespace bench {

// Resets the peak resident size; peakMegabytes() reads it.
inline void resetPeak()
{
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

inline double peakMegabytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0.0;
}

} // namespace bench
