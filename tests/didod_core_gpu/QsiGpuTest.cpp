// GPU image generation and tone mapping on lavapipe, against double-precision references.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tests/didod_core_gpu/GpuReference.h"
#include "tests/didod_core_gpu/GpuTestSupport.h"
#include "didod/core/gpu/QsiGpu.h"

using namespace hv::didod;
using hv::didod::qsi::QsiGpu;
using hv::didod::qsi::ToneBlock;
namespace ref = hv::test::ref;

namespace {

const float kHable[8] = {0.15f, 0.5f, 0.1f, 0.2f, 0.02f, 0.3f, 2.0f, 1.0f / 0.8f};
const float kWeights[16] = {0.01f, 0.05f, 0.05f, 0.01f, 0.05f, 0.2f, 0.15f, 0.05f, 0.03f, 0.15f, 0.1f, 0.05f,
    0.0f, 0.04f, 0.05f, 0.01f};

struct ToneCase {
    ToneBlock block;
    ref::Tone tone;
};

std::vector<ToneCase> toneCases()
{
    std::vector<ToneCase> cases;
    ToneCase reinhard {ToneBlock::reinhardCurve(1.5f, 0.3f), {}};
    reinhard.tone.type = 0;
    reinhard.tone.reinhard[0] = 1.5f;
    reinhard.tone.reinhard[1] = 0.3f;
    ToneCase aces {ToneBlock::acesCurve(0.8f), {}};
    aces.tone.type = 1;
    aces.tone.aces = 0.8f;
    ToneCase hable {ToneBlock::filmicHableCurve(kHable), {}};
    hable.tone.type = 2;
    for (int i = 0; i < 8; ++i) hable.tone.hable[i] = kHable[i];
    ToneCase falseColor {ToneBlock::falseColor(1.2f, 0.8f), {}};
    falseColor.tone.type = 3;
    falseColor.tone.falsecolor[0] = 1.2f;
    falseColor.tone.falsecolor[1] = 0.8f;
    // A kind outside 0-3 changes nothing; the identity block is Reinhard at 1, 1.
    ToneCase outside {ToneBlock::reinhardCurve(3.0f, 3.0f), {}};
    outside.block.tmType = 7;
    outside.tone.type = 7;
    ToneCase identity {ToneBlock::identity(), {}};
    return {reinhard, aces, hable, falseColor, outside, identity};
}

// The solver-side inputs: XYZ sums and merged sub-pixel luminance of a w x h image.
struct Inputs {
    uint32_t w, h;
    std::vector<float> xyz, merged;
    GpuMirroredBuffer xyzBuffer, mergedBuffer;

    Inputs(VulkanContext& context, uint32_t width, uint32_t height, uint32_t seed) : w(width), h(height)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> value(0.0f, 1.0f);
        xyz.resize(3 * w * h);
        merged.resize(4 * w * h);
        for (uint32_t p = 0; p < w * h; ++p) {
            const float y = 2.0f * value(rng);
            xyz[3 * p] = y * (0.6f + 0.8f * value(rng));
            xyz[3 * p + 1] = y;
            xyz[3 * p + 2] = y * (0.6f + 0.8f * value(rng));
        }
        xyz[1] = 0.0f; // a black pixel: no luminance substitution
        for (float& v : merged) v = 2.0f * value(rng);
        EXPECT_TRUE(xyzBuffer.create(&context, 3 * w * h, kGpuAccessTransferBoth));
        EXPECT_TRUE(mergedBuffer.create(&context, 4 * w * h, kGpuAccessTransferBoth));
        std::memcpy(xyzBuffer.host.mapped, xyz.data(), xyz.size() * 4);
        std::memcpy(mergedBuffer.host.mapped, merged.data(), merged.size() * 4);
        xyzBuffer.upload();
        mergedBuffer.upload();
    }
    ~Inputs()
    {
        xyzBuffer.destroy();
        mergedBuffer.destroy();
    }
    ref::V3 pixel(uint32_t p) const { return {xyz[3 * p], xyz[3 * p + 1], xyz[3 * p + 2]}; }
    double sub(uint32_t x, uint32_t y, uint32_t sx, uint32_t sy) const
    {
        return merged[(2 * y + sy) * 2 * w + 2 * x + sx];
    }
    double average(uint32_t p) const
    {
        const uint32_t x = p % w, y = p / w;
        return 0.25 * (sub(x, y, 0, 0) + sub(x, y, 1, 0) + sub(x, y, 0, 1) + sub(x, y, 1, 1));
    }
};

