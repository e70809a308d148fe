// The render image's GPU pictures on lavapipe against its processor pictures: the tone block is
// chosen by the tone mapper's exact class, and the quick, full and navigation pictures agree.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "tests/didod_core_gpu/GpuTestSupport.h"
#include "didod/core/qsi/Qsi.h"
#include "didod/core/gpu/QsiGpu.h"
#include "didod/core/tonemap/FalseColor.h"
#include "didod/core/tonemap/Tonemapping.h"

using namespace hv::didod;
using hv::didod::qsi::EnumTonemappingMode;
using hv::didod::qsi::Qsi;
using hv::didod::qsi::ToneBlock;
using hv::didod::qsi::toneBlockFor;

namespace {

// GPU and processor float arithmetic differ in order and in the transcendental functions: pictures
// in [0, 1] agree to within this.
constexpr float kTolerance = 2e-4f;

class DerivedReinhard : public Reinhard { };

class Doubler : public Tonemapping {
public:
    float3 apply(float3 xyz) const override { return {2 * xyz.x, 2 * xyz.y, 2 * xyz.z}; }
};

struct Accumulation {
    uint32_t w, h;
    ImageFloat3 colour;
    ImageFloat luminance;
    GpuMirroredBuffer xyzBuffer, lumBuffer;
    Accumulation(VulkanContext& context, uint32_t width, uint32_t height)
        : w(width), h(height), colour({width, height})
    {
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> d(0.05f, 1.2f);
        for (uint64_t i = 0; i < colour.elementCount(); ++i) {
            float const y = d(rng);
            colour[i] = {y * (0.5f + 0.5f * d(rng)), y, y * (0.4f + 0.6f * d(rng))};
        }
        colour[3] = {0, 0, 0};
        luminance.allocate({2 * w, 2 * h});
        for (uint64_t i = 0; i < luminance.pixelCount(); ++i) luminance.data[i] = d(rng);
        EXPECT_TRUE(xyzBuffer.create(&context, 3 * w * h, kGpuAccessTransferBoth));
        EXPECT_TRUE(lumBuffer.create(&context, 4 * w * h, kGpuAccessTransferBoth));
        std::memcpy(xyzBuffer.host.mapped, colour.data, colour.elementCount() * sizeof(float3));
        std::memcpy(lumBuffer.host.mapped, luminance.data, luminance.pixelCount() * sizeof(float));
        xyzBuffer.upload();
        lumBuffer.upload();
    }
    ~Accumulation()
    {
        xyzBuffer.destroy();
        lumBuffer.destroy();
    }
};

void expectClose(Vector2d<float3, true> const& gpu, Vector2d<float3, true> const& cpu, uint32_t border,
    std::string const& what)
{
    ASSERT_EQ(gpu.dims(), cpu.dims());
    for (uint32_t y = border; y + border < cpu.height; ++y)
        for (uint32_t x = border; x + border < cpu.width; ++x) {
            float3 const a = gpu(x, y), b = cpu(x, y);
            ASSERT_NEAR(a.x, b.x, kTolerance) << what << " at " << x << "," << y;
            ASSERT_NEAR(a.y, b.y, kTolerance) << what << " at " << x << "," << y;
            ASSERT_NEAR(a.z, b.z, kTolerance) << what << " at " << x << "," << y;
        }
}

} // namespace

TEST(QsiGpuPictures, ToneBlockByExactClass)
{
    Reinhard r;
    r.exposure = 1.5f;
    r.burn = 0.3f;
    ToneBlock b = toneBlockFor(r);
    EXPECT_EQ(b.tmType, 0u);
    EXPECT_EQ(b.reinhard[0], 1.5f);
    EXPECT_EQ(b.reinhard[1], 0.3f);
    Aces2 a;
    a.exposure = 0.7f;
    b = toneBlockFor(a);
    EXPECT_EQ(b.tmType, 1u);
    EXPECT_EQ(b.aces[0], 0.7f);
    FilmicHable f;
    f.setCurve(0.15f, 0.5f, 0.1f, 0.2f, 0.02f, 0.3f, 2.0f, 11.2f);
    b = toneBlockFor(f);
    EXPECT_EQ(b.tmType, 2u);
    float const expected[8] = {0.15f, 0.5f, 0.1f, 0.2f, 0.02f, 0.3f, 2.0f, f.whiteScale};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(b.filmicHable[i], expected[i]);
    FalseColor fc;
    fc.setup(1.2f, 0.8f);
    b = toneBlockFor(fc);
    EXPECT_EQ(b.tmType, 3u);
    EXPECT_EQ(b.falsecolor[0], fc.exposure);
    EXPECT_EQ(b.falsecolor[1], fc.gamma);
    // A derived class is not its base; any other class is Reinhard at 1 and 1.
    DerivedReinhard derived;
    derived.exposure = 3.0f;
    Doubler other;
    for (Tonemapping const* t :
        {static_cast<Tonemapping const*>(&derived), static_cast<Tonemapping const*>(&other)}) {
        b = toneBlockFor(*t);
        EXPECT_EQ(b.tmType, 0u);
        EXPECT_EQ(b.reinhard[0], 1.0f);
        EXPECT_EQ(b.reinhard[1], 1.0f);
    }
}

