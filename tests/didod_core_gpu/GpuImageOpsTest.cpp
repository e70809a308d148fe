// The solver's GPU image operations on lavapipe, against double-precision references.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tests/didod_core_gpu/GpuReference.h"
#include "tests/didod_core_gpu/GpuTestSupport.h"
#include "didod/core/color/Ciecam02.h"
#include "didod/core/gpu/ComputeProgram.h"
#include "didod/core/gpu/GpuImageOps.h"
#include "didod/core/gpu/QsiGpu.h"

using namespace hv::didod;
using hv::didod::ziziro::GpuImageOps;
namespace ref = hv::test::ref;

namespace {

constexpr uint32_t kCapacity = 4096;

std::vector<float> readDevice(VulkanContext& context, const GpuDeviceBuffer& buffer)
{
    GpuHostBuffer host;
    EXPECT_TRUE(host.create(&context, buffer.count, 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT));
    copyBufferOnce(context, buffer.buffer, host.buffer, uint64_t(buffer.count) * 4);
    const float* data = static_cast<const float*>(host.mapped);
    std::vector<float> values(data, data + buffer.count);
    host.destroy();
    return values;
}

std::vector<float> readMirrored(GpuMirroredBuffer& buffer)
{
    buffer.readBack();
    return std::vector<float>(buffer.hostData<float>(), buffer.hostData<float>() + buffer.count);
}

template <class T>
void writeMirrored(GpuMirroredBuffer& buffer, const std::vector<T>& values)
{
    ASSERT_EQ(values.size(), buffer.count);
    std::memcpy(buffer.host.mapped, values.data(), values.size() * 4);
    buffer.upload();
}

uint32_t coords(uint32_t x, uint32_t y) { return x | (y << 16); }

// The eight luminance buffers and counts of a small image, and what the statistics shaders make
// of them, computed in double precision.
struct Statistics {
    uint32_t w, h;
    std::vector<float> lum[8];
    std::vector<uint32_t> counts;

    Statistics(uint32_t width, uint32_t height) : w(width), h(height), counts(width * height, 0)
    {
        for (auto& l : lum) l.assign(4 * w * h, 0.0f);
    }
    uint32_t pixelOf(uint32_t o2) const { return (o2 / (2 * w) / 2) * w + (o2 % (2 * w)) / 2; }
    void values(uint32_t o2, double v[8]) const
    {
        const uint32_t n = counts[pixelOf(o2)];
        for (int k = 0; k < 8; ++k) v[k] = n ? lum[k][o2] * (32.0 / n) : 0.0;
    }
    double merged(uint32_t o2) const
    {
        double v[8];
        values(o2, v);
        double sum = 0;
        for (double x : v) sum += x;
        return sum * 0.125;
    }
    double measure(uint32_t o2) const
    {
        double v[8];
        values(o2, v);
        bool empty = false;
        for (double x : v) empty = empty || x == 0;
        const double g = ref::gini8(v, 1.0);
        return empty ? -g : g;
    }
    void upload(GpuImageOps& ops) const
    {
        for (int k = 0; k < 8; ++k) writeMirrored(ops.luminances[k], lum[k]);
        writeMirrored(ops.sampleCounts, counts);
    }
};

// RemoveOutliers of one sub-pixel, with the neighbours taken from `before`.
double removedReference(const Statistics& s, const std::vector<double>& before,
    const std::vector<double>& measure, uint32_t o2, double iterations)
{
    const int w2 = 2 * s.w, h2 = 2 * s.h;
    double m = measure[o2];
    if (std::fabs(m) <= 0.25) return before[o2];
    const int x = o2 % w2, y = o2 / w2;
    std::vector<double> around;
    int empty = 0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            if (dx * dx + dy * dy >= 8) continue;
            const int qx = x + dx, qy = y + dy;
            if (qx < 0 || qy < 0 || qx >= w2 || qy >= h2) continue;
            const double v = before[qy * w2 + qx];
            empty += v == 0;
            around.push_back(v);
        }
    bool outlier = false;
    const int n = static_cast<int>(around.size());
    if (m < 0) {
        m = -m;
        outlier = empty > n * std::max(0.25, 0.9 - iterations * 0.025);
    } else {
        const double g = ref::giniN(around);
        if (g > 0.25) {
            std::sort(around.begin(), around.end());
            const int c = static_cast<int>(g * (n >> 1));
            outlier = before[o2] >= around[n - 1 - c];
        }
    }
    if (!outlier) return before[o2];
    double v[8];
    s.values(o2, v);
    std::sort(v, v + 8);
    const int c = static_cast<int>(m * 4);
    double sum = 0;
    for (int k = c; k < 8 - c; ++k) sum += v[k];
    return sum / (8 - 2 * c);
}

} // namespace