void expectRgb(const float* got, const ref::V3& expected, double tolerance, const std::string& what)
{
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(got[c], expected[c], tolerance * (1 + std::fabs(expected[c])))
            << what << " channel " << c;
}

} // namespace

TEST(QsiGpu, SetupFailsCleanly)
{
    VulkanContext closed;
    QsiGpu none(&closed);
    GpuMirroredBuffer unused;
    EXPECT_FALSE(none.setup({2, 2}, &unused, &unused));

    VulkanContext context;
    if (!hv::test::openLavapipe(context)) return;
    Inputs inputs(context, 2, 2, 1);
    QsiGpu large(&context);
    EXPECT_FALSE(large.setup({30000, 30000}, &inputs.xyzBuffer, &inputs.mergedBuffer));
    EXPECT_EQ(large.navigationPrograms, nullptr);
    const VkPhysicalDeviceMemoryProperties kept = context.device.memoryProperties;
    context.device.memoryProperties.memoryTypeCount = 0;
    QsiGpu noMemory(&context);
    EXPECT_FALSE(noMemory.setup({2, 2}, &inputs.xyzBuffer, &inputs.mergedBuffer));
    EXPECT_EQ(noMemory.denoisePrograms, nullptr);
    context.device.memoryProperties = kept;
}

TEST(QsiGpu, EveryToneKindOnRegionsAndNavigation)
{
    VulkanContext context;
    if (!hv::test::openLavapipe(context)) return;
    const uint32_t w = 9, h = 7;
    const float factor = 0.7f;
    Inputs inputs(context, w, h, 2);
    QsiGpu gpu(&context);
    ASSERT_TRUE(gpu.setup({w, h}, &inputs.xyzBuffer, &inputs.mergedBuffer));
    Vector2d<float3, true> image({w, h});
    for (const ToneCase& c : toneCases()) {
        const std::string kind = "tmType " + std::to_string(c.block.tmType);
        gpu.setRegion({0, 0}, {w, h});
        gpu.toneMapRegionAverage(image, c.block, true, factor);
        for (uint32_t p = 0; p < w * h; ++p) {
            const ref::V3 xyz = ref::substitute(inputs.pixel(p), inputs.average(p), factor);
            expectRgb(&image.data[p].x, ref::clamp01(ref::xyzToRgb(ref::toneMap(c.tone, xyz))), 1e-4, kind);
        }
        gpu.toneMapNavigation(c.block, true, factor);
        gpu.output.readBack();
        const float* nav = gpu.output.hostData<float>();
        for (uint32_t p = 0; p < w * h; ++p)
            expectRgb(nav + 3 * p,
                ref::clamp01(ref::xyzToRgb(ref::toneMap(c.tone, ref::scale(inputs.pixel(p), factor)))), 1e-4,
                kind);
        gpu.toneMapRegionWeighted(image, kWeights, c.block, true, factor);
        for (uint32_t p = 0; p < w * h; ++p) {
            const int x = p % w, y = p / w;
            ref::V3 sum {0, 0, 0};
            for (int r = 1; r <= 4; ++r)
                for (int col = 1; col <= 4; ++col) {
                    int ny = y + (r >> 1) - 1, nx = x + (col >> 1) - 1;
                    if (ny < 0 || ny >= int(h)) ny = y;
                    if (nx < 0 || nx >= int(w)) nx = x;
                    const ref::V3 xyz = ref::substitute(
                        inputs.pixel(ny * w + nx), inputs.sub(nx, ny, col & 1, r & 1), factor);
                    const ref::V3 rgb = ref::clamp01(ref::xyzToRgb(ref::toneMap(c.tone, xyz)));
                    for (int k = 0; k < 3; ++k) sum[k] += rgb[k] * kWeights[(r - 1) * 4 + col - 1];
                }
            expectRgb(&image.data[p].x, sum, 1e-4, kind + " weighted");
        }
    }
    EXPECT_FALSE(gpu.failed);
}

