// Solver preparation: buffers, passes, sampler tables, preview order, live-light images and render
// threads brought into line with the scene, rebuilding only what changed since the last preparation.

#include "didod/core/camera/Camera.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/pool/ThreadStart.h"
#include "didod/core/solvers/RenderMemory.h"
#include "didod/core/solvers/ziziro/Solver.h"
#include "didod/core/solvers/ziziro/ZiziroCpuDummy.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/System.h"

namespace hv::didod::ziziro::cpu {

namespace {

bool hasPixels(ImageFloat const& image, uint2 size)
{
    return size.x == 0 || size.y == 0 || (!image.isEmpty() && image.size() == size);
}

template <class T>
bool hasPixels(Vector2d<T, true> const& image, uint2 size)
{
    return size.x == 0 || size.y == 0 || (!image.empty() && image.dims() == size);
}

// The width division of a render thread, and its work range emptied.
void resetWorkRange(Thread& w, uint32_t width)
{
    if (width > 0) w.width.set(width);
    w.lockRange();
    w.begin = w.end = 0;
    w.unlockRange();
}

} // namespace

uint64_t Solver::renderBytes(uint2 size, hv::didod_sdk::Scene const& passScene, uint32_t liveLights) const
{
    ByteCount const pixels = ByteCount(size.x) * size.y, cells = 4 * pixels;
    ByteCount bytes = ByteCount(Qsi::bytesFor(size, engineSettings.alpha, guidesWanted()))
        + previewOrderBytes(size) + guiding::SamplingGuide::bytesFor(size);
    // The cell luminance and its merge per cell; the eight luminance buffers, accumulation, merged
    // colour, preview levels and the render loop's scratch image per pixel.
    bytes += cells * sizeof(float) * 2
        + pixels
            * (kIlluminanceImages * sizeof(float) + 2 * sizeof(float3) + sizeof(int32_t) + sizeof(float));
    bytes += ByteCount(liveLights) * (cells * sizeof(float) + pixels * sizeof(float3));
    if (!passScene.isNullHandle()) bytes += Passes::bytesFor(passScene, size);
    return bytes.value();
}

Solver::PreparationChanges Solver::preparationChanges(
    uint2 size, uint4 region, uint32_t threads, bool guides, bool gpu)
{
    PreparationChanges changed;
    // Pass check: the node names of the passes against the scene's extra passes.
    hv::didod_sdk::Scene const sdk = scene ? scene->sdkScene : hv::didod_sdk::Scene(nullptr);
    hv::didod_sdk::NodeVector const extra
        = sdk.isNullHandle() ? hv::didod_sdk::NodeVector() : sdk.extraPasses();
    changed.passes = passes.all.size != extra.size();
    for (uint64_t i = 0; !changed.passes && i < passes.all.size; ++i)
        changed.passes = !passes.all[i] || passes.all[i]->node.name() != extra[i].name();

    changed.image = renderImage.alphaMode != engineSettings.alpha || renderImage.guides != guides;
    // Taking or leaving the GPU path makes the images anew (the render image's GPU side reads the
    // image operations' buffers).
    if (gpu != (gpuImageOps != nullptr)) changed.image = true;
    if (size.x != preparedWidth || size.y != preparedHeight) {
        preparedWidth = size.x;
        preparedHeight = size.y;
        changed.image = changed.size = true;
    }
    if (!(region == preparedRegion)) {
        preparedRegion = region;
        changed.region = true;
    }
    if (threads != preparedThreads) {
        preparedThreads = threads;
        changed.threads = true;
    } else {
        changed.threads = renderThreadPool.numMaxThreads() == 0 || renderThreadPool.isStopping();
    }
    return changed;
}

bool Solver::prepareImages(uint2 size, bool guides, bool gpu)
{
    ZiziroCpuDummy* const owner = adapter;
    uint32_t const W = size.x, H = size.y;
    bool ok = true;
    releaseGpuState();
    for (ImageFloat& image : illuminanceImages) image.allocate(size);
    ok = haltonTables.prepare(W, H) && ok;
    cellIlluminance.allocate({2 * W, 2 * H});
    mergedIlluminance.allocate({2 * W, 2 * H});
    for (SplatSlot& slot : splatRing) {
        slot.samples.release();
        slot.pixels.release();
    }
    previewLevels.allocate(size);
    if (renderImage.regionPool.numMaxThreads() == 0) renderImage.startRegionPool(0);
    renderImage.outputTransformFlag = owner ? owner->displayTransformByte() : nullptr;
    renderImage.guides = guides;
    bool created = false;
    if (gpu && prepareGpu(W, H)) {
        created = renderImage.create(
            size, engineSettings.alpha, &vulkan, &gpuImageOps->xyz, &gpuImageOps->mergedLuminance);
        if (!created) {
            hv::logWarning("The render image's GPU side could not be set up; the render continues "
                           "on the processor.");
            gpuFailed = true;
            releaseGpuState();
            renderImage.release();
        }
    }
    if (!created) created = renderImage.create(size, engineSettings.alpha, nullptr, nullptr, nullptr);
    if (created)
        renderImage.sampleCounts.allocate(size);
    else
        ok = false;
    accumulation.allocate(size);
    // A merge made while a cycle runs copies the colour sums here.
    mergedColor.allocate(size);
    for (ImageFloat const& image : illuminanceImages) ok = ok && hasPixels(image, size);
    return ok && hasPixels(cellIlluminance, {2 * W, 2 * H}) && hasPixels(mergedIlluminance, {2 * W, 2 * H})
        && hasPixels(accumulation, size) && hasPixels(mergedColor, size)
        && hasPixels(renderImage.sampleCounts, size);
}

bool Solver::prepareLiveLights(uint32_t L, uint2 size, bool sizeChanged)
{
    bool rebuild = false, weigh = false;
    if (L != preparedLiveLights) {
        preparedLiveLights = L;
        if (L == 0) {
            liveLightImages.release();
        } else {
            rebuild = weigh = true;
        }
    } else if (L > 0) {
        rebuild = sizeChanged;
        weigh = true;
    }
    bool ok = true;
    if (rebuild) {
        liveLightImages.release();
        if (liveLightImages.allocate(L)) {
            liveLightImages.size = L;
            for (LiveLightImages& light : liveLightImages) {
                light.luminance.allocate({2 * size.x, 2 * size.y});
                light.color.allocate(size);
                ok = ok && hasPixels(light.luminance, {2 * size.x, 2 * size.y})
                    && hasPixels(light.color, size);
            }
        } else {
            ok = false;
        }
    }
    if (weigh && liveLightImages.size == L) {
        hv::didod_sdk::InputVector const entries = readLiveLights(scene->lights);
        for (uint32_t i = 0; i < L; ++i) {
            LiveLightImages& light = liveLightImages[i];
            if (!light.luminance.isEmpty()) light.luminance.fill(0.0f);
            if (!light.color.empty()) light.color.fill({0.0f, 0.0f, 0.0f});
            light.multiplier = liveLightMultiplier(entries, i);
        }
    }
    return ok;
}

bool Solver::prepareRenderThreads(uint32_t threads, uint32_t width, bool restart, bool sizeChanged)
{
    if (!restart) {
        if (sizeChanged)
            for (uint32_t j = 0; j < renderThreadPool.numMaxThreads(); ++j)
                resetWorkRange(renderThreadPool.threads[j], width);
        return true;
    }
    bool ok = true;
    // Under an address-space limit, the threads that fit beside the buffers made before them.
    renderThreadPool.start(renderThreadsWithinLimit(threads, Thread::pathSlotBytes(), 0), true);
    uint32_t const n = renderThreadPool.numMaxThreads();
    // Each thread's block and its shading scratch: mapped memory, whose pages the render thread
    // touches as it builds the slots it uses.
    for (uint32_t j = 0; j < n; ++j)
        if (!renderThreadPool.threads[j].createPathSlots()) ok = false;
    for (uint32_t j = 0; j < n; ++j) {
        Thread& w = renderThreadPool.threads[j];
        if (!w.pathSlots) continue;
        resetWorkRange(w, width);
        w.solver = this;
        w.primary = PrimaryWarpState();
    }
    if (renderThreadPool.numMaxThreads() == 0) return false;
    // Threads that could be made but none of which started: the system refused them.
    if (renderThreadPool.numThreads() == 0) {
        memoryError = renderThreadsRefused();
        return false;
    }
    return ok;
}

bool Solver::prepare()
{
    ZiziroCpuDummy* const owner = adapter;
    uint32_t threads = owner ? owner->threadCount : 0;
    if (threads == 0) threads = uint32_t(std::max(hv::os::numLogicalProcessors(-1), 1));
    uint2 const size = renderCamera ? renderCamera->sensor.resolution : uint2 {0, 0};
    uint4 const region = renderCamera ? renderCamera->sensor.region : uint4 {0, 0, 0, 0};
    uint32_t const W = size.x, H = size.y;

    regionX = region.x;
    regionY = region.y;
    regionEndX = region.x + region.z;
    regionEndY = region.y + region.w;
    regionWidth = region.z;
    regionHeight = region.w;
    tileRowPixels = ((W + 7) / 8) * 64;
    tiledPixelCount = uint32_t(uint64_t((W + 7) / 8) * ((H + 7) / 8) * 64);

    hv::didod_sdk::Scene const sdk = scene ? scene->sdkScene : hv::didod_sdk::Scene(nullptr);
    hv::didod_sdk::Scene const passScene
        = owner && !owner->passNode.isNullHandle() ? owner->passNode.scene(false) : sdk;
    uint32_t const L = scene ? scene->lights.liveLightGroupCount : 0;

    // Nothing is allocated for a render the machine cannot hold: with overcommit the allocations
    // would succeed and the kernel end the process as the pages are touched.
    uint64_t const needed = renderBytes(size, passScene, L);
    memoryError = renderMemoryShortage(size, needed, preparedBytes);
    if (!memoryError.isEmpty()) return false;

    bool const guides = guidesWanted();
    bool const gpu = gpuWanted(L);
    PreparationChanges const changed = preparationChanges(size, region, threads, guides, gpu);
    bool ok = true;
    if (changed.image || changed.passes) {
        if (!passScene.isNullHandle()) passes.createPasses(passScene, size);
        if (changed.image) ok = prepareImages(size, guides, gpu);
    }
    // The lists also when a render that is not interactive has given them back after navigating.
    if (changed.image || changed.region || phaseTracker.previewOrders[0].empty()) {
        Vector<int32_t> levels;
        levels.setView(previewLevels.data, previewLevels.elementCount());
        bool const built = buildPreviewOrder(
            levels, phaseTracker.previewOrders, size, {region.x, region.y}, {region.z, region.w});
        ok = ok && (built || W == 0 || H == 0);
    }
    prepareGpuRegion();
    ok = prepareLiveLights(L, size, changed.size) && ok;
    ok = prepareRenderThreads(threads, W, changed.threads, changed.size) && ok;

    // A beauty pass with alpha counts the camera rays that leave the scene into the render image's
    // alpha sums.
    bool const counted = renderImage.alphaSum.data && renderImage.alphaSum.dims() == size;
    backgroundCounts = counted ? &renderImage.alphaSum : nullptr;
    if (ok) {
        preparedBytes = needed;
    } else {
        if (memoryError.isEmpty()) memoryError = renderAllocationFailure(size, needed);
        // What is held is not known: the next preparation checks the whole render and remakes
        // every image, the live-light images included.
        preparedBytes = 0;
        preparedWidth = preparedHeight = 0;
        preparedLiveLights = UINT32_MAX;
    }
    return ok;
}

} // namespace hv::didod::ziziro::cpu
