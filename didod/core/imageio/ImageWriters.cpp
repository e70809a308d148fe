// Debug and analysis picture writers.
#include "didod/core/imageio/ImageWriters.h"

#include <climits>
#include <cstring>

#include <OpenImageIO/imageio.h>

#include "didod/core/color/ColorConversion.h"
#include "didod/core/imageio/Tga.h"

namespace hv::didod {

namespace {

bool plainWrite(const hv::String& path, const void* pixels, uint2 size, int channels, OIIO::TypeDesc format)
{
    if (!pixels || size.x == 0 || size.y == 0 || size.x > INT_MAX || size.y > INT_MAX) return false;
    // Straight through an image output with a bare image description: nothing is attached.
    auto out = OIIO::ImageOutput::create(path.buf());
    if (!out) {
        OIIO::geterror(true);
        return false;
    }
    const OIIO::ImageSpec spec(int(size.x), int(size.y), channels, format);
    bool ok = out->open(path.buf(), spec) && out->write_image(format, pixels);
    ok = out->close() && ok;
    out->geterror(true);
    return ok;
}

// Converts linear float RGB into 8-bit RGBA of the colour space and writes it.
bool writeConverted(const hv::String& path, const float3* rgb, uint2 size, const hv::String& colorSpace)
{
    Vector2d<float3, true> source;
    source.setView(const_cast<float3*>(rgb), size);
    Vector2d<Rgba8, true> target(size);
    if (target.empty()) return false;
    if (!hv::didod_sdk::linearToColorSpaceRgba8(source, target, colorSpace)) return false;
    return writeRgba8ImageFile(path, reinterpret_cast<const uint8_t*>(target.data), size);
}

} // namespace

bool writeRgb8ImageFile(hv::String path, const uint8_t* pixels, uint2 size)
{
    return plainWrite(path, pixels, size, 3, OIIO::TypeDesc::UINT8);
}

bool writeRgba8ImageFile(hv::String path, const uint8_t* pixels, uint2 size)
{
    return plainWrite(path, pixels, size, 4, OIIO::TypeDesc::UINT8);
}

bool writeRgbImageFile(hv::String path, const float* pixels, uint2 size, hv::String colorSpace)
{
    if (colorSpace.isEmpty()) return plainWrite(path, pixels, size, 3, OIIO::TypeDesc::FLOAT);
    if (!pixels) return false;
    return writeConverted(path, reinterpret_cast<const float3*>(pixels), size, colorSpace);
}

bool writeGrayImageFile(hv::String path, const float* pixels, uint2 size, hv::String colorSpace)
{
    if (colorSpace.isEmpty()) return plainWrite(path, pixels, size, 1, OIIO::TypeDesc::FLOAT);
    if (!pixels) return false;
    Vector2d<float3, true> rgb(size);
    if (rgb.empty()) return false;
    for (uint64_t i = 0; i < rgb.elementCount(); ++i) rgb.data[i] = {pixels[i], pixels[i], pixels[i]};
    return writeConverted(path, rgb.data, size, colorSpace);
}

bool writeSrgbGrayImageFile(ImageFloat const& image, hv::String path)
{
    return writeGrayImageFile(path, image.data, image.size(), "sRGB");
}

bool writeRgb8TgaFile(hv::String path, Vector2d<Rgb8, true> const& pixels)
{
    if (pixels.empty() || pixels.width > 0xffff || pixels.height > 0xffff) return false;
    Vector<uint8_t, true> copy;
    if (!copy.allocate(pixels.elementCount() * 3)) return false;
    std::memcpy(copy.data, pixels.data, pixels.elementCount() * 3);
    return writeTgaFile(path.buf(), copy.data, uint16_t(pixels.width), uint16_t(pixels.height), 24) == 0;
}

} // namespace hv::didod
