// The pictures of the main loop: progress pictures (pass pictures at most every 0.25 s, then the
// beauty picture), the periodic save of the beauty picture, and the final pictures and files.

#include "didod/core/qsi/PictureFiles.h"
#include "didod/core/solvers/ziziro/Solver.h"
#include "didod/core/solvers/ziziro/ZiziroCpuDummy.h"
#include "hv_core/log/Log.h"

namespace hv::didod::ziziro::cpu {

namespace {

bool outputsFloat(hv::didod_sdk::Node const& pass)
{
    return !pass.isNullHandle() && pass["outputDepth"].asUInt(true, nullptr) == 32;
}

} // namespace

void Solver::progressPictures(RegionPool& pool)
{
    ZiziroCpuDummy& owner = *adapter;
    if (updateStopwatch.seconds() > 0.25f) {
        for (Passes::Pass* p : passes.all)
            if (p && writePass(*p, owner.outputColorSpace(), renderImage))
                owner.notify(renderImage, p->node.name());
    }
    mergeIlluminances(pool);
    // The float picture is made every time (the energy's convergence reads it); the display picture
    // only when it is posted.
    bool const post = updateStopwatch.seconds() > 0.25f;
    generateImage(pool,
        phaseTracker.phase > Phase::PRODUCTION_ENERGY_CONVERGING ? GENERATE_PRODUCTION : GENERATE_EARLY,
        denoiseWanted(false), post);
    if (post) {
        owner.notify(renderImage, hv::String());
        updateStopwatch.start();
    }
}

void Solver::periodicSave(RegionPool& pool)
{
    ZiziroCpuDummy& owner = *adapter;
    bool const denoise = denoiseWanted(true);
    mergeIlluminances(pool);
    // A picture that misses rows (warned of) leaves the earlier file.
    if (!generateImage(pool, outputsFloat(owner.passNode) ? GENERATE_FINAL_FLOAT : GENERATE_FINAL, denoise))
        return;
    owner.saveImage(true, nullptr, hv::String(), hv::String());
    if (denoise) owner.saveDenoisedImage(nullptr);
}

bool Solver::pictureFailed(hv::didod_sdk::Node const& pass)
{
    adapter->reportError(hv::String::format("Cannot write the picture of pass '%s'.", pass.name().buf()));
    return false;
}

bool Solver::finalPictures(RegionPool& pool)
{
    ZiziroCpuDummy& owner = *adapter;
    owner.showZiziroProgress(2.0f, 0, 0);
    // The luminance of every sample: in the adaptive phase the last progress picture's merge can be
    // a second old.
    mergeIlluminances(pool);
    bool const writes = !interactive && passSavesPictures(loopBeautyPass);
    bool ok = true;
    for (Passes::Pass* p : passes.all) {
        if (!p) continue;
        // A pass picture that cannot be made (logged) is one the render does not save.
        if (!writePass(*p, owner.outputColorSpace(), renderImage)) {
            ok = ok && !(writes && owner.savingEnabled);
            continue;
        }
        owner.notify(renderImage, p->node.name());
        if (!writes || !owner.savingEnabled) continue;
        uint64_t depth = 8;
        hv::String colourSpace("sRGB");
        if (!p->node.isNullHandle()) {
            depth = p->node["outputDepth"].asUInt(true, nullptr);
            colourSpace = p->node["colorSpace"].asString(true, nullptr);
        }
        // The writer names the file and why; the render's error names the pass.
        if (!writeOutputImage(renderImage, p->node, p->path, depth, colourSpace, nullptr))
            ok = pictureFailed(p->node);
    }
    bool const denoise = denoiseWanted(true);
    generateImage(pool, GENERATE_FINAL, denoise);
    owner.notify(renderImage, hv::String());
    if (writes) {
        if (outputsFloat(owner.passNode)) generateImage(pool, GENERATE_FINAL_FLOAT, denoise);
        bool const attempted = owner.savingEnabled;
        if (!owner.saveImage(true, nullptr, hv::String(), hv::String()) && attempted)
            ok = pictureFailed(owner.passNode);
        // A denoised picture also goes to its companion file beside the main one.
        if (denoise && !owner.saveDenoisedImage(nullptr) && attempted
            && owner.denoisedOutputPath != owner.outputPath)
            ok = pictureFailed(owner.passNode);
    }
    // A render stopped before its limits shows how far it came, not its completion.
    owner.showZiziroProgress(ended == EndCondition::Stopped ? progressNow() : 1.0f, 0, 0);
    return ok;
}

} // namespace hv::didod::ziziro::cpu
