#include "didod/core/image/ImageFloat.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

namespace hv::didod {

namespace {

constexpr uint64_t kMaxPixels = 0xffffffffull;

// Calls f(pixel, x, y) for every pixel of img, row by row.
template <class F>
void forEachPixel(ImageFloat& img, F&& f)
{
    for (uint32_t y = 0; y < img.height; ++y) {
        float* row = img.data + uint64_t(y) * img.width;
        for (uint32_t x = 0; x < img.width; ++x) f(row[x], x, y);
    }
}

inline float px(ImageFloat const& img, uint32_t x, uint32_t y)
{
    HV_DCHECK(x < img.width && y < img.height);
    return img.data[uint64_t(y) * img.width + x];
}

} // namespace

void ImageFloat::swap(ImageFloat& o) noexcept
{
    std::swap(data, o.data);
    std::swap(width, o.width);
    std::swap(height, o.height);
    std::swap(count, o.count);
}

void ImageFloat::release()
{
    if (data && (count != 0 || width == 0 || height == 0)) delete[] data;
    data = nullptr;
    width = height = count = 0;
}

bool ImageFloat::tryAllocate(uint2 size)
{
    release();
    uint64_t const n = uint64_t(size.x) * size.y;
    if (n > kMaxPixels) return false;
    float* p = new (std::nothrow) float[n];
    if (!p) return false;
    data = p;
    width = size.x;
    height = size.y;
    count = uint32_t(n);
    return true;
}

bool ImageFloat::allocate(uint2 size)
{
    tryAllocate(size);
    return true;
}

bool ImageFloat::create(uint2 size)
{
    allocate(size);
    clear();
    return true;
}

bool ImageFloat::assign(ImageFloat const& other)
{
    if (&other == this) return true;
    allocate(other.size());
    if (!data) return true;
    for (uint32_t y = 0; y < height; ++y)
        std::copy(other.data + uint64_t(y) * other.width, other.data + uint64_t(y) * other.width + width,
            data + uint64_t(y) * width);
    return true;
}

bool ImageFloat::copyFrom(ImageFloat const& other, bool normalise)
{
    assign(other);
    if (normalise) normalizeSingle();
    return true;
}

void ImageFloat::view(ImageFloat const& other)
{
    if (&other == this) return;
    release();
    if (other.width != 0 && other.height != 0) {
        data = other.data;
        width = other.width;
        height = other.height;
        count = 0;
    }
}

bool ImageFloat::setFromArray(float const* values, uint2 size)
{
    allocate(size);
    if (data) std::copy(values, values + pixelCount(), data);
    return true;
}

bool ImageFloat::setFromDoubles(double const* values, uint2 size)
{
    allocate(size);
    if (data)
        for (uint64_t i = 0; i < pixelCount(); ++i) data[i] = float(values[i]);
    return true;
}

void ImageFloat::fill(float value)
{
    forEachPixel(*this, [value](float& p, uint32_t, uint32_t) { p = value; });
}
void ImageFloat::clear() { fill(0.0f); }
void ImageFloat::scale(float s)
{
    forEachPixel(*this, [s](float& p, uint32_t, uint32_t) { p = s * p; });
}
void ImageFloat::scaleBy(float s) { scale(s); }
void ImageFloat::offset(float s)
{
    forEachPixel(*this, [s](float& p, uint32_t, uint32_t) { p = s + p; });
}
void ImageFloat::add(ImageFloat const& b)
{
    HV_DCHECK(covers(b, *this));
    forEachPixel(*this, [&b](float& p, uint32_t x, uint32_t y) { p = p + px(b, x, y); });
}
void ImageFloat::multiply(ImageFloat const& b)
{
    HV_DCHECK(covers(b, *this));
    forEachPixel(*this, [&b](float& p, uint32_t x, uint32_t y) { p = p * px(b, x, y); });
}
void ImageFloat::maxWith(ImageFloat const& b)
{
    HV_DCHECK(covers(b, *this));
    forEachPixel(*this, [&b](float& p, uint32_t x, uint32_t y) { p = std::max(p, px(b, x, y)); });
}
void ImageFloat::setQuotient(ImageFloat const& a, ImageFloat const& b)
{
    HV_DCHECK(covers(a, *this) && covers(b, *this));
    forEachPixel(*this, [&](float& p, uint32_t x, uint32_t y) { p = px(a, x, y) / px(b, x, y); });
}
void ImageFloat::setLinearCombination(ImageFloat const& a, ImageFloat const& b, float s, float t)
{
    HV_DCHECK(covers(a, *this) && covers(b, *this));
    forEachPixel(
        *this, [&](float& p, uint32_t x, uint32_t y) { p = std::fma(s, px(a, x, y), t * px(b, x, y)); });
}
void ImageFloat::setMax(ImageFloat const& a, ImageFloat const& b)
{
    HV_DCHECK(covers(a, *this) && covers(b, *this));
    forEachPixel(*this, [&](float& p, uint32_t x, uint32_t y) { p = std::max(px(a, x, y), px(b, x, y)); });
}
void ImageFloat::setMin(ImageFloat const& a, ImageFloat const& b)
{
    HV_DCHECK(covers(a, *this) && covers(b, *this));
    forEachPixel(*this, [&](float& p, uint32_t x, uint32_t y) { p = std::min(px(a, x, y), px(b, x, y)); });
}
void ImageFloat::setMaxWithValue(ImageFloat const& a, float value)
{
    HV_DCHECK(covers(a, *this));
    forEachPixel(*this, [&](float& p, uint32_t x, uint32_t y) { p = std::max(value, px(a, x, y)); });
}
void ImageFloat::clamp(float lo, float hi)
{
    forEachPixel(*this, [lo, hi](float& p, uint32_t, uint32_t) { p = p > hi ? hi : std::max(lo, p); });
}
void ImageFloat::abs()
{
    forEachPixel(*this, [](float& p, uint32_t, uint32_t) { p = std::fabs(p); });
}
void ImageFloat::reciprocalPositive()
{
    forEachPixel(*this, [](float& p, uint32_t, uint32_t) {
        if (p > 0.0f) p = 1.0f / p;
    });
}
void ImageFloat::square()
{
    forEachPixel(*this, [](float& p, uint32_t, uint32_t) { p = p * p; });
}
void ImageFloat::exp()
{
    forEachPixel(*this, [](float& p, uint32_t, uint32_t) { p = std::exp(p); });
}
void ImageFloat::pow(float e)
{
    forEachPixel(*this, [e](float& p, uint32_t, uint32_t) { p = std::pow(p, e); });
}
void ImageFloat::setEqualMask(ImageFloat const& a, ImageFloat const& b)
{
    HV_DCHECK(covers(a, *this) && covers(b, *this));
    forEachPixel(
        *this, [&](float& p, uint32_t x, uint32_t y) { p = px(a, x, y) == px(b, x, y) ? 1.0f : 0.0f; });
}
void ImageFloat::equalMask(ImageFloat& out, float value) const
{
    HV_DCHECK(covers(out, *this));
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) out.at(x, y) = px(*this, x, y) == value ? 1.0f : 0.0f;
}
void ImageFloat::maxWithLabel(ImageFloat& labels, ImageFloat const& candidate, float label)
{
    HV_DCHECK(covers(labels, *this) && covers(candidate, *this));
    forEachPixel(*this, [&](float& p, uint32_t x, uint32_t y) {
        float const c = px(candidate, x, y);
        if (c >= p) {
            p = c;
            labels.at(x, y) = label;
        }
    });
}
void ImageFloat::copyPixels(ImageFloat const& src)
{
    HV_DCHECK(covers(src, *this));
    forEachPixel(*this, [&](float& p, uint32_t x, uint32_t y) { p = px(src, x, y); });
}

