// The spectral data readers and kinds: readComplexIorText on a 611-row two-column text against a
// plain line split and strtod loop over the same text (the target: within 2x), and a preset
// complexIor Prep against copying its two tables.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "didod_nodes/spectral/ComplexIorData.h"
#include "didod_nodes/spectral/IorPresets.h"
#include "didod_sdk/api/Handles.h"

namespace {

using hv::String;

// The brass n table (611 rows) as "wl n" text in micrometres.
const std::string& brassText()
{
    static const std::string text = [] {
        const hv::didod_nodes::SpectralPairs n = hv::didod_nodes::iorPresetN(String("brass"));
        std::string t = "wl\tn\n";
        char line[64];
        for (unsigned long i = 0; i < n.size; ++i) {
            std::snprintf(line, sizeof line, "%.9g\t%.9g\n", n.data[i].c[0] / 1000.0, n.data[i].c[1]);
            t += line;
        }
        return t;
    }();
    return text;
}

void BM_ReadComplexIorText611Rows(benchmark::State& state)
{
    const String text(brassText().c_str());
    hv::didod_nodes::ComplexIorData data;
    for (auto _ : state) {
        benchmark::DoNotOptimize(hv::didod_nodes::readComplexIorText(text, data));
        benchmark::DoNotOptimize(data.n.size);
    }
}
BENCHMARK(BM_ReadComplexIorText611Rows);

// The reference: lines split by hand, both fields read with strtod, pairs appended.
void BM_PlainSplitStrtod611Rows(benchmark::State& state)
{
    const std::string& text = brassText();
    hv::didod_nodes::SpectralPairs pairs;
    for (auto _ : state) {
        pairs.release();
        const char* p = text.c_str();
        while (*p) {
            const char* end = std::strchr(p, '\n');
            if (!end) end = p + std::strlen(p);
            char* after = nullptr;
            const double wl = std::strtod(p, &after);
            if (after != p) {
                const char* second = after;
                const double v = std::strtod(second, &after);
                if (after != second) pairs.push_back({{1000.0 * wl, v}});
            }
            p = *end ? end + 1 : end;
        }
        benchmark::DoNotOptimize(pairs.size);
    }
}
BENCHMARK(BM_PlainSplitStrtod611Rows);

struct PresetNode {
    hv::didod_sdk::Scene scene;
    hv::didod_sdk::Node node;
    PresetNode()
    {
        scene.loadDefs(String(""));
        node = scene.createNode(String("complexIor"), String("bench"), String());
        node.input(String("type")).set(String("brass"));
    }
};

void BM_ComplexIorPrepBrass(benchmark::State& state)
{
    PresetNode p;
    for (auto _ : state) benchmark::DoNotOptimize(p.node.nodePrep());
}
BENCHMARK(BM_ComplexIorPrepBrass);

// The reference: the two 611-row tables copied.
void BM_CopyBrassTables(benchmark::State& state)
{
    const hv::didod_nodes::SpectralPairs n = hv::didod_nodes::iorPresetN(String("brass"));
    const hv::didod_nodes::SpectralPairs k = hv::didod_nodes::iorPresetK(String("brass"));
    for (auto _ : state) {
        hv::didod_nodes::SpectralPairs a = n, b = k;
        benchmark::DoNotOptimize(a.data);
        benchmark::DoNotOptimize(b.data);
    }
}
BENCHMARK(BM_CopyBrassTables);

} // namespace

BENCHMARK_MAIN();
