#include "didod/core/solvers/ziziro/Solver.h"

#include <cfloat>
#include <new>

#include "didod/core/camera/Camera.h"
#include "didod/core/denoise/RenderImageDenoise.h"
#include "didod/core/devlog/DevLog.h"
#include "didod/core/materials/Material.h"
#include "didod/core/qsi/PixelRuns.h"
#include "didod/core/raytrace/EmbreeAdaptor.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/raytrace/Intersector.h"
#include "didod/core/scene/SpacePartition.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/gpu/GpuCompute.h"
#include "didod/core/solvers/raster/RasterHost.h"
#include "didod/core/solvers/ziziro/CameraMedia.h"
#include "didod/core/solvers/ziziro/ZiziroCpuDummy.h"
#include "didod_sdk/api/AcceptedNodes.h"
#include "hv_core/log/Log.h"
#include "hv_core/random/PcgRng.h"
#include "hv_core/os/Failures.h"

namespace hv::didod::ziziro::cpu {

// A render image made without guides (a render that was not to be denoised) is never denoised.
bool Qsi::prepareDenoiseAuxCells()
{
    bool const ready = denoise && !albedoSum.empty() && !denoiseAlbedo.empty();
    if (ready) fillDenoiseAuxCells(denoiseAlbedo, denoiseNormal, albedoSum, normalSum, sampleCounts);
    return ready;
}

bool Qsi::prepareDenoiseAuxPixels()
{
    bool const ready = denoise && !albedoSum.empty() && !denoiseAlbedo.empty();
    if (ready) fillDenoiseAuxPixels(denoiseAlbedo, denoiseNormal, albedoSum, normalSum, sampleCounts);
    return ready;
}

Solver::Solver(bool interactiveRender, hv::didod_sdk::Node settingsNode, hv::didod_sdk::Node pass)
    : SolverPtCpu<Thread>(pass)
{
    hv::PcgRng const rng;
    samplingGuide.seed(rng.state(), rng.increment());
    interactive = interactiveRender;
    settings = settingsNode;
    beautyPass = pass;
}

Solver::~Solver()
{
    releaseGpuState();
    raster.reset(); // its context, after the program
    // The render threads go first: a thread woken by the stop may still be inside its job, which reads
    // the solver's members.
    renderThreadPool.shutdown();
    passes.destroyPasses();
}

void Solver::applySettings() { engineSettings.read(beautyPass, settings); }

bool Solver::denoiseWanted(bool atEnd) const
{
    if (interactive) return settings["iprDenoise"].asBool(true, nullptr);
    hv::String const mode = beautyPass["denoiseImage"].asString(true, nullptr);
    if (mode.compareNoCase(hv::String("never")) == 0) return false;
    if (mode.compareNoCase(hv::String("atEachUpdate")) == 0) return true;
    return atEnd;
}

bool Solver::guidesWanted() const { return interactive || denoiseWanted(true); }

uint32_t Solver::targetNoise() const
{
    if (interactive) return 8;
    long const v = limitsPass()["targetNoise"].asInt(true, nullptr);
    return v < 0 ? 0u : v > 10 ? 10u : uint32_t(v);
}

hv::didod_sdk::Node Solver::limitsPass() const
{
    if (beautyPass.isTypeOf("beautyPass") || settings.isNullHandle()) return beautyPass;
    return hv::didod_sdk::acceptedNode(settings, "beautyPass");
}

void Solver::initGpuAndSpectra()
{
    gpuAvailable = false;
    gpuProbed = false;
    probeGpuWhenWanted();
    SpectralConversion::VectorizedData const* table = SpectralConversion::VectorizedData::standard();
    spectralSamples = table ? table->samples : Vector<SpectralConversion::VectorizedData::Sample, true>();
}

void Solver::probeGpuWhenWanted()
{
    if (gpuProbed) return;
    bool const wanted = !settings.isNullHandle() && settings["useGpu"].asBool(false, nullptr);
    if (!wanted && !vulkanOpenedForTest) return;
    gpuProbed = true;
    hv::String error;
    bool const ready
        = vulkanOpenedForTest ? vulkan.device.logicalDevice != VK_NULL_HANDLE : initVulkan(error);
    if (!ready && raster) raster->destroyProgram();
    gpuAvailable = ready;
}

void Solver::releaseGpuState()
{
    // The render image's GPU side reads the image operations' buffers: it goes first.
    if (renderImage.gpu) renderImage.release();
    gpuAccumulation = false;
    for (StagingRecord& record : stagingRing.records) {
        record.entries = nullptr;
        record.sides = nullptr;
    }
    gpuImageOps.reset();
    gpuClear.reset();
    if (raster) {
        raster->destroyProgram();
        raster->ready = false; // the next navigation makes the program anew
    }
}

bool Solver::openVulkanForTest(int32_t group, int32_t device, int32_t family)
{
    vulkanOpenedForTest = vulkan.open(group, device, family, {});
    if (startupDone) {
        gpuAvailable = vulkanOpenedForTest;
        gpuProbed = true;
    }
    return vulkanOpenedForTest;
}

void Solver::startRasterPreview()
{
    if (!engineSettings.devRaster || !adapter) return;
    // A program, or a failed attempt, for this scene since the last release.
    if (raster && raster->ready && raster->renderScene == scene) return;
    if (!raster) {
        raster.reset(new (std::nothrow) jupiter::RasterHost());
        if (!raster) {
            hv::os::logOutOfMemory(LogType::Error, "the raster preview cannot be made");
            return;
        }
    }
    raster->create(adapter, scene);
    if (!raster->program) logInfoDev("Raster preview: no program; navigation draws no raster frames.");
}

void Solver::drawRasterFrame()
{
    if (!engineSettings.devRaster || !raster || !raster->program) return;
    jupiter::ProgramRaster& program = *raster->program;
    program.updateCamera();
    if (program.render(raster->pixels.data, raster->pixels.size)) return;
    // A lost device or a failed submission: the program goes now, before its context.
    hv::logError("Raster preview: a frame could not be drawn; the preview stops.");
    raster->destroyProgram();
}

namespace {

// The render scene as the camera media walk sees it.
class RenderMediaScene final : public MediaScene {
public:
    RenderMediaScene(SpacePartition const& partition, Vector<Instance*> const& list)
        : m_partition(partition), m_instances(list)
    { }
    bool intersect(float3 origin, float3 direction, float& t, uint32_t& instance) override
    {
        m_partition.intersect(m_hit, origin, direction, 0.0f, FLT_MAX);
        if (m_hit.hit.geomID == RTC_INVALID_GEOMETRY_ID) return false;
        t = m_hit.ray.tfar;
        instance = m_hit.hit.instID[0];
        m_current = instance < m_instances.size ? m_instances.data[instance] : nullptr;
        return true;
    }
    bool facingNormal(float3& n) override
    {
        if (!m_current || !m_current->intersector) return false;
        UvSet uv;
        return m_current->intersector->facingNormal(n, uv, m_hit, *m_current, false);
    }
    bool isMedium(uint32_t instance) override
    {
        Instance const* i = instance < m_instances.size ? m_instances.data[instance] : nullptr;
        return i && i->material && i->material->isParticipatingMedium();
    }

private:
    SpacePartition const& m_partition;
    Vector<Instance*> const& m_instances;
    alignas(16) RTCRayHit m_hit {};
    Instance* m_current = nullptr;
};

} // namespace

void Solver::findCameraMedia()
{
    cameraMedia.size = 0;
    if (!scene || !renderCamera || !spacePartition || scene->instances.size == 0) return;
    uint2 const res = renderCamera->sensor.resolution;
    float2 const centre {float(double(res.x >> 1) + 0.5), float(double(res.y >> 1) + 0.5)};
    float3 origin {0.0f, 0.0f, 0.0f}, direction {0.0f, 0.0f, 1.0f};
    float weights[8] = {};
    float const wavelengths[8] = {550.0f, 550.0f, 550.0f, 550.0f, 550.0f, 550.0f, 550.0f, 550.0f};
    float const weight
        = float(renderCamera->generateRay(origin, direction, weights, wavelengths, 0, centre, {0.5f, 0.5f}));
    // A camera beyond the renderable range sits in no medium the walk could find (its rays are
    // dropped, with their own warning).
    if (!isTraceableRay(origin, direction, 0.0f, 0.0f)) return;
    RenderMediaScene walk(*spacePartition, scene->instances);
    Vector<uint32_t, true> found;
    cpu::findCameraMedia(found, walk, uint32_t(std::min<uint64_t>(scene->instances.size, UINT32_MAX)), origin,
        direction, weight);
    for (uint32_t i : found)
        if (!cameraMedia.push_back(scene->instances.data[i])) break;
}

bool Solver::writePass(hv::didod_sdk::Node const& node, hv::String colourSpace, Qsi& image)
{
    // A node listed twice: the next pass object is tried only when the first cannot be written.
    for (Passes::Pass* p : passes.all)
        if (p && p->node == node && writePass(*p, colourSpace, image)) return true;
    return false;
}

bool Solver::writePass(Passes::Pass& pass, hv::String colourSpace, Qsi& image)
{
    uint2 const size = image.picture.dims();
    if (!(image.sampleCounts.dims() == size) || image.picture.empty()) {
        hv::logError("Cannot write pass '%s': the render image is not prepared.", pass.node.name().buf());
        return false;
    }
    pass.merge();
    float3* const picture = image.picture.data;
    uint32_t const* const counts = image.sampleCounts.data;
    image.regionPool.run({0, 0}, size, false, [&](ThreadRegion& w) {
        forEachPixelInRuns(w, [&](uint32_t x, uint32_t y) {
            uint64_t const i = uint64_t(y) * size.x + x;
            picture[i] = pass.resolve({x, y}, relaxedLoad(counts[i]));
        });
    });
    image.pictureWhole.note(true);
    image.generateImageRgba8(colourSpace, nullptr, true);
    return true;
}

} // namespace hv::didod::ziziro::cpu

namespace hv::didod {

bool Engine::initVulkan(hv::String& error) { return initVulkanCompute(vulkan, error); }

} // namespace hv::didod