TEST(QsiGpuPictures, AGpuSideThatCannotBeSetUpFailsCreateAndIsReleased)
{
    VulkanContext closed; // never opened: the set-up fails
    Qsi q;
    EXPECT_FALSE(q.create({4, 4}, "embedded", &closed, nullptr, nullptr));
    EXPECT_NE(q.gpu, nullptr); // attached until the caller releases
    q.release();
    EXPECT_EQ(q.gpu, nullptr);
    ASSERT_TRUE(q.create({4, 4}, "embedded", nullptr, nullptr, nullptr)); // the processor path
    EXPECT_NE(q.picture.count, 0u);
}

TEST(QsiGpuPictures, QuickFullAndNavigationPicturesAgreeWithTheProcessor)
{
    VulkanContext context;
    if (!hv::test::openLavapipe(context)) return;
    uint32_t const w = 11, h = 9;
    Accumulation acc(context, w, h);
    Qsi gpuImage;
    gpuImage.startRegionPool(2);
    ASSERT_TRUE(gpuImage.create({w, h}, "", &context, &acc.xyzBuffer, &acc.lumBuffer));
    ASSERT_NE(gpuImage.gpu, nullptr);
    EXPECT_EQ(gpuImage.picture.data, gpuImage.gpu->output.hostData<float3>()); // a view, no copy
    EXPECT_EQ(gpuImage.cellPicture.data, gpuImage.gpu->output2x2.hostData<float3>());
    for (uint64_t i = 0; i < gpuImage.picture.elementCount(); ++i) ASSERT_EQ(gpuImage.picture[i].x, 0.0f);
    Qsi cpuImage;
    cpuImage.startRegionPool(3);
    ASSERT_TRUE(cpuImage.create({w, h}, "", nullptr, nullptr, nullptr));
    // The processor path does nothing on an image with a GPU side, and the GPU path nothing without.
    gpuImage.generateImageFromPRO_CPU(false, Reinhard {}, acc.colour, acc.luminance, {0, 0}, {w, h}, 1.0f,
        EnumTonemappingMode::Clamped, true);
    for (uint64_t i = 0; i < gpuImage.picture.elementCount(); ++i) ASSERT_EQ(gpuImage.picture[i].y, 0.0f);
    cpuImage.picture.fill({-1, -1, -1});
    cpuImage.generateImageFromPRO_GPU(
        false, Reinhard {}, {0, 0}, {w, h}, 1.0f, EnumTonemappingMode::Clamped, true);
    EXPECT_EQ(cpuImage.picture[0].x, -1.0f);

    Reinhard reinhard;
    reinhard.exposure = 1.2f;
    reinhard.burn = 0.4f;
    Aces2 aces;
    aces.exposure = 0.9f;
    FilmicHable hable;
    hable.setCurve(0.15f, 0.5f, 0.1f, 0.2f, 0.02f, 0.3f, 1.5f, 11.2f);
    FalseColor falseColor;
    falseColor.setup(1.1f, 0.9f);
    Doubler other;     // rendered as the identity on the GPU
    Reinhard identity; // what the processor is given for it
    identity.burn = 1.0f;
    struct Case {
        Tonemapping const* gpuTone;
        Tonemapping const* cpuTone;
        char const* name;
    };
    float const scale = 0.85f;
    for (Case const& c : {Case {&reinhard, &reinhard, "reinhard"}, Case {&aces, &aces, "aces"},
             Case {&hable, &hable, "filmicHable"}, Case {&falseColor, &falseColor, "falseColor"},
             Case {&other, &identity, "other class"}}) {
        for (bool quick : {true, false}) {
            gpuImage.setSharpness(60.0f);
            cpuImage.setSharpness(60.0f);
            gpuImage.generateImageFromPRO_GPU(
                false, *c.gpuTone, {0, 0}, {w, h}, scale, EnumTonemappingMode::Clamped, quick);
            cpuImage.generateImageFromPRO_CPU(false, *c.cpuTone, acc.colour, acc.luminance, {0, 0}, {w, h},
                scale, EnumTonemappingMode::Clamped, quick);
            // The full picture's border pixels replicate whole pixels on the GPU and cells on the
            // processor: the interior is compared.
            expectClose(gpuImage.picture, cpuImage.picture, quick ? 0 : 1,
                std::string(c.name) + (quick ? " quick" : " full"));
        }
        // Navigation: tone mapping of the scaled colour on the device, copied back into the picture.
        std::memset(gpuImage.picture.data, 0, gpuImage.picture.elementCount() * sizeof(float3));
        gpuImage.generateImageGpu(*c.gpuTone, scale);
        gpuImage.downloadPicture();
        uint8_t on = 1;
        cpuImage.outputTransformFlag = &on;
        cpuImage.generateImageFromIPR_CPU(false, "sRGB", *c.cpuTone, 1, acc.colour, {0, 0}, {w, h}, scale);
        expectClose(gpuImage.picture, cpuImage.picture, 0, std::string(c.name) + " navigation");
    }
    EXPECT_FALSE(gpuImage.gpu->failed);
    gpuImage.release();
    EXPECT_EQ(gpuImage.gpu, nullptr);
    EXPECT_EQ(gpuImage.picture.data, nullptr);
}
