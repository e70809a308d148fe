#pragma once
// Single-channel float image of the renderer: row-major pixels, pixel (x, y) at x + y * width.
// Ownership: `count` is width * height when the image owns its buffer, 0 for a view of pixels owned
// elsewhere (a zero-sized buffer is owned too). At most 2^32 - 1 pixels; a larger request, or a
// failed allocation, leaves the image empty. Per-pixel operations with operand images read them at
// the same (x, y) with their own width; operands and destinations must be at least as large (the
// caller's contract). Destinations are not resized unless an operation says so.

#include <cstdint>

#include "didod/core/base/Vector.h"
#include "hv_core/base/Check.h"
#include "hv_core/text/String.h"

namespace hv::didod {

class ImageFloat {
public:
    float* data = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t count = 0;

    ImageFloat() = default;
    ~ImageFloat() { release(); }
    ImageFloat(ImageFloat const& o) { assign(o); }
    ImageFloat& operator=(ImageFloat const& o)
    {
        if (this != &o) assign(o);
        return *this;
    }
    ImageFloat(ImageFloat&& o) noexcept { swap(o); }
    ImageFloat& operator=(ImageFloat&& o) noexcept
    {
        if (this != &o) {
            release();
            swap(o);
        }
        return *this;
    }

    uint2 size() const { return {width, height}; }
    uint64_t pixelCount() const { return uint64_t(width) * height; }
    bool isEmpty() const { return !data || width == 0 || height == 0; }
    float& at(uint32_t x, uint32_t y)
    {
        HV_DCHECK(x < width && y < height);
        return data[uint64_t(y) * width + x];
    }
    float at(uint32_t x, uint32_t y) const
    {
        HV_DCHECK(x < width && y < height);
        return data[uint64_t(y) * width + x];
    }
    // Exchanges all four fields.
    void swap(ImageFloat& o) noexcept;

    // Lifecycle and copies.
    bool allocate(uint2 size);
    bool tryAllocate(uint2 size);
    bool create(uint2 size);
    bool assign(ImageFloat const& other);
    bool copyFrom(ImageFloat const& other, bool normalise);
    void view(ImageFloat const& other);
    bool setFromArray(float const* values, uint2 size);
    bool setFromDoubles(double const* values, uint2 size);
    void release();

    // Per-pixel operations.
    void fill(float value);
    void clear();
    void scale(float s);
    void scaleBy(float s);
    void offset(float s);
    void add(ImageFloat const& b);
    void multiply(ImageFloat const& b);
    void maxWith(ImageFloat const& b);
    void setQuotient(ImageFloat const& a, ImageFloat const& b);
    void setLinearCombination(ImageFloat const& a, ImageFloat const& b, float s, float t);
    void setMax(ImageFloat const& a, ImageFloat const& b);
    void setMin(ImageFloat const& a, ImageFloat const& b);
    void setMaxWithValue(ImageFloat const& a, float value);
    void clamp(float lo, float hi);
    void abs();
    void reciprocalPositive();
    void square();
    void exp();
    void pow(float e);
    void setEqualMask(ImageFloat const& a, ImageFloat const& b);
    void equalMask(ImageFloat& out, float value) const;
    void maxWithLabel(ImageFloat& labels, ImageFloat const& candidate, float label);
    void copyPixels(ImageFloat const& src);

    // Statistics and normalisation. The means over no pixels are 0.
    double sum() const;
    double sumPrecise() const;
    double sumDouble() const;
    float mean() const;
    float meanPositive() const;
    float meanRegion(uint2 origin, uint2 size) const;
    float minValue() const;
    float maxValue() const;
    void normalize();
    void normalizeSingle();

    // Sampling at normalised coordinates and resampling. Sampling needs at least one pixel.
    float sampleBilinear(float u, float v) const;
    float sampleBicubic(float u, float v) const;
    float sampleNearest(float u, float v) const;
    void resample(uint2 size);
    void resampleTo(ImageFloat& out) const;
    void resampleBicubic(uint2 size, bool clampNegative);
    void resampleBicubicTo(ImageFloat& out, bool clampNegative) const;
    void resizeNearest(uint2 size);
    void resampleNearestTo(ImageFloat& out) const;
    void rotate(float angle);
    void flipVertical();
    void flipHorizontal();

