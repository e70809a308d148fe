// Texture image buffers, holders and the plain file reader.
#include "didod/core/texture/TextureImage.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <OpenImageIO/imageio.h>

#include "didod/core/texture/ImageCache.h"
#include "hv_core/fs/Fs.h"

namespace hv::didod {

TextureImage::~TextureImage()
{
    cache = nullptr;
    pixels.release();
}

uint32_t TextureImage::bytesPerPixel(uint32_t t)
{
    static constexpr uint32_t kBytes[5] = {4, 3, 4, 12, 16};
    return t < 5 ? kBytes[t] : 0;
}

bool TextureImage::allocate(uint2 size, uint32_t t)
{
    width = size.x;
    height = size.y;
    const uint32_t bpp = bytesPerPixel(t);
    if (bpp == 0) {
        pixels.release();
        return false;
    }
    type = t;
    const uint64_t count = uint64_t(size.x) * size.y;
    if (count > kMaxPixelBytes / bpp) {
        pixels.release();
        return false;
    }
    const uint64_t bytes = count * bpp;
    if (bytes == pixels.size && !pixels.borrowed && pixels.data) return true;
    if (!pixels.borrowed && pixels.capacity == bytes && pixels.data) {
        pixels.size = bytes;
        return true;
    }
    pixels.release();
    if (bytes == 0) return true;
    try {
        return pixels.allocate(bytes);
    } catch (...) {
        pixels.release();
        return false;
    }
}

void TextureImage::freePixels()
{
    cache = nullptr;
    pixels.release();
}

void TextureImage::assign(TextureImage*& holder, TextureImage* image)
{
    if (holder == image) return;
    release(holder);
    if (image) image->refCount.fetch_add(1);
    holder = image;
}

void TextureImage::adopt(TextureImage*& holder, ImageCache* c, TextureImage* image, uint32_t s)
{
    image->cache = c;
    image->slot = s;
    image->refCount.store(1);
    holder = image;
}

void TextureImage::release(TextureImage*& holder)
{
    TextureImage* image = holder;
    holder = nullptr;
    if (!image) return;
    std::unique_ptr<ImageCache::Entry> entry;
    bool last;
    if (ImageCache* c = image->cache) {
        c->lock();
        last = image->refCount.fetch_sub(1) == 1;
        if (last) entry = c->unlink(image);
        c->unlock();
    } else {
        last = image->refCount.fetch_sub(1) == 1;
    }
    if (!last) return;
    // The last holder owns the image (and its cache entry) again.
    std::unique_ptr<TextureImage> owned(image);
    owned->freePixels();
}

bool TextureImage::load(hv::String path, uint32_t t)
{
    if (!hv::fs::isReadableFile(path)) return false;
    auto in = OIIO::ImageInput::open(path.buf());
    if (!in) {
        OIIO::geterror(true);
        return false;
    }
    const OIIO::ImageSpec& spec = in->spec();
    const uint2 size {uint32_t(std::max(0, spec.width)), uint32_t(std::max(0, spec.height))};
    width = size.x;
    height = size.y;
    const int channels = spec.nchannels;
    uint32_t target;
    if (channels == 1)
        target = Grey;
    else if ((channels == 3 || channels == 4) && (t == Rgb8 || t == RgbF))
        target = t;
    else
        return false;
    const uint64_t count = uint64_t(size.x) * size.y;
    std::vector<float> all;
    try {
        all.resize(count * channels);
    } catch (...) {
        return false;
    }
    if (count && !in->read_image(0, 0, 0, channels, OIIO::TypeDesc::FLOAT, all.data())) {
        in->geterror(true);
        return false;
    }
    if (!allocate(size, target) || (!hasPixels() && count)) return false;
    for (uint64_t i = 0; i < count; ++i) {
        const float* v = &all[i * channels];
        if (target == Grey) {
            reinterpret_cast<float*>(pixels.data)[i] = v[0];
        } else if (target == RgbF) {
            float* o = reinterpret_cast<float*>(pixels.data) + 3 * i;
            o[0] = v[0];
            o[1] = v[1];
            o[2] = v[2];
        } else {
            // NaN and values outside [0, 1] are clamped before the conversion to bytes.
            for (int c = 0; c < 3; ++c)
                pixels.data[3 * i + c]
                    = uint8_t(std::clamp(double(v[c] == v[c] ? v[c] : 0.0f), 0.0, 1.0) * 255.999);
        }
    }
    return true;
}

} // namespace hv::didod
