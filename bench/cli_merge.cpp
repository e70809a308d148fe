// The command line's merge of three 1920 x 1080 render-image files against the same merge and
// write done directly on the legacy render image.
#include <benchmark/benchmark.h>

#include <string>

#include "didod/core/qsi/QsiOld.h"
#include "didod_cli/CliMain.h"
#include "didod_cli/CliModes.h"
#include "didod_sdk/api/Handles.h"
#include "hv_core/cli/Args.h"
#include "hv_core/log/Log.h"
#include "hv_core/text/StringVector.h"

using namespace hv::didod;

namespace {

std::string scratch(const std::string& name) { return "/tmp/didod-bench-cli-merge-" + name; }

// Three files of one scene, each from another host, with smoothly varying sums and counts.
const hv::StringVector& threeFiles()
{
    static const hv::StringVector files = [] {
        hv::StringVector list;
        QsiOld q;
        q.create({1920, 1080}, nullptr, 50.0f);
        for (uint64_t i = 0; i < q.colourSum.elementCount(); ++i)
            q.colourSum[i] = {float(i % 1931) * 0.01f, float(i % 977) * 0.02f, float(i % 503) * 0.03f};
        for (uint64_t i = 0; i < q.cellSum.elementCount(); ++i) q.cellSum[i] = float(i % 1021) * 0.01f;
        for (uint64_t i = 0; i < q.sampleCounts.elementCount(); ++i)
            q.sampleCounts[i] = 100 + uint32_t(i % 7);
        q.header.sceneHash = 1;
        q.header.iterations = 106; // the largest count: no pixel holds more
        q.hostIds.allocate(1);
        q.hostSeconds.allocate(1);
        for (int i = 0; i < 3; ++i) {
            const std::string path = scratch("in" + std::to_string(i) + ".qsi");
            q.hostIds[0] = uint64_t(i + 1);
            q.hostSeconds[0] = 1;
            q.write(hv::didod_sdk::Node(), path.c_str(), nullptr);
            list.push_back(path.c_str());
        }
        return list;
    }();
    return files;
}

void BM_MergeDirect(benchmark::State& state)
{
    const hv::StringVector& files = threeFiles();
    const hv::String out = scratch("direct.qsi").c_str();
    for (auto _ : state) {
        QsiOld merged;
        benchmark::DoNotOptimize(merged.merge(files, false, false, nullptr));
        benchmark::DoNotOptimize(merged.write(hv::didod_sdk::Node(), out, nullptr));
    }
}

void BM_MergeMode(benchmark::State& state)
{
    const hv::StringVector& files = threeFiles();
    hv::StringVector arguments {"didod", "-m", "-fo", ("-o:" + scratch("mode.qsi")).c_str()};
    for (const hv::String& f : files) arguments.push_back(f);
    hv::Args args(arguments);
    hv::didod_cli::registerOptions(args);
    for (auto _ : state) benchmark::DoNotOptimize(hv::didod_cli::mergeQsiFiles(args));
}

} // namespace

BENCHMARK(BM_MergeDirect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MergeMode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
