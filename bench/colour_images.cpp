// Colour conversion, image-cache hits and texture samplers against the image and colour libraries.
#include <benchmark/benchmark.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/imageio.h>

#include "didod/core/texture/ImageCache.h"
#include "didod/core/texture/ImageLoad.h"
#include "didod/core/texture/TextureImage.h"
#include "didod_sdk/color/BuiltinColorProcessors.h"
#include "didod_sdk/color/ColorProcessors.h"

using namespace hv::didod;

namespace {

// A scratch folder with a configuration holding the sRGB curve as OCIO's exponent with linear
// segment, and a small float texture.
struct Scratch {
    std::string dir;
    std::string config;
    std::string texture;
    Scratch()
    {
        char tmpl[] = "/tmp/didod-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        config = dir + "/bench.ocio";
        std::ofstream(config)
            << "ocio_profile_version: 2\nroles:\n  reference: linear\n  scene_linear: linear\n"
               "file_rules:\n  - !<Rule> {name: Default, colorspace: linear}\n"
               "displays:\n  show:\n    - !<View> {name: raw, colorspace: linear}\n"
               "colorspaces:\n  - !<ColorSpace>\n    name: linear\n  - !<ColorSpace>\n"
               "    name: srgb_ewl\n    to_scene_reference: !<ExponentWithLinearTransform> "
               "{gamma: 2.4, offset: 0.055}\n";
        texture = dir + "/tex.exr";
        std::vector<float> px(64 * 64 * 3, 0.5f);
        auto out = OIIO::ImageOutput::create(texture);
        out->open(texture, OIIO::ImageSpec(64, 64, 3, OIIO::TypeDesc::FLOAT));
        out->write_image(OIIO::TypeDesc::FLOAT, px.data());
        out->close();
    }
    ~Scratch()
    {
        std::remove(config.c_str());
        std::remove(texture.c_str());
        rmdir(dir.c_str());
    }
};

Scratch& scratch()
{
    static Scratch s;
    return s;
}

std::vector<float>& picture()
{
    static std::vector<float> px = [] {
        std::vector<float> v(size_t(4096) * 2160 * 4);
        std::mt19937 rng(1);
        for (float& f : v) f = float(rng() % 4096) / 4096.0f;
        return v;
    }();
    return px;
}

void convert(benchmark::State& state, const OIIO::ColorProcessor* processor)
{
    std::vector<float> px = picture();
    OIIO::ImageBuf buffer(OIIO::ImageSpec(4096, 2160, 4, OIIO::TypeDesc::FLOAT), px.data());
    const int threads = int(state.range(0));
    for (auto _ : state) {
        OIIO::ImageBufAlgo::colorconvert(buffer, buffer, processor, false, {}, threads);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 4096 * 2160);
}

void BM_LinearToSrgbBuiltIn(benchmark::State& state)
{
    const hv::didod_sdk::ColorProcessor_linear_to_sRGB processor;
    convert(state, &processor);
}

void BM_LinearToSrgbOcio(benchmark::State& state)
{
    OIIO::ColorConfig config(scratch().config);
    auto processor = config.createColorProcessor("linear", "srgb_ewl");
    if (!processor) {
        state.SkipWithError("no OCIO processor");
        return;
    }
    convert(state, processor.get());
}

// The exact curve channel by channel (no packed fast power), one thread.
void BM_LinearToSrgbExact(benchmark::State& state)
{
    std::vector<float> px = picture();
    for (auto _ : state) {
        for (size_t i = 0; i < px.size(); i += 4)
            for (int c = 0; c < 3; ++c) px[i + c] = hv::didod_sdk::linearToSrgb(px[i + c]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 4096 * 2160);
}

const int kAllThreads = int(std::thread::hardware_concurrency());
BENCHMARK(BM_LinearToSrgbBuiltIn)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LinearToSrgbOcio)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LinearToSrgbExact)->Unit(benchmark::kMillisecond)->UseRealTime();

// A cache hit, against the file-system work it contains (realpath and stat of the same path).
void BM_CacheHit(benchmark::State& state)
{
    TextureImage* holder = nullptr;
    OIIO::ImageSpec spec;
    int status = 0;
    const hv::String path(scratch().texture.c_str());
    loadImageViaOiio(&ImageCache::shared(), holder, spec, status, path, false);
    for (auto _ : state) {
        loadImageViaOiio(&ImageCache::shared(), holder, spec, status, path, false);
        benchmark::DoNotOptimize(holder);
    }
    if (status != ImageCached) state.SkipWithError("not a cache hit");
    TextureImage::release(holder);
}

void BM_RealpathStat(benchmark::State& state)
{
    const std::string path = scratch().texture;
    char resolved[PATH_MAX];
    struct stat st;
    for (auto _ : state) {
        benchmark::DoNotOptimize(realpath(path.c_str(), resolved));
        benchmark::DoNotOptimize(stat(resolved, &st));
    }
}

BENCHMARK(BM_CacheHit)->ThreadRange(1, kAllThreads)->UseRealTime();
BENCHMARK(BM_RealpathStat)->ThreadRange(1, kAllThreads)->UseRealTime();

// The samplers against the image library's on the same float RGB image and coordinates.
struct SamplerData {
    TextureImage image;
    OIIO::ImageBuf buffer;
    std::vector<float2> points;
    SamplerData()
    {
        image.allocate({512, 512}, TextureImage::RgbF);
        std::mt19937 rng(3);
        float* p = reinterpret_cast<float*>(image.pixels.data);
        for (uint64_t i = 0; i < 512ull * 512 * 3; ++i) p[i] = float(rng() % 1000) / 1000.0f;
        buffer.reset(OIIO::ImageSpec(512, 512, 3, OIIO::TypeDesc::FLOAT), p);
        std::uniform_real_distribution<float> u(1.0f, 511.0f);
        for (int i = 0; i < 4096; ++i) points.push_back({u(rng), u(rng)});
    }
};

SamplerData& samplers()
{
    static SamplerData d;
    return d;
}

template <class Sample>
void sampleAll(benchmark::State& state, Sample sample)
{
    SamplerData& d = samplers();
    for (auto _ : state)
        for (float2 p : d.points) benchmark::DoNotOptimize(sample(d, p));
    state.SetItemsProcessed(state.iterations() * int64_t(d.points.size()));
}

void BM_SampleBilinear(benchmark::State& state)
{
    sampleAll(state, [](SamplerData& d, float2 p) { return d.image.sampleBilinear(p); });
}

void BM_OiioInterppixel(benchmark::State& state)
{
    sampleAll(state, [](SamplerData& d, float2 p) {
        float out[3];
        d.buffer.interppixel(p.x, p.y, out, OIIO::ImageBuf::WrapPeriodic);
        return out[0] + out[1] + out[2];
    });
}

void BM_SampleBicubic(benchmark::State& state)
{
    sampleAll(state, [](SamplerData& d, float2 p) { return d.image.sampleBicubic(p); });
}

void BM_OiioInterppixelBicubic(benchmark::State& state)
{
    sampleAll(state, [](SamplerData& d, float2 p) {
        float out[3];
        d.buffer.interppixel_bicubic(p.x, p.y, out, OIIO::ImageBuf::WrapPeriodic);
        return out[0] + out[1] + out[2];
    });
}

BENCHMARK(BM_SampleBilinear);
BENCHMARK(BM_OiioInterppixel);
BENCHMARK(BM_SampleBicubic);
BENCHMARK(BM_OiioInterppixelBicubic);

} // namespace

BENCHMARK_MAIN();
