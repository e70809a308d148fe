// Render-image pictures: the quick production path at 3840 x 2160 against a parallel copy of the
// same bytes on the same pool, the full path at 1920 x 1080, the 8-bit display image at 3840 x 2160
// with its conversion and dithering shares, and film grain (table and grain mode) and picture noise
// at 1920 x 1080, and a 4000 x 4000 PNG picture's encoding. Argument: workers (0 = every processor);
// speed-up = time on 1 / time on n.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <OpenImageIO/imageio.h>

#include "didod/core/color/ColorConversion.h"
#include "didod/core/imageio/ImageWriters.h"
#include "didod/core/qsi/GrainFilter.h"
#include "didod/core/qsi/ImageNoise.h"
#include "didod/core/qsi/Qsi.h"
#include "didod/core/tonemap/Tonemapping.h"

using namespace hv::didod;
using hv::didod::qsi::EnumTonemappingMode;
using hv::didod::qsi::Qsi;

namespace {

struct Frame {
    ImageFloat3 colour;
    ImageFloat luminance;
    explicit Frame(uint2 size) : colour(size)
    {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> d(0.05f, 2.0f);
        for (uint64_t i = 0; i < colour.elementCount(); ++i) {
            float const y = d(rng);
            colour[i] = {0.9f * y, y, 1.1f * y};
        }
        luminance.allocate({2 * size.x, 2 * size.y});
        for (uint64_t i = 0; i < luminance.pixelCount(); ++i) luminance.data[i] = d(rng);
    }
};

Frame& frame4k()
{
    static Frame f({3840, 2160});
    return f;
}

Frame& frame1080()
{
    static Frame f({1920, 1080});
    return f;
}

void prepare(Qsi& q, uint2 size, uint32_t workers)
{
    q.startRegionPool(workers);
    q.create(size, "", nullptr, nullptr, nullptr);
}

Reinhard reinhard()
{
    Reinhard r;
    r.exposure = 1.0f;
    r.burn = 0.75f;
    return r;
}

void BM_ParallelCopy4k(benchmark::State& state)
{
    Qsi q;
    prepare(q, {3840, 2160}, uint32_t(state.range(0)));
    ImageFloat3 const& src = frame4k().colour;
    for (auto _ : state)
        q.regionPool.run({0, 0}, src.dims(), true, [&](ThreadRegion& w) {
            std::memcpy(
                &q.picture(0, w.y0), &src(0, w.y0), uint64_t(w.y1 - w.y0) * src.width * sizeof(float3));
        });
    state.counters["workers"] = q.regionPool.threadCount;
}
BENCHMARK(BM_ParallelCopy4k)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QuickReinhard4k(benchmark::State& state)
{
    Qsi q;
    prepare(q, {3840, 2160}, uint32_t(state.range(0)));
    Reinhard const tone = reinhard();
    Frame& f = frame4k();
    for (auto _ : state)
        q.generateImageFromPRO_CPU(false, tone, f.colour, f.luminance, {0, 0}, {3840, 2160}, 1.0f,
            EnumTonemappingMode::Clamped, true);
    state.counters["workers"] = q.regionPool.threadCount;
}
BENCHMARK(BM_QuickReinhard4k)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FullReinhard1080(benchmark::State& state)
{
    Qsi q;
    prepare(q, {1920, 1080}, uint32_t(state.range(0)));
    Reinhard const tone = reinhard();
    Frame& f = frame1080();
    for (auto _ : state)
        q.generateImageFromPRO_CPU(false, tone, f.colour, f.luminance, {0, 0}, {1920, 1080}, 1.0f,
            EnumTonemappingMode::Clamped, false);
    state.counters["workers"] = q.regionPool.threadCount;
}
BENCHMARK(BM_FullReinhard1080)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// generateImageRgba8 whole, then its two shares apart.
void BM_DisplayImage4k(benchmark::State& state)
{
    Qsi q;
    prepare(q, {3840, 2160}, uint32_t(state.range(0)));
    uint8_t on = 1;
    q.outputTransformFlag = &on;
    q.picture.fill({0.3f, 0.5f, 0.7f});
    for (auto _ : state) q.generateImageRgba8("sRGB", nullptr, true);
    state.counters["workers"] = q.regionPool.threadCount;
}
BENCHMARK(BM_DisplayImage4k)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DisplayConversionShare4k(benchmark::State& state)
{
    Qsi q;
    prepare(q, {3840, 2160}, 1);
    q.picture.fill({0.3f, 0.5f, 0.7f});
    Vector2d<float3, true> converted(q.picture.dims());
    for (auto _ : state) hv::didod_sdk::linearToColorSpaceRgb(q.picture, converted, "sRGB");
}
BENCHMARK(BM_DisplayConversionShare4k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DisplayDitherShare4k(benchmark::State& state)
{
    Qsi q;
    prepare(q, {3840, 2160}, uint32_t(state.range(0)));
    Vector2d<float3, true> converted(q.picture.dims());
    converted.fill({0.3f, 0.5f, 0.7f});
    for (auto _ : state) q.fromImageRgbToRgba8(q.displayImage, converted);
    state.counters["workers"] = q.regionPool.threadCount;
}
BENCHMARK(BM_DisplayDitherShare4k)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

Vector2d<float3, true>& picture1080()
{
    static Vector2d<float3, true> p = [] {
        Vector2d<float3, true> v({1920, 1080});
        std::mt19937 rng(2);
        std::uniform_real_distribution<float> d(0.0f, 1.0f);
        for (uint64_t i = 0; i < v.elementCount(); ++i) v[i] = {d(rng), d(rng), d(rng)};
        return v;
    }();
    return p;
}

uint32_t workersOf(benchmark::State& state)
{
    return state.range(0) ? uint32_t(state.range(0))
                          : uint32_t(std::max(hv::os::numLogicalProcessors(-1), 1));
}

// Table mode (mean radius 0.02 pixels) and grain mode (0.1 pixels), deviation 0.2.
void BM_GrainTable1080(benchmark::State& state)
{
    GrainFilter g;
    Vector2d<float3, true> out({1920, 1080});
    for (auto _ : state) g.apply(out, picture1080(), 0, workersOf(state), {0.02f, 0.2f, 0.5f});
    state.counters["workers"] = workersOf(state);
    state.counters["table"] = g.useTable;
}
BENCHMARK(BM_GrainTable1080)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_GrainGrains1080(benchmark::State& state)
{
    GrainFilter g;
    Vector2d<float3, true> out({1920, 1080});
    for (auto _ : state) g.apply(out, picture1080(), 0, workersOf(state), {0.1f, 0.2f, 0.5f});
    state.counters["workers"] = workersOf(state);
    state.counters["table"] = g.useTable;
}
BENCHMARK(BM_GrainGrains1080)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_Noise1080(benchmark::State& state)
{
    ImageNoise noise;
    noise.workerCount = uint32_t(state.range(0));
    Vector2d<float3, true> out({1920, 1080});
    for (auto _ : state) noise.apply(out, picture1080(), 0, {0.05f, 0.2f, 0.5f, uint32_t(state.range(1))});
    state.counters["workers"] = workersOf(state);
}
BENCHMARK(BM_Noise1080)
    ->Args({1, 1})
    ->Args({0, 1})
    ->Args({1, 2})
    ->Args({0, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A 4000 x 4000 8-bit RGBA picture (a gradient with a render's noise) written as a PNG: argument -1
// the image library's own encoder (as pictures were written before), n deflated in bands on n threads.
void BM_PngPicture4000(benchmark::State& state)
{
    static std::vector<unsigned char> const pixels = [] {
        uint32_t const n = 4000;
        std::vector<unsigned char> v(size_t(n) * n * 4);
        std::mt19937 rng(3);
        std::normal_distribution<float> noise(0.0f, 6.0f);
        for (uint32_t y = 0; y < n; ++y)
            for (uint32_t x = 0; x < n; ++x)
                for (uint32_t c = 0; c < 4; ++c) {
                    float const value
                        = c == 3 ? 255.0f : float((x + y + 600 * c) % 4000) * 0.06f + noise(rng);
                    v[(size_t(y) * n + x) * 4 + c] = (unsigned char)std::clamp(value, 0.0f, 255.0f);
                }
        return v;
    }();
    OIIO::ImageSpec const spec(4000, 4000, 4, OIIO::TypeDesc::UINT8);
    std::string const path = (std::filesystem::temp_directory_path() / "bench_png_picture.png").string();
    int64_t const threads = state.range(0);
    for (auto _ : state) {
        hv::String why;
        bool written = false;
        if (threads < 0) {
            auto out = OIIO::ImageOutput::create(path);
            written = out && out->open(path, spec) && out->write_image(OIIO::TypeDesc::UINT8, pixels.data())
                && out->close();
        } else {
            written = writeImageWhole(path.c_str(), spec, OIIO::TypeDesc::UINT8, pixels.data(),
                OIIO::AutoStride, why, uint32_t(threads));
        }
        if (!written) state.SkipWithError("the picture was not written");
    }
    state.counters["MB"] = double(std::filesystem::file_size(path)) / 1e6;
    std::filesystem::remove(path);
}
BENCHMARK(BM_PngPicture4000)
    ->Arg(-1)
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

} // namespace

BENCHMARK_MAIN();