TEST(QsiGpu, RegionsLeaveTheRestAndAnEmptyRegionChangesNothing)
{
    VulkanContext context;
    if (!hv::test::openLavapipe(context)) return;
    const uint32_t w = 8, h = 6;
    Inputs inputs(context, w, h, 3);
    QsiGpu gpu(&context);
    ASSERT_TRUE(gpu.setup({w, h}, &inputs.xyzBuffer, &inputs.mergedBuffer));
    // After set-up both halves of the output and the weights hold zeros.
    gpu.output.readBack();
    for (uint32_t i = 0; i < 3 * w * h; ++i) ASSERT_EQ(gpu.output.hostData<float>()[i], 0.0f);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(static_cast<float*>(gpu.weights.mapped)[i], 0.0f);

    // The render image passes its display array, which is the output's host memory itself.
    Vector2d<float3, true> view;
    view.data = gpu.output.hostData<float3>();
    view.width = w;
    view.height = h;
    const uint2 begin {2, 1}, end {6, 5};
    gpu.setRegion(begin, end);
    EXPECT_EQ(gpu.regionSize, (uint2 {4, 4}));
    const ToneBlock tone = ToneBlock::reinhardCurve(1.0f, 0.5f);
    ref::Tone t;
    t.reinhard[1] = 0.5;
    gpu.toneMapRegionWeighted(view, kWeights, tone, true, 1.0f);
    const std::vector<float> first(gpu.output.hostData<float>(), gpu.output.hostData<float>() + 3 * w * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const bool inside = x >= begin.x && x < end.x && y >= begin.y && y < end.y;
            const float* rgb = &first[3 * (y * w + x)];
            if (!inside) {
                EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 0.0f) << x << "," << y;
                continue;
            }
            // Neighbours outside the region repeat the pixel's own coordinate.
            ref::V3 sum {0, 0, 0};
            for (int r = 1; r <= 4; ++r)
                for (int c = 1; c <= 4; ++c) {
                    int ny = int(y) + (r >> 1) - 1, nx = int(x) + (c >> 1) - 1;
                    if (ny < int(begin.y) || ny >= int(end.y)) ny = y;
                    if (nx < int(begin.x) || nx >= int(end.x)) nx = x;
                    const ref::V3 v = ref::clamp01(ref::xyzToRgb(ref::toneMap(t,
                        ref::substitute(inputs.pixel(ny * w + nx), inputs.sub(nx, ny, c & 1, r & 1), 1.0))));
                    for (int k = 0; k < 3; ++k) sum[k] += v[k] * kWeights[(r - 1) * 4 + c - 1];
                }
            expectRgb(rgb, sum, 1e-4, "region");
        }
    // An empty region dispatches nothing: the read-back returns the previous contents.
    gpu.setRegion({3, 3}, {3, 3});
    gpu.toneMapRegionAverage(view, ToneBlock::acesCurve(2.0f), true, 1.0f);
    EXPECT_EQ(
        std::vector<float>(gpu.output.hostData<float>(), gpu.output.hostData<float>() + 3 * w * h), first);

    // A per-pixel luminance into a buffer of the caller's.
    GpuDeviceBuffer luminance, target;
    ASSERT_TRUE(luminance.create(&context, w * h, 12, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT));
    ASSERT_TRUE(target.create(&context, 3 * w * h, 12, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT));
    luminance.fillFloat(0.5f);
    gpu.setRegion({0, 0}, {w, h});
    gpu.toneMapRegionLuminance(&target, luminance, tone, true, 2.0f);
    GpuMirroredBuffer check;
    ASSERT_TRUE(check.create(&context, 3 * w * h, kGpuAccessTransferBoth));
    copyBufferOnce(context, target.buffer, check.host.buffer, 12ull * w * h);
    for (uint32_t p = 0; p < w * h; ++p)
        expectRgb(check.hostData<float>() + 3 * p,
            ref::clamp01(ref::xyzToRgb(ref::toneMap(t, ref::substitute(inputs.pixel(p), 0.5, 2.0)))), 1e-4,
            "luminance");
    check.destroy();
    luminance.destroy();
    target.destroy();
}

