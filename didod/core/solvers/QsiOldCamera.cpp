// The legacy render image's use of the camera's lens-effect state, of its solver and of the
// denoiser, and the row reduction of the production pictures.
#include <cmath>

#include "didod/core/lens/DenoiserGlue.h"
#include "didod/core/lens/FireflyFactor.h"
#include "didod/core/qsi/QsiOld.h"
#include "didod/core/solvers/SolverOld.h"
#include "didod_sdk/api/Handles.h"
#include "hv_core/log/Log.h"

namespace hv::didod {

bool QsiOld::allocateLensImages(uint2 size)
{
    if (!camera.hasLensEffects()) return true;
    uint2 const dims = camera.diffractionEnabled() ? uint2 {2 * size.x, 2 * size.y} : size;
    for (auto& image : lensImages)
        if (!image.allocate(dims) || !image.data) {
            for (auto& i : lensImages) i.release();
            return false;
        }
    return true;
}

void QsiOld::releaseSensorDirt() { camera.releaseSensorDirt(); }

bool QsiOld::rgb8PairAllocated() const { return !rgb8Pair.first.empty(); }

void QsiOld::allocateRgb8Pair(uint2 size) { (void)rgb8Pair.allocateDoubled(size); }

void QsiOld::storeRgb8Pair(Vector2d<Rgb8, true>* first, Vector2d<Rgb8, true>* second)
{
    bool const fits = first && second && rgb8Pair.first.dims() == first->dims()
        && rgb8Pair.second.dims() == second->dims();
    if (fits) {
        rgb8Pair.first = std::move(*first);
        rgb8Pair.second = std::move(*second);
        return;
    }
    if (!rgb8Pair.first.empty()) rgb8Pair.first.fill({0, 0, 0});
    if (!rgb8Pair.second.empty()) rgb8Pair.second.fill({0, 0, 0});
}

bool QsiOld::ownHostEntry(uint64_t& id, uint64_t& seconds) const
{
    if (!solver) return false;
    id = solver->hostSeed;
    seconds = uint64_t(float(solver->ownResumedSeconds) + solver->renderTimer.seconds());
    return true;
}

bool QsiOld::stopGivesUpPicture() const { return solver && solver->pictureGivenUp(); }
bool QsiOld::isAbortRequested() const { return solver && solver->abortRequested; }

uint32_t QsiOld::generationMode(bool denoise) const
{
    bool const diffraction = camera.diffractionEnabled(), bloom = camera.bloomEnabled();
    if (sampleCounts.empty() || !(diffraction || bloom)) return 1;
    return 1 + (diffraction ? 1 : 0) + (bloom ? 1 : 0) + (denoise ? 1 : 0);
}

void QsiOld::updateFromScene(didod_sdk::Scene scene)
{
    camera.readAperture(scene);
    didod_sdk::Node const sensor = cameraSensorNode(camera);
    double value = 100.0;
    if (!sensor.isNullHandle() && sensor.hasInput(hv::String("sharpness"), didod_sdk::AttrType::Null))
        value = sensor.input(hv::String("sharpness")).asReal(false, nullptr);
    float s = std::isnan(value) ? 100.0f : float(std::min(std::max(value, 0.0), 100.0));
    if (s != camera.sharpness) {
        buildSharpnessFilter(s);
        camera.sharpness = s;
    }
    if (camera.hasLensEffects()) {
        if (!lensImages[0].data && !picture.empty()) allocateLensImages(picture.dims());
        if (bloomUniform(camera) != camera.bloomUniformSeen
            || bloomVertical(camera) != camera.bloomVerticalSeen) {
            camera.bloomInitDone = false;
            camera.bloomInitOk = false;
        }
    } else {
        for (auto& image : lensImages) image.release();
    }
    exposure = camera.ndFactor() * effectiveIso(camera) * (0.01f / effectiveShutter(camera));
}

void QsiOld::reportProgress(float progress, uint32_t stage, uint32_t stages)
{
    if (solver) solver->notifyProgressQsi(progress, stage, stages);
}

void QsiOld::showSolverProgress()
{
    if (solver) solver->showProgress();
}

bool QsiOld::denoisePicture(bool defaultDevice) { return denoiseColorOnly(defaultDevice, picture); }

void QsiOld::reduceRow(
    float3* out, float3 const* const rows[4], uint32_t n, float const (&k)[16], bool firefly)
{
    auto const mean = [](float3 c) { return (c.x + c.y + c.z) / 3.0f; };
    for (uint32_t j = 0; j < n; ++j) {
        uint32_t const c0 = 2 * j;
        float centreWeight = k[5];
        if (firefly) {
            static constexpr int kAround[8][2]
                = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 2}, {2, 0}, {2, 1}, {2, 2}};
            float around[8];
            for (int i = 0; i < 8; ++i) around[i] = mean(rows[kAround[i][0]][c0 + uint32_t(kAround[i][1])]);
            centreWeight *= fireflyFactor(around, mean(rows[1][c0 + 1]));
        }
        float3 sum {0.0f, 0.0f, 0.0f};
        for (uint32_t r = 0; r < 4; ++r)
            for (uint32_t c = 0; c < 4; ++c) {
                float const w = (r == 1 && c == 1) ? centreWeight : k[4 * r + c];
                float3 const v = rows[r][c0 + c];
                sum = {sum.x + w * v.x, sum.y + w * v.y, sum.z + w * v.z};
            }
        out[j] = sum;
    }
}

// Stands in until the production generation is linked in (its definition takes precedence).
__attribute__((weak)) bool QsiOld::generateProduction(bool, hv::String, Tonemapping const&, bool, bool)
{
    hv::logError("Production pictures of the legacy render image are not available.");
    return false;
}

} // namespace hv::didod