TEST(GpuImageOps, SetupAnswersFalseWithoutRaisingAndReleasesEverything)
{
    VulkanContext closed;
    GpuImageOps none(&closed);
    EXPECT_FALSE(none.setup(kCapacity, 4, 4));
    EXPECT_TRUE(none.failed);

    VulkanContext context;
    if (!hv::test::openLavapipe(context)) return;
    {
        // More elements than a 32-bit count holds.
        GpuImageOps ops(&context);
        EXPECT_FALSE(ops.setup(kCapacity, 40000, 40000));
        EXPECT_TRUE(ops.failed);
        EXPECT_EQ(ops.outlierPrograms, nullptr);
    }
    {
        // No memory type offers what a buffer needs: the missing type is caught.
        const VkPhysicalDeviceMemoryProperties kept = context.device.memoryProperties;
        context.device.memoryProperties.memoryTypeCount = 0;
        GpuImageOps ops(&context);
        EXPECT_FALSE(ops.setup(kCapacity, 4, 4));
        EXPECT_TRUE(ops.failed);
        EXPECT_EQ(ops.xyz.host.buffer, VK_NULL_HANDLE);
        context.device.memoryProperties = kept;
    }
    GpuImageOps ops(&context);
    ASSERT_TRUE(ops.setup(kCapacity, 4, 4));
    EXPECT_FALSE(ops.failed);
    EXPECT_NE(ops.sampleSlots[7], nullptr);
    EXPECT_NE(ops.indexSlots[7], nullptr);
    // A second set-up releases the first (the validation run reports anything left behind).
    ASSERT_TRUE(ops.setup(kCapacity, 3, 2));
    EXPECT_EQ(ops.luminances[0].count, 24u);
    EXPECT_EQ(ops.xyz.count, 18u);
    // The production add is the atomic-float variant exactly when the context enabled it.
    EXPECT_EQ(ops.productionAdd->addSamples->shaderCode,
        &getComputeShaderCode(context.atomicFloat ? BuiltinComputeShader::AddSamplesProductionAtomic
                                                  : BuiltinComputeShader::AddSamplesProductionCas));
}

TEST(GpuImageOps, BasicAddSkipsRecordsWithoutAPixel)
{
    VulkanContext context;
    if (!hv::test::openLavapipe(context)) return;
    GpuImageOps ops(&context);
    const uint32_t w = 5, h = 3;
    ASSERT_TRUE(ops.setup(kCapacity, w, h));
    ops.clearAccumulation();
    std::vector<double> expected(3 * w * h, 0.0);
    uint32_t n = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const float v[3] = {0.5f + x, 0.25f * y, 1.0f + x * y};
            ops.sampleSlots[3][n++] = {v[0], v[1], v[2], coords(x, y)};
            for (int c = 0; c < 3; ++c) expected[3 * (y * w + x) + c] += v[c];
            if (x == 2) ops.sampleSlots[3][n++] = {100.0f, 100.0f, 100.0f, 0xFFFFFFFFu};
        }
    // A record past n is not read.
    ops.sampleSlots[3][n] = {7.0f, 7.0f, 7.0f, coords(0, 0)};
    ops.addSamplesBasic(n, 3);
    EXPECT_FALSE(ops.failed);
    const std::vector<float> xyz = readMirrored(ops.xyz);
    for (size_t i = 0; i < xyz.size(); ++i) EXPECT_FLOAT_EQ(xyz[i], expected[i]) << i;
}