    // Regions, trimming and padding (corners inclusive and signed).
    void cropTo(ImageFloat& out, int32_t minX, int32_t minY, int32_t maxX, int32_t maxY) const;
    void crop(int32_t minX, int32_t minY, int32_t maxX, int32_t maxY);
    bool findBoundsAbove(uint2& min, uint2& max, float threshold);
    void trim(float threshold);
    void extractRegion(
        ImageFloat& out, int32_t fromX, int32_t fromY, int32_t toX, int32_t toY, float fill) const;
    void extractWindow(int32_t originX, int32_t originY, ImageFloat const& src);
    void copyPadded(ImageFloat& out, uint2 size, float fill) const;
    void copyRegionFrom(uint2 dstOrigin, uint2 srcOrigin, uint2 size, ImageFloat const& src);

    // Signed distance field and direct convolution (a correlation, edges repeated).
    void signedDistance(ImageFloat& dist, Vector2d<float2, true>& nearest, unsigned passes) const;
    void distanceSweep(ImageFloat& dist, Vector2d<float2, true>& nearest) const;
    void convolveTo(ImageFloat& out, ImageFloat const& kernel) const;

    // Gaussian filters.
    void gaussianBlur(uint2 size, float sigma);
    void gaussianBlurTo(ImageFloat& dst, uint2 size, float sigma) const;
    void gaussianBlurAbsTo(ImageFloat& dst, uint2 size, float sigma) const;
    void variableGaussianBlurTo(ImageFloat& dst, ImageFloat const& sigmas) const;
    void variableGaussianBlur(ImageFloat const& sigmas);
    void bilateralFilter(ImageFloat& dst, float sigmaSpatial, float sigmaRange) const;
    void jointBilateralFilter(
        ImageFloat& dst, ImageFloat const& guide, float sigmaSpatial, float sigmaRange) const;

    // Box blur, gradients and diffusion.
    void boxBlur(int radius);
    void gradientX(ImageFloat& dst) const;
    void gradientY(ImageFloat& dst) const;
    void gradientMagnitudeSquared(ImageFloat& dst) const;
    void anisotropicDiffusion(ImageFloat& dst, int iterations, float lambda, float edgeScale) const;

    // Spectra and transforms.
    bool fftPadded(Vector2d<ComplexF, true>& dst, uint2 size, uint32_t threads) const;
    bool fft(Vector2d<ComplexF, true>& dst, uint32_t threads) const;
    bool toSpectrum(Vector2d<ComplexF, true>& dst, uint2 size, uint32_t threads) const;
    bool toSpectrum(Vector2d<ComplexF, true>& dst, uint32_t threads) const;
    bool setPowerSpectrum(Vector2d<ComplexF, true> const& spectrum, float scale);
    bool fftShift(ImageFloat& dst) const;
    void dct2d(ImageFloat& dst, int direction) const;

    // Window functions.
    void applyHannWindow();
    void applyTukeyWindow(float alpha);
    void applyPlanckTaperWindow(float epsilon);
    void applySineWindow(float power);

    // Box reduction and downsampling.
    void boxReduce(uint2 factors);
    void boxReduceTo(ImageFloat& dst, uint2 factors) const;
    void boxReduceToSize(ImageFloat& dst, uint2 target) const;
    void downsample(uint2 target);
    void resizeSquare(unsigned n);

    // Ranking and median.
    void sortIndicesDescending(Vector<unsigned int, true>& indices) const;
    void median();
    float medianAt(uint32_t x, uint32_t y) const;
    void replaceWithMedian(uint32_t x, uint32_t y);

    // Developer pictures: under "<per-user dir>//debug_images//" with useDebugDir, else at name.
    // Written as 8-bit grey RGB, byte = clamp(value) to [0, 255]; nothing is written when the byte
    // buffer cannot be had.
    void writeDebugImage(hv::String name, bool useDebugDir, float scale) const;
    void writeDebugImage(hv::String name, bool useDebugDir, float low, float high) const;
    // Replaces the image by the picture's size and scale * (sum of linear channels) / 3; false with
    // the image unchanged when the picture cannot be read or the new image cannot be had.
    bool readDebugImage(hv::String name, bool useDebugDir, float scale);
    void dumpDebugImage(hv::String name, float scale) const;
};

// The operand and destination contract: operand holds every pixel of img at the same (x, y).
inline bool covers(ImageFloat const& operand, ImageFloat const& img)
{
    return img.isEmpty() || (operand.data && operand.width >= img.width && operand.height >= img.height);
}

// One-dimensional helpers of the samplers.
float cubicInterpolate(float p0, float p1, float p2, float p3, float t);
float lerp(float a, float b, float t);

// Sorts indices[0 .. n-1] so that values[indices[k]] does not increase with k.
void quickSortIndicesDescending(unsigned int* indices, float const* values, uint64_t n);
// Sorts values ascending in place.
void sortFloats(float* values, uint64_t count);

} // namespace hv::didod
