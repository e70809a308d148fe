// What the render image's record of the files read costs each frame of a turntable: the note taken
// before a frame reads its files and the record made after (qsiSourcesBeforeRead, qsiSourcesRead),
// over eight files of 256 MiB (2 GiB, as a turntable's textures), for the first frame of a run and for
// each frame after it. The files are made in a private folder of TMPDIR and removed at the end.
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/TempDir.h"
#include "didod_sdk/api/QsiSources.h"
#include "hv_core/random/PcgRng.h"

namespace {

constexpr int kFiles = 8;
constexpr size_t kFileBytes = size_t(256) << 20;

struct Textures {
    Textures() : dir(bench::newTempDir("didod-qsi-record"))
    {
        std::vector<unsigned char> chunk(1u << 20);
        hv::PcgRng rng(7);
        for (int i = 0; i < kFiles; ++i) {
            const std::string path = dir + "/tex" + std::to_string(i) + ".tga";
            FILE* f = std::fopen(path.c_str(), "wb");
            for (size_t done = 0; f && done < kFileBytes; done += chunk.size()) {
                for (unsigned char& c : chunk) c = static_cast<unsigned char>(rng.uniformUInt(256));
                std::fwrite(chunk.data(), 1, chunk.size(), f);
            }
            if (f) std::fclose(f);
            paths.push_back(hv::String(path.c_str()));
        }
        // Older than a drive's coarsest time step, as a turntable's textures are.
        ::sleep(4);
    }
    ~Textures() { std::filesystem::remove_all(dir); }
    std::string dir;
    std::vector<hv::String> paths;
};

Textures& textures()
{
    static Textures t;
    return t;
}

// One frame's note and record.
void frame()
{
    const Textures& t = textures();
    const hv::didod_sdk::impl::QsiReadNotes before = hv::didod_sdk::impl::qsiSourcesBeforeRead(t.paths);
    benchmark::DoNotOptimize(hv::didod_sdk::impl::qsiSourcesRead(t.paths, hv::String(t.dir.c_str()), before));
}

void BM_RecordOfTheFirstFrame(benchmark::State& state)
{
    textures();
    for (auto _ : state) frame();
    state.SetBytesProcessed(int64_t(state.iterations()) * kFiles * int64_t(kFileBytes));
}
BENCHMARK(BM_RecordOfTheFirstFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_RecordOfAFrameAfterIt(benchmark::State& state)
{
    for (auto _ : state) frame();
}
BENCHMARK(BM_RecordOfAFrameAfterIt)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
