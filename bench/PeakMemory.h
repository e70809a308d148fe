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

// A size line of /proc/self/status ("VmHWM:", "VmRSS:") in megabytes.
inline double statusMegabytes(char const* key)
{
    std::ifstream status("/proc/self/status");
    std::string const k(key);
    for (std::string line; std::getline(status, line);)
        if (line.rfind(k, 0) == 0) return std::stod(line.substr(k.size())) / 1024.0;
    return 0.0;
}

inline double peakMegabytes() { return statusMegabytes("VmHWM:"); }

// The resident size now.
inline double residentMegabytes() { return statusMegabytes("VmRSS:"); }

} // namespace bench
