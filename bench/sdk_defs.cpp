// Node-definition reading: the core library as every scene loads it, a generated library of
// 500 types, and repeated icon lookups.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/BenchScene.h"
#include "didod_sdk/defs/NodeLibrary.h"
#include "didod_sdk/defs/NodeLoading.h"
#include "didod_sdk/icons/SdkIcons.h"
#include "didod_sdk/scene/Scene.h"
#include "hv_core/log/Log.h"

namespace {

using hv::didod_sdk::impl::Scene;

using bench::SceneHold;

// 500 types in fifty chains of ten, each with a few inputs, an enum, an output and a layout.
std::string generatedLibrary()
{
    std::string s = R"({"libInfo": {"prefix": "g", "version": "1", "sdkVersion": "1"},
        "node": {"inputs": {"name": {"type": "string"}, "_libID": {"type": "string"}, "_libPrefix": {"type": "string"}}})";
    for (int i = 0; i < 500; ++i) {
        const std::string n = "t" + std::to_string(i);
        s += ",\n\"" + n + "\": {";
        if (i % 10) s += "\"bases\": [\"t" + std::to_string(i - 1) + "\"], ";
        s += "\"inputs\": {\"v" + std::to_string(i)
            + "\": {\"type\": \"real\", \"min\": 0, \"smax\": 10, \"value\": 1},"
              "\"m"
            + std::to_string(i)
            + "\": {\"type\": \"int\", \"enum\": {\"values\": [\"a\", \"b\", \"c\"]}},"
              "\"c"
            + std::to_string(i)
            + "\": {\"type\": \"rgba\", \"value\": {\"r\": 0.5}}},"
              "\"outputs\": {\"out"
            + std::to_string(i)
            + "\": {\"type\": \"real\"}},"
              "\"layout\": [\"v"
            + std::to_string(i) + "\", {\"header\": {\"en\": \"More\"}, \"layout\": [\"m" + std::to_string(i)
            + "\", \"c" + std::to_string(i) + "\"]}]}";
    }
    return s + "}";
}

void quiet(void*, hv::LogType, const char*) { }

void BM_LoadCoreDefs(benchmark::State& state)
{
    hv::subscribeLog(nullptr, &quiet);
    for (auto _ : state) {
        SceneHold hold;
        benchmark::DoNotOptimize(
            hv::didod_sdk::impl::loadNodeDefs(hold.scene, hv::String("load-core-nodes-only")));
    }
    hv::unsubscribeLog(nullptr);
}
BENCHMARK(BM_LoadCoreDefs)->Unit(benchmark::kMillisecond);

void BM_ParseGeneratedLibrary(benchmark::State& state)
{
    hv::subscribeLog(nullptr, &quiet);
    const hv::String text(generatedLibrary().c_str());
    for (auto _ : state) {
        SceneHold hold;
        benchmark::DoNotOptimize(hv::didod_sdk::impl::parseNodeLibrary(hold.scene, text, nullptr));
    }
    hv::unsubscribeLog(nullptr);
}
BENCHMARK(BM_ParseGeneratedLibrary)->Unit(benchmark::kMillisecond);

void BM_FindSvgRepeated(benchmark::State& state)
{
    const char* names[] = {"areaLight", "GLASS", "sphere.svg", "clone-all", "noSuchIcon"};
    unsigned i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(hv::didod_sdk::impl::findSvg(names[i++ % 5]));
}
BENCHMARK(BM_FindSvgRepeated);

} // namespace

BENCHMARK_MAIN();