TEST(GpuImageOps, ProductionAddBothVariantsAgreeAndIndex255AddsNothing)
{
    VulkanContext context;
    if (!hv::test::openLavapipe(context)) return;
    ASSERT_TRUE(context.atomicFloat);
    const uint32_t w = 4, h = 3, n = 3000;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> value(0.0f, 2.0f);
    struct Sample {
        float xyz[3];
        uint32_t x2, y2, k;
    };
    std::vector<Sample> samples(n);
    auto next = [&rng]() { return static_cast<uint32_t>(rng()); };
    for (uint32_t i = 0; i < n; ++i) {
        // Half the samples on one sub-pixel; every seventh is ignored (index 255).
        const bool crowd = i % 2 == 0;
        samples[i] = {{value(rng), value(rng), value(rng)}, crowd ? 3u : next() % (2 * w),
            crowd ? 1u : next() % (2 * h), i % 7 == 0 ? 255u : next() % 8};
    }
    std::vector<double> xyzRef(3 * w * h, 0.0), lumRef[8];
    std::vector<uint32_t> countRef(w * h, 0);
    for (auto& l : lumRef) l.assign(4 * w * h, 0.0);
    for (const Sample& s : samples) {
        if (s.k >= 8) continue;
        const uint32_t o1 = (s.y2 / 2) * w + s.x2 / 2, o2 = s.y2 * 2 * w + s.x2;
        for (int c = 0; c < 3; ++c) xyzRef[3 * o1 + c] += s.xyz[c];
        countRef[o1] += 1;
        lumRef[s.k][o2] += s.xyz[1];
    }
    std::vector<float> results[2];
    for (int variant = 0; variant < 2; ++variant) {
        context.atomicFloat = variant == 0;
        GpuImageOps ops(&context);
        ASSERT_TRUE(ops.setup(kCapacity, w, h));
        ops.clearAccumulation();
        // Two batches through two slots.
        for (uint32_t batch = 0; batch < 2; ++batch) {
            const uint32_t slot = 5 + batch, first = batch * (n / 2);
            for (uint32_t i = 0; i < n / 2; ++i) {
                const Sample& s = samples[first + i];
                ops.sampleSlots[slot][i] = {s.xyz[0], s.xyz[1], s.xyz[2], coords(s.x2, s.y2)};
                ops.indexSlots[slot][i] = static_cast<uint8_t>(s.k);
            }
            ops.addSamplesProduction(n / 2, slot);
        }
        EXPECT_FALSE(ops.failed);
        ops.sampleCounts.readBack();
        for (uint32_t p = 0; p < w * h; ++p)
            EXPECT_EQ(ops.sampleCounts.hostData<uint32_t>()[p], countRef[p]) << p;
        const std::vector<float> xyz = readMirrored(ops.xyz);
        for (size_t i = 0; i < xyz.size(); ++i) EXPECT_NEAR(xyz[i], xyzRef[i], 1e-5 * (1 + xyzRef[i])) << i;
        for (int k = 0; k < 8; ++k) {
            const std::vector<float> lum = readMirrored(ops.luminances[k]);
            for (size_t i = 0; i < lum.size(); ++i)
                EXPECT_NEAR(lum[i], lumRef[k][i], 1e-5 * (1 + lumRef[k][i]));
        }
        results[variant] = xyz;
    }
    for (size_t i = 0; i < results[0].size(); ++i)
        EXPECT_NEAR(results[0][i], results[1][i], 1e-5 * (1 + results[0][i]));
}

