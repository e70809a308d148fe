// A definition library of many one-input kinds: 5k, 10k, 20k and 40k types. Each run reports
// beside its time the 5k time scaled linearly to its size ("linear_ms"): reading is linear
// when the two stay close.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bench/BenchScene.h"
#include "didod_sdk/defs/NodeLibrary.h"
#include "didod_sdk/scene/Scene.h"
#include "hv_core/log/Log.h"

namespace {

using hv::didod_sdk::impl::Scene;

using bench::SceneHold;

std::string manyKinds(long n)
{
    std::string s = R"({"libInfo": {"prefix": "k", "version": "1", "sdkVersion": "1"},
        "node": {"inputs": {"name": {"type": "string"}, "_libID": {"type": "string"}, "_libPrefix": {"type": "string"}}})";
    for (long i = 0; i < n; ++i)
        s += ",\n\"k" + std::to_string(i) + "\": {\"inputs\": {\"v\": {\"type\": \"real\", \"value\": 1}}}";
    return s + "}";
}

void quiet(void*, hv::LogType, const char*) { }

double loadMilliseconds(const hv::String& text)
{
    const auto start = std::chrono::steady_clock::now();
    {
        SceneHold hold;
        benchmark::DoNotOptimize(hv::didod_sdk::impl::parseNodeLibrary(hold.scene, text, nullptr));
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_LoadManyKinds(benchmark::State& state)
{
    hv::subscribeLog(nullptr, &quiet);
    static const double fiveThousand = loadMilliseconds(hv::String(manyKinds(5000).c_str()));
    const hv::String text(manyKinds(state.range(0)).c_str());
    for (auto _ : state) {
        SceneHold hold;
        benchmark::DoNotOptimize(hv::didod_sdk::impl::parseNodeLibrary(hold.scene, text, nullptr));
    }
    state.counters["kinds"] = double(state.range(0));
    state.counters["linear_ms"] = fiveThousand * double(state.range(0)) / 5000.0;
    hv::unsubscribeLog(nullptr);
}
BENCHMARK(BM_LoadManyKinds)->Arg(5000)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
