#pragma once
// The renderer's plain image buffer of five pixel types, used as a private buffer or as a shared
// image loaded once per file and held through plain pointers ("holders") that each own one
// reference. Rows run from the top, without gaps.
#include <atomic>
#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/base/Vector.h"
#include "hv_core/text/String.h"

namespace hv::didod {

class ImageCache;

class TextureImage {
public:
    // 0 float grey, 1 8-bit RGB, 2 8-bit RGBA, 3 float RGB, 4 float RGBA.
    enum PixelType : uint32_t { Grey = 0, Rgb8 = 1, Rgba8 = 2, RgbF = 3, RgbaF = 4 };

    Vector<uint8_t, true> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t type = 0;
    ImageCache* cache = nullptr;
    uint32_t slot = 0;
    std::atomic<int32_t> refCount {0};

    TextureImage() = default;
    ~TextureImage();
    TextureImage(TextureImage const&) = delete;
    TextureImage& operator=(TextureImage const&) = delete;

    // The largest pixel store an image may have (1 TiB): a larger width x height x pixel size, which
    // no machine could hold and which may wrap around 64 bits, fails without an allocation.
    static constexpr uint64_t kMaxPixelBytes = uint64_t(1) << 40;

    // Bytes of one pixel of the type; 0 for a type outside 0 to 4.
    static uint32_t bytesPerPixel(uint32_t type);
    // Width x height pixels of the type (sizes in 64 bits); the buffer is kept when its byte count
    // does not change. A type outside 0 to 4 releases the buffer and keeps the type. False when the
    // store cannot be had or exceeds kMaxPixelBytes: it is then empty, with size and type set.
    bool allocate(uint2 size, uint32_t type);
    // Drops the cache link and the pixels; size and type stay.
    void freePixels();
    bool hasPixels() const { return pixels.data && pixels.size != 0; }

    // Holder operations: assign takes a reference, adopt links a freshly loaded image to a cache
    // slot with count 1 (under the cache mutex), release drops the holder's reference and empties it.
    static void assign(TextureImage*& holder, TextureImage* image);
    static void adopt(TextureImage*& holder, ImageCache* cache, TextureImage* image, uint32_t slot);
    static void release(TextureImage*& holder);

    // Reads a file into this private buffer as type 0 (one-channel files), 1 or 3 (three- or
    // four-channel files; bytes are clamped first). False when the file cannot be read.
    bool load(hv::String path, uint32_t type);

    // RGBA of pixel (x, y) of any type: grey (g, g, g, 1), bytes / 255, alpha 1 without one.
    float4 pixel(uint32_t x, uint32_t y) const;
    // Filtered look-ups at pixel coordinates (centre of pixel i at i + 0.5). Bilinear wraps x and
    // clamps y, the cubic B-spline over 4 x 4 pixels wraps both; a non-finite coordinate reads pixel
    // (0, 0); an image without pixels gives 0.
    float4 sampleBilinear(float2 p) const;
    float4 sampleBicubic(float2 p) const;

    // Whole-image filters of float RGB images (other types are left alone).
    void smooth3x3();
    void median3x3();
    // Gaussian blur of a 2r x 2r kernel; this image becomes float RGB of the source's size.
    void gaussianBlur(TextureImage const& source, int radius, float sigma);
};

} // namespace hv::didod