TEST(GpuImageOps, GiniMergesAndMeasuresOutlierRemovalTrimsDualIlluminancesSplit)
{
    VulkanContext context;
    if (!hv::test::openLavapipe(context)) return;
    const uint32_t w = 6, h = 5;
    GpuImageOps ops(&context);
    ASSERT_TRUE(ops.setup(kCapacity, w, h));
    ops.clearAccumulation();
    Statistics s(w, h);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    for (uint32_t p = 0; p < w * h; ++p) s.counts[p] = 8 + rng() % 24;
    s.counts[w + 1] = 0; // a pixel without samples: all its values read as 0
    for (uint32_t o2 = 0; o2 < 4 * w * h; ++o2)
        for (int k = 0; k < 8; ++k) s.lum[k][o2] = value(rng) * 0.3f * s.counts[s.pixelOf(o2)] / 32.0f;
    // Sub-pixel 0 has all zeros; sub-pixel 3 stays below 0.75 at its highest.
    for (int k = 0; k < 8; ++k) s.lum[k][0] = 0.0f;
    // A firefly: one buffer far above the others, on a clean neighbourhood.
    const uint32_t firefly = 5 * (2 * w) + 6;
    s.lum[3][firefly] = 400.0f * s.counts[s.pixelOf(firefly)] / 32.0f;
    // An empty-buffer outlier: four buffers empty, the rest bright, around black.
    const uint32_t holes = 2 * (2 * w) + 9;
    for (int k = 0; k < 8; ++k)
        s.lum[k][holes] = (k < 4 ? 0.0f : k - 2.0f) * s.counts[s.pixelOf(holes)] / 32.0f;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            if ((dx || dy) && dx * dx + dy * dy < 8)
                for (int k = 0; k < 8; ++k) s.lum[k][holes + dy * 2 * w + dx] = 0.0f;
    s.upload(ops);

    // Phase 1: merged luminance only; the measure is left untouched.
    writeMirrored(ops.outlierMeasure, std::vector<float>(4 * w * h, 0.5f));
    ops.computeGiniMeasure(0.0f);
    std::vector<float> merged = readMirrored(ops.mergedLuminance);
    std::vector<float> measure = readMirrored(ops.outlierMeasure);
    for (uint32_t o2 = 0; o2 < 4 * w * h; ++o2) {
        EXPECT_NEAR(merged[o2], s.merged(o2), 1e-5 * (1 + s.merged(o2))) << o2;
        EXPECT_EQ(measure[o2], 0.5f);
    }
    ops.computeGiniMeasure(1.0f);
    measure = readMirrored(ops.outlierMeasure);
    std::vector<double> measureRef(4 * w * h), before(4 * w * h);
    for (uint32_t o2 = 0; o2 < 4 * w * h; ++o2) {
        measureRef[o2] = s.measure(o2);
        before[o2] = merged[o2];
        EXPECT_NEAR(measure[o2], measureRef[o2], 1e-5) << o2;
    }
    EXPECT_EQ(measure[0], 0.0f);
    EXPECT_GT(measure[firefly], 0.25f);
    EXPECT_LT(measure[holes], -0.25f);
    EXPECT_EQ(measure[5], 0.0f); // highest value below 0.75

    ops.removeOutliers(4);
    const std::vector<float> removed = readMirrored(ops.mergedLuminance);
    for (uint32_t o2 = 0; o2 < 4 * w * h; ++o2) {
        const double expected = removedReference(s, before, measureRef, o2, 4);
        EXPECT_NEAR(removed[o2], expected, 1e-5 * (1 + expected)) << o2;
    }
    EXPECT_LT(removed[firefly], merged[firefly] * 0.5f);
    EXPECT_NE(removed[holes], merged[holes]);

    ops.computeDualIlluminances();
    const std::vector<float> r = readDevice(context, ops.errorR), a = readDevice(context, ops.dualA),
                             b = readDevice(context, ops.dualB);
    for (uint32_t p = 0; p < w * h; ++p) {
        const uint32_t x = p % w, y = p / w, o = 2 * y * 2 * w + 2 * x, n = s.counts[p];
        double v[8];
        for (int k = 0; k < 8; ++k) {
            const double sum = s.lum[k][o] + s.lum[k][o + 1] + s.lum[k][o + 2 * w] + s.lum[k][o + 2 * w + 1];
            v[k] = n ? sum * 8.0 / n : 0.0;
        }
        std::sort(v, v + 8);
        const double lo = (v[0] + v[1] + v[2] + v[3]) / 4, hi = (v[4] + v[5] + v[6] + v[7]) / 4;
        EXPECT_NEAR(a[p], lo, 1e-5 * (1 + lo)) << p;
        EXPECT_NEAR(b[p], hi, 1e-5 * (1 + hi)) << p;
        EXPECT_NEAR(r[p], (lo + hi) / 2, 1e-5 * (1 + hi)) << p;
    }

    // Clearing zeroes the accumulation and keeps merged luminance and measure.
    ops.clearAccumulation();
    for (const float v : readMirrored(ops.xyz)) EXPECT_EQ(v, 0.0f);
    for (const float v : readMirrored(ops.luminances[3])) EXPECT_EQ(v, 0.0f);
    ops.sampleCounts.readBack();
    for (uint32_t p = 0; p < w * h; ++p) EXPECT_EQ(ops.sampleCounts.hostData<uint32_t>()[p], 0u);
    EXPECT_EQ(readMirrored(ops.mergedLuminance), removed);
    EXPECT_EQ(readMirrored(ops.outlierMeasure), measure);
}

