// Sensor bloom of the lens-effect state: saturated light spread by the bloom point-spread function.
#include <algorithm>
#include <cmath>

#include "didod/core/lens/FftConvolution.h"
#include "didod/core/lens/LensProgress.h"
#include "didod/core/lens/QsiCamera.h"
#include "didod/core/tonemap/Tonemapping.h"
#include "hv_core/log/Log.h"
#include "hv_core/sys/Time.h"
#include "hv_core/os/Failures.h"

namespace hv::didod {

unsigned bloomKernelSide(uint2 size)
{
    return unsigned(std::min<uint64_t>(std::max(uint64_t(size.y) * 2, uint64_t(size.x) * 2), 4096));
}

float bloomWeight(double v)
{
    if (std::isnan(v)) return 0.0f;
    if (v > 81.3) return 1.0f;
    const double o = std::exp(1.3 - v);
    const double o5 = o * o * (o * o) * o;
    return static_cast<float>(1.0 / (o5 * o5 + 1.0));
}

bool QsiCamera::initBloom(uint2 size, unsigned threads)
{
    if (bloomInitDone) return bloomInitOk;
    bloomInitDone = true;
    const hv::sys::Time start;
    logInfo("Initialize bloom data...");
    const unsigned kernelSide = bloomKernelSide(size);
    const float uniform = bloomUniform(*this), vertical = bloomVertical(*this);
    bloomInitOk
        = kernelSide > 0 && bloomKernels.build(kernelSide, int(std::max(threads, 1u)), uniform, vertical);
    bloomUniformSeen = uniform;
    bloomVerticalSeen = vertical;
    logInfo("  %s", start.elapsedToString().buf());
    return bloomInitOk;
}

void QsiCamera::computeBloom(ImageFloat& c0, ImageFloat& c1, ImageFloat& c2, SolverOld* progress,
    Tonemapping const& tonemapper, unsigned threads, unsigned step, unsigned steps)
{
    const int workers = int(std::max(threads, 1u));
    postLensProgress(progress, 0.0f, step, steps);
    if (c0.isEmpty() || c1.size() != c0.size() || c2.size() != c0.size()) {
        logError("The bloom images are missing or differ in size.");
        return;
    }
    if (!initBloom(c0.size(), threads)) return;
    postLensProgress(progress, 0.25f, step, steps);

    const hv::sys::Time start;
    logInfo("Compute bloom...");
    ImageFloat weight, work, result;
    if (!weight.allocate(c0.size()) || !result.allocate(c0.size()) || weight.isEmpty() || result.isEmpty()) {
        hv::os::logOutOfMemory(LogType::Error, "the bloom cannot be made");
        return;
    }
    for (uint32_t y = 0; y < c0.height; ++y)
        for (uint32_t x = 0; x < c0.width; ++x) {
            const float3 mapped = tonemapper.apply({c0.at(x, y), c1.at(x, y), c2.at(x, y)});
            weight.at(x, y) = bloomWeight(double(mapped.y));
        }
    postLensProgress(progress, 0.4f, step, steps);
    const GaussianKernel& kernel = bloomKernels.slots[1];
    const uint2 offset {bloomKernels.kernelSize[1].x / 2, bloomKernels.kernelSize[1].y / 2};
    postLensProgress(progress, 0.5f, step, steps);

    ImageFloat* const channels[3] = {&c0, &c1, &c2};
    const float after[3][2] = {{0.6f, 0.7f}, {0.8f, 0.9f}, {-1.0f, -1.0f}};
    for (int c = 0; c < 3; ++c) {
        ImageFloat& channel = *channels[c];
        if (!copyFiniteForConvolution(work, channel)) {
            hv::os::logOutOfMemory(LogType::Error, "the bloom cannot be made");
            return;
        }
        work.multiply(weight);
        if (convolveWithSpectrum(result, kernel.spectrum, work, offset, workers)) channel.add(result);
        for (float f : after[c])
            if (f >= 0.0f) postLensProgress(progress, f, step, steps);
    }
    logInfo("  %s", start.elapsedToString().buf());
    postLensProgress(progress, 1.0f, step, steps);
}

} // namespace hv::didod
