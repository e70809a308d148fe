// Picture noise on a region pool built per call.
#include "didod/core/qsi/ImageNoise.h"

#include <algorithm>
#include <cmath>

#include "didod/core/pool/ThreadPool.h"
#include "didod/core/qsi/PixelRuns.h"

namespace hv::didod {

void ImageNoise::apply(Vector2d<float3, true>& picture, Vector2d<float3, true> const& source, unsigned seed,
    ImageNoiseSettings const& settings)
{
    gaussianStrength = settings.gaussianStrength;
    poissonStrength = settings.poissonStrength;
    chromaticity = settings.chromaticity;
    mode = settings.mode;
    Rng rng = Rng::seeded(seed, 1);
    if (mode == 1) gaussian(rng, picture, source, seed);
    if (mode == 2) poisson(rng, picture, source, seed);
}

void ImageNoise::gaussian(
    Rng&, Vector2d<float3, true>& picture, Vector2d<float3, true> const& source, unsigned seed)
{
    run(picture, source, seed, false);
}

void ImageNoise::poisson(
    Rng&, Vector2d<float3, true>& picture, Vector2d<float3, true> const& source, unsigned seed)
{
    run(picture, source, seed, true);
}

void ImageNoise::run(
    Vector2d<float3, true>& picture, Vector2d<float3, true> const& source, unsigned seed, bool signal)
{
    if (source.empty() || picture.empty() || !(picture.dims() == source.dims())) return;
    uint32_t const width = source.width;
    float const c = chromaticity, gs = gaussianStrength, ps = poissonStrength;
    ThreadRegionPoolT<ThreadRegion> pool;
    pool.start(workerCount, false);
    pool.run({0, 0}, source.dims(), false, [&](ThreadRegion& w) {
        forEachPixelInRuns(w, [&](uint32_t px, uint32_t py) {
            uint64_t const index = uint64_t(py) * width + px;
            Rng rng = Rng::seeded(index + (uint64_t(seed) << 26), 0);
            float3 const s = source[index];
            float3 base = s, noisy;
            if (signal) {
                base = {std::min(s.x, 0.9999f), std::min(s.y, 0.9999f), std::min(s.z, 0.9999f)};
                auto deviation = [&](float b) { return b > 0.0f ? std::sqrt(b) * ps : 0.0f; };
                noisy.x = clampUnit(rng.gaussian(base.x, deviation(base.x)));
                noisy.y = clampUnit(rng.gaussian(base.y, deviation(base.y)));
                noisy.z = clampUnit(rng.gaussian(base.z, deviation(base.z)));
            } else {
                noisy.x = clampUnit(rng.gaussian(base.x, gs));
                noisy.y = clampUnit(rng.gaussian(base.y, gs));
                noisy.z = clampUnit(rng.gaussian(base.z, gs));
            }
            picture[index] = blendChromaticity(noisy, base, c);
        });
    });
}

} // namespace hv::didod
