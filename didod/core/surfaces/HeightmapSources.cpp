// Filling a height map: from an image file, or by spectral synthesis.
#include <OpenImageIO/imagebuf.h>

#include <cmath>

#include "didod/core/base/Vector.h"
#include "didod/core/fft/Radix2.h"
#include "didod/core/numerics/Gaussian2d.h"
#include "didod/core/surfaces/Heightmap.h"
#include "hv_core/log/Log.h"
#include "hv_core/random/PcgRng.h"
#include "hv_core/os/Failures.h"

namespace hv::didod {

bool Heightmap::load(hv::String path, bool minMax, float minHeight, float maxHeight)
{
    heights.release();
    generated = false;
    OIIO::ImageBuf image(path.buf());
    if (!image.init_spec(path.buf(), 0, 0) || !image.read(0, 0, true)) {
        hv::logError("Height map '%s' cannot be read as an image.", path.buf());
        return false;
    }
    const OIIO::ROI window = image.roi();
    const int64_t w = window.xend - window.xbegin, h = window.yend - window.ybegin;
    const int channels = image.nchannels();
    if (channels < 1 || channels > 4) {
        hv::logError("Height map '%s' has %d channels (1 to 4 are read).", path.buf(), channels);
        return false;
    }
    if (w < 2 || h < 2 || uint64_t(w) * uint64_t(h) >= (uint64_t(1) << 32)) {
        hv::logError(
            "Height map '%s' of %lld x %lld samples is refused.", path.buf(), (long long)w, (long long)h);
        return false;
    }
    if (!heights.allocate(uint2 {uint32_t(w), uint32_t(h)})) {
        hv::os::logOutOfMemory(LogType::Error, "the height map '%s' of %lld x %lld samples cannot be held",
            path.buf(), (long long)w, (long long)h);
        return false;
    }
    size = {float(w), float(h)};
    const int used = channels < 3 ? channels : 3;
    float pixel[4];
    for (int64_t y = 0; y < h; ++y) {
        for (int64_t x = 0; x < w; ++x) {
            image.getpixel(int(window.xbegin + x), int(window.ybegin + y), pixel, 4);
            float mean = 0.0f;
            for (int c = 0; c < used; ++c) mean += pixel[c];
            mean *= 1.0f / float(used);
            if (minMax) mean = minHeight + std::fmin(std::fmax(mean, 0.0f), 1.0f) * (maxHeight - minHeight);
            heights(uint32_t(x), uint32_t(y)) = mean;
        }
    }
    return true;
}

bool Heightmap::generateSpectral(uint32_t width, uint32_t height, uint32_t seed, float minHeight,
    float maxHeight, float featureScale, float aspect)
{
    generated = true;
    heights.release();
    const uint2 dims {width, height};
    Vector2d<ComplexF, true> a, b;
    if (uint64_t(width) * height >= (uint64_t(1) << 32) || !a.allocate(dims) || !b.allocate(dims))
        return false;
    hv::PcgRng rng(seed, 1);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) a(x, y) = {float(rng.uniformUInt()) * 2.3283064e-10f, 0.0f};
    if (!fft2dPow2(a, 0) || !fftShift2d(b, a)) return false;
    Gaussian2d g;
    const float va = 9.0f * featureScale * featureScale;
    g.set(float2 {float(width / 2), float(height / 2)}, va, 0.0f, va * aspect);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            b(x, y) = b(x, y) * float(g.eval(float2 {float(x), float(y)}, 1.0f));
    if (!fft2dPow2(b, 1) || !heights.allocate(dims)) return false;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const double m = std::hypot(double(b(x, y).re), double(b(x, y).im));
            heights(x, y) = float(double(minHeight) + (double(maxHeight) - double(minHeight)) * m);
        }
    return true;
}

} // namespace hv::didod
