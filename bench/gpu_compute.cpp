// The GPU compute layer on lavapipe, side by side with the bare work it wraps: the run
// protocol against an empty submission, a slot upload against memcpy, and a production add and
// a weighted tone map against plain C++ loops of the same arithmetic (lavapipe runs on the CPU,
// so those two give ratios only).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <vulkan/vulkan.hpp>

#include "didod/core/gpu/ComputeProgram.h"
#include "didod/core/gpu/GpuImageOps.h"
#include "didod/core/gpu/QsiGpu.h"
#include "didod/core/gpu/VulkanContext.h"

using namespace hv::didod;

namespace {

VulkanContext& context()
{
    static VulkanContext c;
    static const bool opened = c.open(0, 0, 0, {});
    (void)opened;
    return c;
}

const vk::DispatchLoaderDynamic& table() { return VULKAN_HPP_DEFAULT_DISPATCHER; }

void BM_ClearZeroWords(benchmark::State& state)
{
    ziziro::GpuClearProgram clear(&context());
    if (!clear.create()) return state.SkipWithError("no lavapipe");
    GpuDeviceBuffer buffer;
    buffer.create(&context(), 16, 12, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    for (auto _ : state) clear.clear(buffer.descriptor, 0);
    buffer.destroy();
}
BENCHMARK(BM_ClearZeroWords)->Unit(benchmark::kMicrosecond);

void BM_BareSubmitAndFenceWait(benchmark::State& state)
{
    VulkanContext& c = context();
    if (!c.device.commandBuffer) return state.SkipWithError("no lavapipe");
    VkFenceCreateInfo fenceInfo {VK_STRUCTURE_TYPE_FENCE_CREATE_INFO, nullptr, 0};
    VkFence fence = VK_NULL_HANDLE;
    table().vkCreateFence(c.device.logicalDevice, &fenceInfo, nullptr, &fence);
    VkCommandBuffer commands = c.device.commandBuffer;
    for (auto _ : state) {
        VkCommandBufferBeginInfo begin {};
        begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        table().vkBeginCommandBuffer(commands, &begin);
        table().vkEndCommandBuffer(commands);
        VkSubmitInfo submit {};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &commands;
        table().vkQueueSubmit(c.computeQueue, 1, &submit, fence);
        table().vkWaitForFences(c.device.logicalDevice, 1, &fence, VK_TRUE, UINT64_MAX);
        table().vkResetFences(c.device.logicalDevice, 1, &fence);
    }
    table().vkDestroyFence(c.device.logicalDevice, fence, nullptr);
}
BENCHMARK(BM_BareSubmitAndFenceWait)->Unit(benchmark::kMicrosecond);

constexpr uint32_t kSamples = ziziro::kGpuBatchCapacity;

void BM_SlotUpload4MiB(benchmark::State& state)
{
    ziziro::GpuImageOps ops(&context());
    if (!ops.setup(kSamples, 64, 64)) return state.SkipWithError("no lavapipe");
    for (auto _ : state) ops.sampleSlotBuffers[0].upload();
    state.SetBytesProcessed(state.iterations() * kSamples * 16);
}
BENCHMARK(BM_SlotUpload4MiB)->Unit(benchmark::kMicrosecond);

void BM_Memcpy4MiB(benchmark::State& state)
{
    std::vector<char> from(kSamples * 16, 1), to(kSamples * 16);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kSamples * 16);
}
BENCHMARK(BM_Memcpy4MiB)->Unit(benchmark::kMicrosecond);

constexpr uint32_t kAddWidth = 512, kAddHeight = 512;

void fillBatch(GpuSampleRecord* records, uint8_t* indexes)
{
    std::mt19937 rng(1);
    for (uint32_t i = 0; i < kSamples; ++i) {
        const uint32_t x = rng() % (2 * kAddWidth), y = rng() % (2 * kAddHeight);
        records[i] = {0.5f, 0.25f, 0.125f, x | (y << 16)};
        indexes[i] = static_cast<uint8_t>(rng() % 8);
    }
}

void BM_ProductionAddGpu(benchmark::State& state)
{
    ziziro::GpuImageOps ops(&context());
    if (!ops.setup(kSamples, kAddWidth, kAddHeight)) return state.SkipWithError("no lavapipe");
    ops.clearAccumulation();
    fillBatch(ops.sampleSlots[0], ops.indexSlots[0]);
    for (auto _ : state) ops.addSamplesProduction(kSamples, 0);
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_ProductionAddGpu)->Unit(benchmark::kMillisecond);

void BM_ProductionAddCpu(benchmark::State& state)
{
    std::vector<GpuSampleRecord> records(kSamples);
    std::vector<uint8_t> indexes(kSamples);
    fillBatch(records.data(), indexes.data());
    std::vector<float> xyz(3 * kAddWidth * kAddHeight), luminances[8];
    std::vector<uint32_t> counts(kAddWidth * kAddHeight);
    for (auto& l : luminances) l.assign(4 * kAddWidth * kAddHeight, 0.0f);
    for (auto _ : state) {
        for (uint32_t i = 0; i < kSamples; ++i) {
            const uint32_t k = indexes[i];
            if (k >= 8) continue;
            const GpuSampleRecord& r = records[i];
            const uint32_t x2 = r.coords & 0xFFFF, y2 = r.coords >> 16;
            const uint32_t o1 = (y2 >> 1) * kAddWidth + (x2 >> 1), o2 = y2 * 2 * kAddWidth + x2;
            xyz[3 * o1] += r.x;
            xyz[3 * o1 + 1] += r.y;
            xyz[3 * o1 + 2] += r.z;
            counts[o1] += 1;
            luminances[k][o2] += r.y;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_ProductionAddCpu)->Unit(benchmark::kMillisecond);

constexpr uint32_t kToneWidth = 1920, kToneHeight = 1080;
const float kWeights[16] = {
    0.0f, 0.05f, 0.05f, 0.0f, 0.05f, 0.2f, 0.2f, 0.05f, 0.05f, 0.2f, 0.2f, 0.05f, 0.0f, 0.05f, 0.05f, 0.0f};

void fillInputs(float* xyz, float* merged)
{
    for (uint32_t p = 0; p < kToneWidth * kToneHeight; ++p) {
        xyz[3 * p] = 0.3f + (p % 7) * 0.1f;
        xyz[3 * p + 1] = 0.4f + (p % 5) * 0.1f;
        xyz[3 * p + 2] = 0.2f + (p % 3) * 0.1f;
    }
    for (uint32_t s = 0; s < 4 * kToneWidth * kToneHeight; ++s) merged[s] = 0.3f + (s % 11) * 0.05f;
}

void BM_ToneMapWeightedGpu(benchmark::State& state)
{
    VulkanContext& c = context();
    GpuMirroredBuffer xyz, merged;
    if (!xyz.create(&c, 3 * kToneWidth * kToneHeight, 4)
        || !merged.create(&c, 4 * kToneWidth * kToneHeight, 4))
        return state.SkipWithError("no lavapipe");
    fillInputs(xyz.hostData<float>(), merged.hostData<float>());
    xyz.upload();
    merged.upload();
    {
        qsi::QsiGpu gpu(&c);
        gpu.setup({kToneWidth, kToneHeight}, &xyz, &merged);
        Vector2d<float3, true> image;
        image.data = gpu.output.hostData<float3>();
        image.width = kToneWidth;
        image.height = kToneHeight;
        const qsi::ToneBlock tone = qsi::ToneBlock::reinhardCurve(1.0f, 0.5f);
        for (auto _ : state) gpu.toneMapRegionWeighted(image, kWeights, tone, true, 1.0f);
    }
    xyz.destroy();
    merged.destroy();
}
BENCHMARK(BM_ToneMapWeightedGpu)->Unit(benchmark::kMillisecond);

// The same arithmetic per pixel: 16 sub-pixel values, Reinhard, RGB, clamp, weighted sum.
void BM_ToneMapWeightedCpu(benchmark::State& state)
{
    std::vector<float> xyz(3 * kToneWidth * kToneHeight), merged(4 * kToneWidth * kToneHeight),
        out(3 * kToneWidth * kToneHeight);
    fillInputs(xyz.data(), merged.data());
    const float m[9] = {3.2404542f, -1.5371385f, -0.4985314f, -0.9692660f, 1.8760108f, 0.0415560f, 0.0556434f,
        -0.2040259f, 1.0572252f};
    const int w = kToneWidth, h = kToneHeight;
    for (auto _ : state) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                float sum[3] = {0, 0, 0};
                for (int r = 1; r <= 4; ++r) {
                    int ny = y + (r >> 1) - 1;
                    if (ny < 0 || ny >= h) ny = y;
                    for (int col = 1; col <= 4; ++col) {
                        int nx = x + (col >> 1) - 1;
                        if (nx < 0 || nx >= w) nx = x;
                        const float* p = &xyz[3 * (ny * w + nx)];
                        const float lum = merged[(2 * ny + (r & 1)) * 2 * w + 2 * nx + (col & 1)];
                        const float yf = p[1] > 1e-24f ? lum / p[1] : 0.0f;
                        float v[3] = {p[0] * yf, p[1] * yf, p[2] * yf};
                        const float s = (1 + v[1] * 0.5f) / (1 + v[1]);
                        for (float& e : v) e *= s;
                        const float wgt = kWeights[(r - 1) * 4 + col - 1];
                        for (int k = 0; k < 3; ++k) {
                            const float rgb = m[3 * k] * v[0] + m[3 * k + 1] * v[1] + m[3 * k + 2] * v[2];
                            sum[k] += std::fmin(std::fmax(rgb, 0.0f), 1.0f) * wgt;
                        }
                    }
                }
                std::memcpy(&out[3 * (y * w + x)], sum, sizeof(sum));
            }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ToneMapWeightedCpu)->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
