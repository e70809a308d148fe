#pragma once
// A picture passed across the SDK: size, a region and pointers to the producer's 8-bit RGBA
// and float RGB pixels, which the image neither copies nor frees.
#include "hv_core/base/RefCounted.h"
#include "hv_core/math/Types.h"
#include "didod_sdk/api/Handles.h"

namespace hv::didod_sdk {

namespace impl {

class Image final : public hv::RefCounted {
public:
    Image(unsigned long width, unsigned long height, Region region, hv::math::Rgba8* rgba8,
        hv::math::Rgbf* rgbf)
        : width(width), height(height), region(region), rgba8(rgba8), rgbf(rgbf)
    { }
    ~Image() override = default;

    const unsigned long width;
    const unsigned long height;
    const Region region;
    hv::math::Rgba8* const rgba8;
    hv::math::Rgbf* const rgbf;
};

} // namespace impl

class Image : public hv::RefersTo<hv::IRefCounted> {
public:
    Image() : Image(0, 0, Region(), nullptr, nullptr) { }
    Image(unsigned long width, unsigned long height, hv::math::Rgba8* rgba8, hv::math::Rgbf* rgbf)
        : Image(width, height, Region(), rgba8, rgbf)
    { }
    Image(unsigned long width, unsigned long height, Region region, hv::math::Rgba8* rgba8,
        hv::math::Rgbf* rgbf)
        : RefersTo(new impl::Image(width, height, region, rgba8, rgbf))
    { }
    Image(const Image&) = default;
    Image& operator=(const Image&) = default;
    ~Image() override = default;

    unsigned long width() const { return img()->width; }
    unsigned long height() const { return img()->height; }
    Region region() const { return img()->region; }
    hv::math::Rgba8* rgba8() const { return img()->rgba8; }
    hv::math::Rgbf* rgbf() const { return img()->rgbf; }
    // A non-zero size and both pixel arrays.
    bool isValid() const { return width() && height() && rgba8() && rgbf(); }

private:
    const impl::Image* img() const { return static_cast<const impl::Image*>(m_impl); }
};

} // namespace hv::didod_sdk