TEST(GpuImageOps, ReconstructionRadiiRegionsAndUnsampledNeighbourhoods)
{
    VulkanContext context;
    if (!hv::test::openLavapipe(context)) return;
    const uint32_t w = 19, h = 17;
    GpuImageOps ops(&context);
    ASSERT_TRUE(ops.setup(kCapacity, w, h));
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    std::vector<uint32_t> iterations(w * h);
    std::vector<float> rgb(3 * w * h);
    for (uint32_t p = 0; p < w * h; ++p) iterations[p] = rng() % 12 == 0 ? 0 : 4 + rng() % 3;
    for (float& v : rgb) v = value(rng);
    rgb[3 * 20] = rgb[3 * 20 + 1] = rgb[3 * 20 + 2] = 0.0f; // a black sampled pixel weighs half
    iterations[20] = 0;
    ops.uploadIterationMap(iterations.data());
    GpuMirroredBuffer image;
    ASSERT_TRUE(image.create(&context, 3 * w * h, kGpuAccessTransferBoth));

    auto reference = [&](uint32_t iteration, uint2 begin, uint2 end) {
        std::vector<double> out(rgb.begin(), rgb.end());
        const int radius = iteration < 3 ? 6 - static_cast<int>(iteration) : 2;
        const double factor = 2.0 / (radius + 1);
        for (uint32_t y = begin.y; y < end.y; ++y)
            for (uint32_t x = begin.x; x < end.x; ++x) {
                const uint32_t o = y * w + x;
                if (iterations[o] <= iteration) continue;
                double sum[3] = {0, 0, 0}, weights = 0;
                for (int dy = -radius; dy <= radius; ++dy)
                    for (int dx = -radius; dx <= radius; ++dx) {
                        const int qx = static_cast<int>(x) + dx, qy = static_cast<int>(y) + dy;
                        if (qx < static_cast<int>(begin.x) || qx >= static_cast<int>(end.x)
                            || qy < static_cast<int>(begin.y) || qy >= static_cast<int>(end.y))
                            continue;
                        const uint32_t q = qy * w + qx;
                        if (iterations[q] > iteration) continue;
                        double wt = ref::bspline(factor * dx) * ref::bspline(factor * dy);
                        if (rgb[3 * q] == 0 && rgb[3 * q + 1] == 0 && rgb[3 * q + 2] == 0) wt *= 0.5;
                        for (int c = 0; c < 3; ++c) sum[c] += rgb[3 * q + c] * wt;
                        weights += wt;
                    }
                if (weights > 0)
                    for (int c = 0; c < 3; ++c) out[3 * o + c] = sum[c] / weights;
            }
        return out;
    };
    struct Case {
        uint32_t iteration;
        uint2 begin, end;
    };
    for (const Case& c : {Case {0, {0, 0}, {w, h}}, Case {1, {0, 0}, {w, h}}, Case {2, {0, 0}, {w, h}},
             Case {3, {0, 0}, {w, h}}, Case {5, {0, 0}, {w, h}}, Case {0, {3, 2}, {15, 11}}}) {
        writeMirrored(image, rgb);
        ops.setRegion(c.begin, c.end);
        ops.reconstruct(image, c.iteration);
        const std::vector<float> out = readMirrored(image);
        const std::vector<double> expected = reference(c.iteration, c.begin, c.end);
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR(out[i], expected[i], 1e-5) << "iteration " << c.iteration << " element " << i;
    }
    EXPECT_FALSE(ops.failed);

    // Radii 6, 5, 4, 2: one sampled pixel at exactly the radius fills the centre, one past it not.
    ops.setRegion({0, 0}, {w, h});
    const uint32_t cx = 8, cy = 8;
    const uint32_t radii[4] = {6, 5, 4, 2};
    for (uint32_t it = 0; it < 4; ++it)
        for (uint32_t distance : {radii[it], radii[it] + 1}) {
            std::vector<uint32_t> map(w * h, 9u);
            map[cy * w + cx + distance] = 0;
            ops.uploadIterationMap(map.data());
            std::vector<float> start(3 * w * h, 0.25f);
            start[3 * (cy * w + cx + distance)] = 0.75f;
            writeMirrored(image, start);
            ops.reconstruct(image, it);
            const float centre = readMirrored(image)[3 * (cy * w + cx)];
            EXPECT_NEAR(centre, distance == radii[it] ? 0.75f : 0.25f, 1e-6)
                << "iteration " << it << " distance " << distance;
        }
    image.destroy();
}

