// Offline generator of data/energy_compensation.bin and data/energy_compensation_set.bin: the energy-
// compensation tables of the microfacet lobe, estimated per cell by estimateCompensationCell (Monte Carlo
// over the lobe's own visible-normal sampler). Each cell is seeded from its index, so the files are the
// same bit for bit on any thread count. Never part of a build or a test.
//
// Build: the target generate_energy_compensation (see scattering/EmbeddedTables.cmake).
// Usage: generate_energy_compensation OUTDIR [samplesPerAxis (256)] [threads (hardware)]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "didod/core/scattering/EnergyCompensation.h"
#include "hv_core/fs/File.h"

using namespace hv::didod;

namespace {

bool writeBlocks(hv::String const& path, std::vector<std::vector<float>> const& blocks)
{
    hv::File f;
    if (!f.open(path, hv::File::WriteBinary, hv::File::Binary)) {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), f.error().c_str());
        return false;
    }
    for (auto const& b : blocks) {
        if (!f.write(b.data(), (unsigned long)(b.size() * sizeof(float)), hv::Compression::Zlib)) {
            std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), f.error().c_str());
            return false;
        }
    }
    return f.close();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTDIR [samplesPerAxis] [threads]\n", argv[0]);
        return 2;
    }
    int n = argc > 2 ? std::atoi(argv[2]) : 256;
    int threads = argc > 3 ? std::atoi(argv[3]) : int(std::thread::hardware_concurrency());
    if (n < 1 || threads < 1) {
        std::fprintf(stderr, "samplesPerAxis and threads must be at least 1\n");
        return 2;
    }
    auto start = std::chrono::steady_clock::now();
    std::vector<CompensationCell> cells(kCompensationEntries);
    std::atomic<int> next {0}, done {0};
    auto work = [&] {
        for (int e; (e = next.fetch_add(1)) < kCompensationEntries;) {
            cells[e] = estimateCompensationCell(e / 256, e % 256, n);
            int d = done.fetch_add(1) + 1;
            if (d % 4096 == 0) std::fprintf(stderr, "%d / %d cells\n", d, kCompensationEntries);
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(work);
    for (auto& t : pool) t.join();

    std::vector<std::vector<float>> conductor(1, std::vector<float>(3 * kCompensationEntries));
    std::vector<std::vector<float>> dielectric(
        2 * kCompensationSlices, std::vector<float>(kCompensationEntries));
    for (int e = 0; e < kCompensationEntries; ++e) {
        conductor[0][3 * e] = float(cells[e].p0);
        conductor[0][3 * e + 1] = float(cells[e].p1);
        conductor[0][3 * e + 2] = float(cells[e].p2);
        for (int s = 0; s < kCompensationSlices; ++s) {
            dielectric[2 * s][e] = float(cells[e].enter[s]);
            dielectric[2 * s + 1][e] = float(cells[e].exit[s]);
        }
    }
    hv::String dir(argv[1]);
    if (!writeBlocks(dir + "/energy_compensation.bin", conductor)) return 1;
    if (!writeBlocks(dir + "/energy_compensation_set.bin", dielectric)) return 1;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "%d x %d samples per cell, %d threads: %.0f s\n", n, n, threads, seconds);
    return 0;
}
