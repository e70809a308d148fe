// Float images into and out of the frequency domain.
#include "didod/core/fft/Dct.h"
#include "didod/core/fft/FastFFT.h"
#include "didod/core/fft/Radix2.h"
#include "didod/core/image/ImageFloat.h"

namespace hv::didod {

namespace {

// Zero-filled array of size with the pixels as real parts; false when it cannot be allocated.
bool fillPadded(ImageFloat const& img, Vector2d<ComplexF, true>& a, uint2 size)
{
    a.allocate(size);
    if (!a.data) return false;
    a.fill({0.0f, 0.0f});
    for (uint32_t y = 0; y < img.height; ++y)
        for (uint32_t x = 0; x < img.width; ++x) a(x, y) = {img.at(x, y), 0.0f};
    return true;
}

} // namespace

bool ImageFloat::fftPadded(Vector2d<ComplexF, true>& dst, uint2 size, uint32_t threads) const
{
    if (size.x < width || size.y < height) return false;
    if (!fillPadded(*this, dst, size) || !FastFFT::transform2dReal(dst, threads)) {
        dst.release();
        return false;
    }
    return true;
}

bool ImageFloat::fft(Vector2d<ComplexF, true>& dst, uint32_t threads) const
{
    dst.allocate(size());
    if (!dst.data) return false;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) dst(x, y) = {at(x, y), 0.0f};
    if (!FastFFT::transform2dReal(dst, threads)) {
        dst.release();
        return false;
    }
    return true;
}

bool ImageFloat::toSpectrum(Vector2d<ComplexF, true>& dst, uint2 size, uint32_t threads) const
{
    if (size.x < width || size.y < height) return false;
    Vector2d<ComplexF, true> local;
    if (!fillPadded(*this, local, size) || !FastFFT::transform2dReal(local, threads)) {
        dst.release();
        return false;
    }
    dst.allocate(size);
    if (!dst.data) return false;
    return FastFFT::shift2d(dst, local);
}

bool ImageFloat::toSpectrum(Vector2d<ComplexF, true>& dst, uint32_t threads) const
{
    Vector2d<ComplexF, true> local;
    if (!fillPadded(*this, local, size()) || !FastFFT::transform2dReal(local, threads)) return false;
    dst.allocate(size());
    if (!dst.data) return false;
    return FastFFT::shift2d(dst, local);
}

bool ImageFloat::setPowerSpectrum(Vector2d<ComplexF, true> const& spectrum, float scale)
{
    if (spectrum.width != width || spectrum.height != height) return false;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            ComplexF const c = spectrum(x, y);
            at(x, y) = scale * std::fma(c.re, c.re, c.im * c.im);
        }
    return true;
}

bool ImageFloat::fftShift(ImageFloat& dst) const
{
    if (!isPowerOfTwo(width) || !isPowerOfTwo(height) || !data) return false;
    shiftQuadrants(dst.data, dst.width, data, width, height);
    return true;
}

void ImageFloat::dct2d(ImageFloat& dst, int direction) const
{
    if (isEmpty()) return;
    Vector<float, true> in(width), out(width);
    if (!in.data || !out.data) return;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) in[x] = at(x, y);
        dct(out, in, direction);
        for (uint32_t x = 0; x < width; ++x) dst.at(x, y) = out[x];
    }
    if (!in.allocate(height) || !out.allocate(height)) return;
    for (uint32_t x = 0; x < width; ++x) {
        for (uint32_t y = 0; y < height; ++y) in[y] = dst.at(x, y);
        dct(out, in, direction);
        for (uint32_t y = 0; y < height; ++y) dst.at(x, y) = out[y];
    }
}

} // namespace hv::didod