TEST(QsiGpu, DenoisePathsAtOneAndAHundredAndTwentyNinePixels)
{
    VulkanContext context;
    if (!hv::test::openLavapipe(context)) return;
    for (const uint2 size : {uint2 {1, 1}, uint2 {129, 1}, uint2 {3, 43}}) {
        const uint32_t w = size.x, h = size.y;
        Inputs inputs(context, w, h, 4 + w);
        QsiGpu gpu(&context);
        ASSERT_TRUE(gpu.setup(size, &inputs.xyzBuffer, &inputs.mergedBuffer));
        ref::Tone t;
        t.type = 1;
        t.aces = 1.3;
        const ToneBlock tone = ToneBlock::acesCurve(1.3f);
        const float factor = 1.7f;
        gpu.toneMapForDenoise(tone, true, factor);
        for (uint32_t p = 0; p < w * h; ++p)
            expectRgb(gpu.denoiseInput.hostData<float>() + 3 * p,
                ref::xyzToRgb(ref::toneMap(t, ref::substitute(inputs.pixel(p), inputs.average(p), factor))),
                1e-4, "full " + std::to_string(p));
        gpu.toneMapSubpixelsForDenoise(tone, true, factor);
        for (uint32_t p = 0; p < w * h; ++p)
            for (uint32_t s = 0; s < 4; ++s) {
                const uint32_t x = p % w, y = p / w, sx = s & 1, sy = s >> 1;
                const uint32_t o = (2 * y + sy) * 2 * w + 2 * x + sx;
                expectRgb(gpu.output2x2.hostData<float>() + 3 * o,
                    ref::xyzToRgb(
                        ref::toneMap(t, ref::substitute(inputs.pixel(p), inputs.sub(x, y, sx, sy), factor))),
                    1e-4, "subpixel");
            }

        // The denoiser works on the host halves between operations; then the finishing steps.
        float* denoised = gpu.denoiseInput.hostData<float>();
        for (uint32_t i = 0; i < 3 * w * h; ++i) denoised[i] = (i % 5) * 0.4f - 0.3f;
        Vector2d<float3, true> image(size);
        gpu.finishDenoised(image, kWeights, true);
        for (uint32_t i = 0; i < 3 * w * h; ++i)
            EXPECT_EQ((&image.data[0].x)[i], std::clamp((i % 5) * 0.4f - 0.3f, 0.0f, 1.0f)) << i;

        float* sub = gpu.output2x2.hostData<float>();
        for (uint32_t i = 0; i < 12 * w * h; ++i) sub[i] = (i % 7) * 0.3f - 0.2f;
        gpu.finishDenoisedSubpixels(image, kWeights, true);
        for (uint32_t p = 0; p < w * h; ++p) {
            const int x = p % w, y = p / w;
            ref::V3 sum {0, 0, 0};
            for (int r = 1; r <= 4; ++r)
                for (int c = 1; c <= 4; ++c) {
                    int ny = y + (r >> 1) - 1, nx = x + (c >> 1) - 1;
                    if (ny < 0 || ny >= int(h)) ny = y;
                    if (nx < 0 || nx >= int(w)) nx = x;
                    const uint32_t o = (2 * ny + (r & 1)) * 2 * w + 2 * nx + (c & 1);
                    for (int k = 0; k < 3; ++k)
                        sum[k]
                            += std::clamp(double(sub[3 * o + k]), 0.0, 1.0) * kWeights[(r - 1) * 4 + c - 1];
                }
            expectRgb(&image.data[p].x, sum, 1e-5, "downsample");
        }
        EXPECT_FALSE(gpu.failed);
    }
}
