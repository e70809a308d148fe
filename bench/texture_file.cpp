// File texture sampling on a 2048 x 2048 RGBA image at 1 M random points, one thread:
// fileTextureEval of outColor (nearest, bilinear, bicubic) beside the bare shared-image sampler,
// the same with an sRGB-to-linear processor, bumpMap's outNormal beside three outAverage
// evaluations of its own image, and the image library's texture system (bilinear, no MIP-map)
// on the same file as the peer figure.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include <OpenImageIO/imageio.h>
#include <OpenImageIO/texture.h>

#include "didod_nodes/texture/FileTextureNodes.h"
#include "didod_sdk/api/Handles.h"
#include "didod_sdk/interfaces/EvalCtx.h"
#include "hv_core/random/PcgRng.h"

namespace {

using hv::String;
using hv::didod_sdk::EvalCtx;
using hv::didod_sdk::Node;
using hv::didod_sdk::Output;
using hv::didod_sdk::Scene;

constexpr int kSize = 2048;
constexpr int kPoints = 1 << 20;

struct Fixture {
    std::string dir, file;
    Scene scene;
    std::vector<EvalCtx::Uv> points;

    Fixture()
    {
        char tmpl[] = "/tmp/didod-bench-tex-XXXXXX";
        dir = ::mkdtemp(tmpl) ? tmpl : "/tmp";
        file = dir + "/image.exr";
        std::vector<float> pixels(size_t(kSize) * kSize * 4);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                for (int c = 0; c < 4; ++c)
                    pixels[(size_t(y) * kSize + x) * 4 + c]
                        = 0.5f + 0.5f * std::sin(0.01f * float(x * (c + 1) + y));
        auto out = OIIO::ImageOutput::create(file);
        OIIO::ImageSpec spec(kSize, kSize, 4, OIIO::TypeDesc::FLOAT);
        out->open(file, spec);
        out->write_image(OIIO::TypeDesc::FLOAT, pixels.data());
        out->close();
        scene.loadDefs(String(""));
        hv::PcgRng rng(7);
        points.resize(kPoints);
        for (EvalCtx::Uv& p : points) p = {rng.uniformFloat(), rng.uniformFloat()};
    }
    ~Fixture()
    {
        ::unlink(file.c_str());
        ::rmdir(dir.c_str());
    }
    Node texture(const char* kind, const char* filter, const char* colorSpace)
    {
        Node n = scene.createNode(String(kind), String(""), String());
        n.input(String("dir")).set(String(dir.c_str()));
        n.input(String("file")).set(String("image"));
        n.input(String("ext")).set(String(".exr"));
        n.input(String("interpolation")).set(String(filter));
        n.input(String("colorSpace")).set(String(colorSpace));
        n.nodePrep();
        return n;
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

const char* const kFilters[] = {"none", "bilinear", "bicubic"};

void evalColour(benchmark::State& state, const char* colorSpace)
{
    Fixture& f = fixture();
    Node n = f.texture("fileTexture", kFilters[state.range(0)], colorSpace);
    const Output out = n.output(String("outColor"));
    EvalCtx ctx = hv::didod_sdk::defaultEvalCtx();
    EvalCtx::Uv uvs[16] = {};
    ctx.uvs = uvs;
    ctx.uvCount = 16;
    size_t i = 0;
    for (auto _ : state) {
        uvs[0] = f.points[i++ & (kPoints - 1)];
        benchmark::DoNotOptimize(out.asRgba(&ctx));
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(kFilters[state.range(0)]);
}

void BM_FileTextureEval(benchmark::State& state) { evalColour(state, "linear"); }
BENCHMARK(BM_FileTextureEval)->DenseRange(0, 2);

void BM_FileTextureEvalSrgb(benchmark::State& state) { evalColour(state, "sRGB"); }
BENCHMARK(BM_FileTextureEvalSrgb)->DenseRange(0, 2);

void BM_BareSampler(benchmark::State& state)
{
    Fixture& f = fixture();
    Node n = f.texture("fileTexture", "none", "linear");
    const auto* info = static_cast<const hv::didod_nodes::FileTextureNodeInfo*>(n.data());
    const hv::didod::TextureImage& image = *info->image;
    const int filter = int(state.range(0));
    size_t i = 0;
    for (auto _ : state) {
        const EvalCtx::Uv p = f.points[i++ & (kPoints - 1)];
        const float x = p.u * float(image.width), y = p.v * float(image.height);
        if (filter == 1)
            benchmark::DoNotOptimize(image.sampleBilinear({x, y}));
        else if (filter == 2)
            benchmark::DoNotOptimize(image.sampleBicubic({x, y}));
        else
            benchmark::DoNotOptimize(image.pixel(uint32_t(x), uint32_t(y)));
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(kFilters[filter]);
}
BENCHMARK(BM_BareSampler)->DenseRange(0, 2);

// The processor's apply on three floats alone, for its share of the sRGB figures.
void BM_SrgbProcessorApply(benchmark::State& state)
{
    const auto processor = hv::didod_nodes::toLinearFrom(String("sRGB"));
    float rgb[3] = {0.25f, 0.5f, 0.75f};
    for (auto _ : state) {
        processor->apply(rgb, 1, 1, 3, sizeof(float), 3 * sizeof(float), 3 * sizeof(float));
        benchmark::DoNotOptimize(rgb);
        rgb[0] = 0.25f;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SrgbProcessorApply);

void bumpOutput(benchmark::State& state, const char* output, int evaluations)
{
    Fixture& f = fixture();
    Node n = f.texture("bumpMap", "bilinear", "linear");
    n.input(String("tangentFrame")).set(hv::math::Mat3d {{1, 0, 0, 0, 1, 0, 0, 0, 1}});
    n.nodePrep();
    const Output out = n.output(String(output));
    EvalCtx ctx = hv::didod_sdk::defaultEvalCtx();
    EvalCtx::Uv uvs[16] = {};
    ctx.uvs = uvs;
    ctx.uvCount = 16;
    // The averages are taken where the normal takes its heights: one texel along u, one along v
    // and the point itself, so both read the same pixels.
    const float step = 1.0f / float(kSize);
    size_t i = 0;
    for (auto _ : state) {
        const EvalCtx::Uv p = f.points[i++ & (kPoints - 1)];
        if (evaluations == 1) {
            for (EvalCtx::Uv& uv : uvs) uv = p;
            benchmark::DoNotOptimize(out.asVec3(&ctx));
        } else {
            const EvalCtx::Uv at[3] = {{p.u + step, p.v}, {p.u, p.v + step}, p};
            for (const EvalCtx::Uv& uv : at) {
                uvs[0] = uv;
                benchmark::DoNotOptimize(out.asReal(&ctx));
            }
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_BumpMapNormal(benchmark::State& state) { bumpOutput(state, "outNormal", 1); }
BENCHMARK(BM_BumpMapNormal);

void BM_BumpMapThreeAverages(benchmark::State& state) { bumpOutput(state, "outAverage", 3); }
BENCHMARK(BM_BumpMapThreeAverages);

void BM_OiioTextureSystemBilinear(benchmark::State& state)
{
    Fixture& f = fixture();
    OIIO::TextureSystem* ts = OIIO::TextureSystem::create(false);
    OIIO::TextureOpt opt;
    opt.interpmode = OIIO::TextureOpt::InterpBilinear;
    opt.mipmode = OIIO::TextureOpt::MipModeNoMIP;
    const OIIO::ustring name(f.file);
    float result[4];
    size_t i = 0;
    for (auto _ : state) {
        const EvalCtx::Uv p = f.points[i++ & (kPoints - 1)];
        ts->texture(name, opt, p.u, p.v, 0, 0, 0, 0, 4, result);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations());
    OIIO::TextureSystem::destroy(ts);
}
BENCHMARK(BM_OiioTextureSystemBilinear);

} // namespace

BENCHMARK_MAIN();
