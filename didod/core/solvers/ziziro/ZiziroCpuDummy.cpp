#include "didod/core/solvers/ziziro/ZiziroCpuDummy.h"

#include "didod/core/camera/Camera.h"
#include "didod/core/observer/DidodObserver.h"
#include "didod/core/devlog/DevLog.h"
#include "didod/core/pool/ThreadStart.h"
#include "didod/core/qsi/PictureFiles.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/Failures.h"

namespace hv::didod::ziziro::cpu {

ZiziroCpuDummy::ZiziroCpuDummy(
    bool interactiveRender, hv::didod_sdk::Node settingsNode, hv::didod_sdk::Node pass)
    : SolverOld(pass), solver(new Solver(interactiveRender, settingsNode, pass))
{
    kind = Kind::Ziziro;
    interactive = interactiveRender;
    solver->adapter = this;
    keepFullQsi = false;
}

ZiziroCpuDummy::~ZiziroCpuDummy()
{
    if (solverThread.joinable()) solverThread.join();
    solver.reset();
}

void ZiziroCpuDummy::launch()
{
    notifyStart();
    logInfoDev("ZIZIRO CPU START (%d threads)", int(threadCount));
    if (solverThread.joinable()) solverThread.join();
    // What the render lets escape (a failed allocation, a thread a library could not start) fails the
    // render with its reason instead of ending the process.
    auto body = [this, s = solver.get()] {
        char why[512];
        if (runCatching([s] { s->run(); }, why, sizeof why)) return;
        s->renderThreadPool.shutdown();
        reportFailure(why);
        notifyFailed();
    };
    if (tryStartThread(solverThread, body)) return;
    reportFailure(controlThreadRefused().c_str());
    notifyFailed();
}

bool ZiziroCpuDummy::generateFinal(RegionPool& pool, bool final, bool denoise)
{
    if (final) {
        if (!solver->liveLightImages.empty()) solver->mergeIlluminances(pool);
        return solver->generateImage(pool, Solver::GENERATE_FINAL, denoise);
    }
    Solver::EnumGenerateMode const mode = solver->phaseTracker.phase == Phase::PRODUCTION_WARMUP
        ? Solver::GENERATE_EARLY
        : Solver::GENERATE_PRODUCTION;
    return solver->generateImage(pool, mode, denoise);
}

void ZiziroCpuDummy::updateImage(bool final, bool denoise)
{
    std::lock_guard<std::recursive_mutex> lock(imageMutex);
    RegionPool pool;
    pool.start(0, false);
    if (denoise) showZiziroProgress(2.0f, 0, 0);
    generateFinal(pool, final, denoise);
    if (denoise) showZiziroProgress(finished ? 1.0f : 3.0f, 0, 0);
    notify(solver->renderImage, hv::String());
}

hv::didod_sdk::Image ZiziroCpuDummy::generateSdkImage()
{
    std::lock_guard<std::recursive_mutex> lock(imageMutex);
    if (!finished) {
        hv::logError("Cannot generate image before rendering has finished.");
        return hv::didod_sdk::Image();
    }
    RegionPool pool;
    pool.start(0, false);
    if (!generateFinal(pool, true, solver->denoiseWanted(true))) {
        hv::os::logOutOfMemory(LogType::Error, "the picture cannot be made: some of its rows find no memory");
        return hv::didod_sdk::Image();
    }
    hv::didod_sdk::Image picture = pictureOf(solver->renderImage);
    return picture.isValid() ? picture : hv::didod_sdk::Image();
}

hv::didod_sdk::Image ZiziroCpuDummy::pictureOf(Qsi const& image) const
{
    static_assert(sizeof(hv::math::Rgba8) == sizeof(Rgba8) && sizeof(hv::math::Rgbf) == sizeof(float3));
    hv::didod_sdk::Region region;
    if (camera) {
        uint2 const res = camera->sensor.resolution;
        uint4 const r = camera->sensor.region;
        if (!(r.x == 0 && r.y == 0 && r.z == res.x && r.w == res.y))
            region = {int(r.z), int(r.w), int(r.x), int(r.y)};
    }
    if (image.displayImage.empty() || image.picture.empty()
        || !(image.displayImage.dims() == image.picture.dims()))
        return hv::didod_sdk::Image();
    return hv::didod_sdk::Image(image.picture.width, image.picture.height, region,
        reinterpret_cast<hv::math::Rgba8*>(image.displayImage.data),
        reinterpret_cast<hv::math::Rgbf*>(image.picture.data));
}

void ZiziroCpuDummy::notify(Qsi const& image, hv::String name)
{
    hv::didod_sdk::Image const picture = pictureOf(image);
    if (!picture.isValid()) return;
    std::lock_guard<std::recursive_mutex> lock(imageMutex);
    hv::String const shown = name.isEmpty() ? passName() : name;
    forEachObserver([&](DidodObserver* o) { o->onImage(shown, picture); });
}

bool ZiziroCpuDummy::writeImage(hv::didod_sdk::Node pass, hv::String path, uint64_t depth,
    hv::String colorSpace, hv::didod_sdk::Image const* source)
{
    std::lock_guard<std::recursive_mutex> lock(imageMutex);
    Qsi& image = solver->renderImage;
    if (!pass.isNullHandle() && pass.isTypeOf("beautyPass")) {
        Vector2d<float3, true> view;
        if (source && source->isValid())
            view.setView(reinterpret_cast<float3*>(source->rgbf()),
                {uint32_t(source->width()), uint32_t(source->height())});
        return writeOutputImage(image, pass, path, depth, colorSpace, view.empty() ? nullptr : &view);
    }
    if (!solver->writePass(pass, outputColorSpace(), image)) return false;
    notify(image, pass.name());
    return writeOutputImage(image, pass, path, depth, colorSpace, nullptr);
}

hv::didod::SolverOld* createZiziroCpuDummy(
    bool interactive, hv::didod_sdk::Node const& settings, hv::didod_sdk::Node const& pass)
{
    return new ZiziroCpuDummy(interactive, settings, pass);
}

} // namespace hv::didod::ziziro::cpu