TEST(GpuImageOps, ColourDifferencesOkLabAndCam16)
{
    VulkanContext context;
    if (!hv::test::openLavapipe(context)) return;
    const uint32_t w = 7, h = 3;
    GpuImageOps ops(&context);
    ASSERT_TRUE(ops.setup(kCapacity, w, h));
    ops.clearAccumulation();
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    std::vector<float> a(3 * w * h), b(3 * w * h);
    for (size_t i = 0; i < a.size(); ++i) {
        a[i] = value(rng);
        b[i] = i < 6 ? a[i] : value(rng); // pixels 0 and 1 identical
    }
    a[0] = a[1] = a[2] = b[0] = b[1] = b[2] = 0.0f; // identical blacks
    GpuMirroredBuffer imageA, imageB;
    ASSERT_TRUE(imageA.create(&context, 3 * w * h, kGpuAccessTransferBoth));
    ASSERT_TRUE(imageB.create(&context, 3 * w * h, kGpuAccessTransferBoth));
    writeMirrored(imageA, a);
    writeMirrored(imageB, b);

    ops.computeErrorOkLab(imageA.device, imageB.device, false);
    const std::vector<float> okLab = readDevice(context, ops.errorR);
    for (uint32_t p = 0; p < w * h; ++p) {
        const ref::V3 la = ref::okLab({a[3 * p], a[3 * p + 1], a[3 * p + 2]});
        const ref::V3 lb = ref::okLab({b[3 * p], b[3 * p + 1], b[3 * p + 2]});
        const double d
            = std::sqrt(std::pow(la[0] - lb[0], 2) + std::pow(la[1] - lb[1], 2) + std::pow(la[2] - lb[2], 2));
        EXPECT_NEAR(okLab[p], d * 3.5, 2e-5) << p;
    }
    EXPECT_EQ(okLab[0], 0.0f);
    EXPECT_EQ(okLab[1], 0.0f);

    // With the initialised flag each pixel keeps the larger of stored and new error.
    ops.computeErrorOkLab(imageA.device, imageA.device, true);
    EXPECT_EQ(readDevice(context, ops.errorR), okLab);

    ops.computeErrorCam16Ucs(imageA.device, imageB.device, false);
    const std::vector<float> cam = readDevice(context, ops.errorR);
    for (uint32_t p = 1; p < w * h; ++p) {
        const ref::V3 xa = ref::rgbToXyz({a[3 * p], a[3 * p + 1], a[3 * p + 2]});
        const ref::V3 xb = ref::rgbToXyz({b[3 * p], b[3 * p + 1], b[3 * p + 2]});
        const float3 ja = Ciecam02::fromXyz(nullptr, {float(xa[0]), float(xa[1]), float(xa[2])});
        const float3 jb = Ciecam02::fromXyz(nullptr, {float(xb[0]), float(xb[1]), float(xb[2])});
        const double d2 = std::pow(ja.x - jb.x, 2) + std::pow(ja.y - jb.y, 2) + std::pow(ja.z - jb.z, 2);
        const double expected = 1.41 * std::pow(d2, 0.315) * 0.05;
        EXPECT_NEAR(cam[p], expected, 1e-3 * (1 + expected)) << p;
    }
    EXPECT_EQ(cam[1], 0.0f);
    // The block is the shared model's 13 values and three zero words.
    const ziziro::Cam16Block block = ziziro::defaultCam16Block();
    EXPECT_EQ(block.words[12], defaultCiecam02.aw);
    EXPECT_EQ(block.words[0], defaultCiecam02.surroundF);
    EXPECT_EQ(block.words[13], 0.0f);
    EXPECT_EQ(block.words[15], 0.0f);
    imageA.destroy();
    imageB.destroy();
}

