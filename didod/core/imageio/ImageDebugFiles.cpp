// Developer pictures of float images, beside the writers they use.
#include <cmath>

#include "didod/core/image/ImageFloat.h"
#include "didod/core/imageio/ImageWriters.h"
#include "didod/core/texture/TextureImage.h"
#include "hv_core/fs/Dirs.h"

namespace hv::didod {

namespace {

hv::String debugPath(const hv::String& name, bool useDebugDir)
{
    if (!useDebugDir) return name;
    hv::String dir;
    hv::fs::getDidodUserDir(dir, false);
    return dir + "//debug_images//" + name;
}

uint8_t greyByte(float v)
{
    // NaN gives 0.
    const float c = std::fmin(std::fmax(v, 0.0f), 255.0f);
    return uint8_t(c);
}

// Writes grey bytes of value(pixel) into an RGB picture.
template <class Map>
void writeGrey(ImageFloat const& image, const hv::String& path, Map map)
{
    Vector<uint8_t, true> bytes;
    try {
        if (!bytes.allocate(image.pixelCount() * 3)) return;
    } catch (...) {
        return;
    }
    for (uint64_t i = 0; i < image.pixelCount(); ++i)
        bytes[3 * i] = bytes[3 * i + 1] = bytes[3 * i + 2] = greyByte(map(image.data[i]));
    writeRgb8ImageFile(path, bytes.data, image.size());
}

float srgbByteToLinear(uint8_t c)
{
    const float v = float(c) * 0.003921569f;
    if (float(c) <= 10.314749f) return v * 0.07739938f;
    return std::pow((v + 0.055f) * 0.94786733f, 2.4f);
}

} // namespace

void ImageFloat::writeDebugImage(hv::String name, bool useDebugDir, float scale) const
{
    writeGrey(*this, debugPath(name, useDebugDir), [scale](float v) { return scale * v; });
}

void ImageFloat::writeDebugImage(hv::String name, bool useDebugDir, float low, float high) const
{
    const float d = high - low;
    const float s = (d == 0.0f || d != d) ? d : 255.0f / d;
    writeGrey(*this, debugPath(name, useDebugDir), [low, s](float v) { return (v - low) * s; });
}

void ImageFloat::dumpDebugImage(hv::String name, float scale) const { writeDebugImage(name, true, scale); }

bool ImageFloat::readDebugImage(hv::String name, bool useDebugDir, float scale)
{
    TextureImage picture;
    if (!picture.load(debugPath(name, useDebugDir), TextureImage::Rgb8)) return false;
    ImageFloat fresh;
    if (!fresh.allocate({picture.width, picture.height})
        || (fresh.isEmpty() && picture.width && picture.height))
        return false;
    const float t = scale * 0.33333334f;
    for (uint32_t y = 0; y < picture.height; ++y)
        for (uint32_t x = 0; x < picture.width; ++x) {
            float v = 0;
            if (picture.type == TextureImage::Rgb8) {
                const uint8_t* p = picture.pixels.data + 3 * (uint64_t(y) * picture.width + x);
                v = t * (srgbByteToLinear(p[0]) + srgbByteToLinear(p[1]) + srgbByteToLinear(p[2]));
            } else {
                const float4 p = picture.pixel(x, y);
                v = picture.type == TextureImage::Grey ? (t * 3) * p.x : t * (p.x + p.y + p.z);
            }
            fresh.at(x, y) = v;
        }
    swap(fresh);
    picture.freePixels();
    return true;
}

} // namespace hv::didod