double ImageFloat::sum() const
{
    float s = 0.0f;
    for (uint64_t i = 0, n = isEmpty() ? 0 : pixelCount(); i < n; ++i) s = s + data[i];
    return double(s);
}

double ImageFloat::sumPrecise() const
{
    double s = 0.0;
    for (uint64_t i = 0, n = isEmpty() ? 0 : pixelCount(); i < n; ++i) s = s + double(data[i]);
    return s;
}

double ImageFloat::sumDouble() const { return sumPrecise(); }

float ImageFloat::mean() const
{
    uint64_t const n = isEmpty() ? 0 : pixelCount();
    return n == 0 ? 0.0f : float(sumPrecise() / double(n));
}

float ImageFloat::meanPositive() const
{
    double s = 0.0;
    uint64_t k = 0;
    for (uint64_t i = 0, n = isEmpty() ? 0 : pixelCount(); i < n; ++i) {
        if (data[i] > 0.0f) {
            s = s + double(data[i]);
            ++k;
        }
    }
    return k == 0 ? 0.0f : float(s / double(float(k)));
}

float ImageFloat::meanRegion(uint2 origin, uint2 size) const
{
    HV_DCHECK(uint64_t(origin.x) + size.x <= width && uint64_t(origin.y) + size.y <= height);
    uint64_t const n = uint64_t(size.x) * size.y;
    if (n == 0) return 0.0f;
    double s = 0.0;
    for (uint32_t y = origin.y; y < origin.y + size.y; ++y)
        for (uint32_t x = origin.x; x < origin.x + size.x; ++x) s = s + double(px(*this, x, y));
    return float(s / double(n));
}

float ImageFloat::minValue() const
{
    float m = 3.4028235e38f;
    for (uint64_t i = 0, n = isEmpty() ? 0 : pixelCount(); i < n; ++i)
        if (data[i] < m) m = data[i];
    return m;
}

float ImageFloat::maxValue() const
{
    float m = 1.17549435e-38f;
    for (uint64_t i = 0, n = isEmpty() ? 0 : pixelCount(); i < n; ++i)
        if (data[i] > m) m = data[i];
    return m;
}

void ImageFloat::normalize()
{
    double const s = sumPrecise();
    if (s > 0.0) scale(float(1.0 / s));
}

void ImageFloat::normalizeSingle()
{
    double const s = sum();
    if (s > 0.0) scale(float(1.0 / s));
}

} // namespace hv::didod