TEST(GpuImageOps, OneProtocolRunFromEightSlotsToReconstruction)
{
    VulkanContext context;
    if (!hv::test::openLavapipe(context)) return;
    const uint32_t w = 8, h = 6, perSlot = 500;
    GpuImageOps ops(&context);
    ASSERT_TRUE(ops.setup(kCapacity, w, h));
    ziziro::GpuClearProgram clear(&context);
    ASSERT_TRUE(clear.create());
    qsi::QsiGpu image(&context);
    ASSERT_TRUE(image.setup({w, h}, &ops.xyz, &ops.mergedLuminance));

    // Pixels of the right third get their first samples in iteration 2.
    std::vector<uint32_t> firstIteration(w * h);
    for (uint32_t p = 0; p < w * h; ++p) firstIteration[p] = p % w >= 6 ? 2 : 0;
    ops.setRegion({0, 0}, {w, h});
    image.setRegion({0, 0}, {w, h});
    ops.uploadIterationMap(firstIteration.data());
    ops.clearAccumulation();

    std::mt19937 rng(21);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    Statistics s(w, h);
    std::vector<double> xyzRef(3 * w * h, 0.0);
    for (uint32_t slot = 0; slot < ziziro::kGpuSlotCount; ++slot) {
        for (uint32_t i = 0; i < perSlot; ++i) {
            const uint32_t x2 = static_cast<uint32_t>(rng() % 12),
                           y2 = static_cast<uint32_t>(rng() % (2 * h));
            const uint32_t k = i % 9 == 0 ? 255u : static_cast<uint32_t>(rng() % 8);
            const float c[3] = {value(rng), value(rng), value(rng)};
            ops.sampleSlots[slot][i] = {c[0], c[1], c[2], coords(x2, y2)};
            ops.indexSlots[slot][i] = static_cast<uint8_t>(k);
            if (k >= 8) continue;
            const uint32_t o1 = (y2 / 2) * w + x2 / 2, o2 = y2 * 2 * w + x2;
            for (int ch = 0; ch < 3; ++ch) xyzRef[3 * o1 + ch] += c[ch];
            s.counts[o1] += 1;
            s.lum[k][o2] += c[1];
        }
        ops.addSamplesProduction(perSlot, slot);
    }
    ops.computeGiniMeasure(1.0f);
    ops.removeOutliers(4);
    const ref::Tone tone; // Reinhard 1, 1: colours unchanged
    const float factor = 0.5f;
    image.toneMapNavigation(qsi::ToneBlock::identity(), true, factor);
    ops.reconstruct(image.output, 0);
    EXPECT_FALSE(ops.failed);
    EXPECT_FALSE(image.failed);

    // The reference: accumulation, merged and cleaned luminance, then the tone-mapped image with
    // the unsampled third filled from its sampled neighbours (radius 6).
    ops.sampleCounts.readBack();
    for (uint32_t p = 0; p < w * h; ++p)
        ASSERT_EQ(ops.sampleCounts.hostData<uint32_t>()[p], s.counts[p]) << p;
    const std::vector<float> xyz = readMirrored(ops.xyz);
    for (size_t i = 0; i < xyz.size(); ++i) ASSERT_NEAR(xyz[i], xyzRef[i], 1e-4 * (1 + xyzRef[i])) << i;
    std::vector<double> before(4 * w * h), measure(4 * w * h);
    for (uint32_t o2 = 0; o2 < 4 * w * h; ++o2) {
        before[o2] = s.merged(o2);
        measure[o2] = s.measure(o2);
    }
    const std::vector<float> merged = readMirrored(ops.mergedLuminance);
    for (uint32_t o2 = 0; o2 < 4 * w * h; ++o2) {
        const double expected = removedReference(s, before, measure, o2, 4);
        ASSERT_NEAR(merged[o2], expected, 1e-4 * (1 + expected)) << o2;
    }
    std::vector<ref::V3> rgb(w * h);
    for (uint32_t p = 0; p < w * h; ++p)
        rgb[p] = ref::clamp01(ref::xyzToRgb(
            ref::toneMap(tone, ref::scale({xyzRef[3 * p], xyzRef[3 * p + 1], xyzRef[3 * p + 2]}, factor))));
    image.output.readBack();
    const float* out = image.output.hostData<float>();
    for (uint32_t p = 0; p < w * h; ++p) {
        ref::V3 expected = rgb[p];
        if (firstIteration[p] > 0) {
            const int x = p % w, y = p / w;
            double sum[3] = {0, 0, 0}, weights = 0;
            for (int dy = -6; dy <= 6; ++dy)
                for (int dx = -6; dx <= 6; ++dx) {
                    const int qx = x + dx, qy = y + dy;
                    if (qx < 0 || qy < 0 || qx >= int(w) || qy >= int(h) || firstIteration[qy * w + qx] > 0)
                        continue;
                    double wt = ref::bspline(2.0 / 7 * dx) * ref::bspline(2.0 / 7 * dy);
                    const ref::V3& q = rgb[qy * w + qx];
                    if (q[0] == 0 && q[1] == 0 && q[2] == 0) wt *= 0.5;
                    for (int c = 0; c < 3; ++c) sum[c] += q[c] * wt;
                    weights += wt;
                }
            for (int c = 0; c < 3; ++c) expected[c] = sum[c] / weights;
        }
        for (int c = 0; c < 3; ++c) ASSERT_NEAR(out[3 * p + c], expected[c], 2e-4) << p << " channel " << c;
    }

    // A restart clears the XYZ image with the buffer-clear program.
    clear.clear(ops.xyz.device.descriptor, 3 * w * h);
    EXPECT_FALSE(clear.failed);
    for (const float v : readMirrored(ops.xyz)) ASSERT_EQ(v, 0.0f);
}
