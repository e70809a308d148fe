// SVG image pixel conversion and PNG writing (stb_image_write, compiled into this file).
#include "didod_sdk/util/SvgPixels.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace hv::didod_sdk {

namespace {

// 4 bytes a pixel, within the range an allocation can have.
bool byteCount(int width, int height, size_t& bytes)
{
    if (width < 1 || height < 1) return false;
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    if (w > static_cast<size_t>(PTRDIFF_MAX) / 4 / h) return false;
    bytes = w * h * 4;
    return true;
}

} // namespace

bool svgBitmapSize(int width, int height, int& outWidth, int& outHeight, size_t& bytes)
{
    outWidth = std::max(width, 10);
    outHeight = std::max(height, 10);
    return byteCount(outWidth, outHeight, bytes);
}

bool straightPixelsFromPremultiplied(
    const unsigned char* src, int stride, int width, int height, bool bgr, std::vector<unsigned char>& out)
{
    out.clear();
    size_t bytes = 0;
    if (!src || !byteCount(width, height, bytes) || stride / 4 < width) return false;
    try {
        out.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
        std::vector<unsigned char>().swap(out);
        return false;
    }
    const int r = bgr ? 0 : 2, b = bgr ? 2 : 0;
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = src + size_t(y) * size_t(stride);
        unsigned char* px = out.data() + size_t(y) * size_t(width) * 4;
        for (int x = 0; x < width; ++x, px += 4) {
            uint32_t word;
            __builtin_memcpy(&word, row + size_t(x) * 4, 4);
            const unsigned a = word >> 24;
            if (a == 0) continue;
            auto straight = [a](unsigned c) {
                return static_cast<unsigned char>(std::min(255u, (c * 255u + a / 2) / a));
            };
            px[r] = straight((word >> 16) & 0xFF);
            px[1] = straight((word >> 8) & 0xFF);
            px[b] = straight(word & 0xFF);
            px[3] = static_cast<unsigned char>(a);
        }
    }
    return true;
}

bool writeStraightPng(const hv::String& path, int width, int height, const unsigned char* pixels, bool bgr)
{
    size_t bytes = 0;
    if (!pixels || path.isEmpty() || !byteCount(width, height, bytes)
        || width > std::numeric_limits<int>::max() / 4)
        return false;
    const unsigned char* rgba = pixels;
    std::vector<unsigned char> swapped;
    if (!bgr) {
        try {
            swapped.assign(pixels, pixels + bytes);
        } catch (const std::bad_alloc&) {
            return false;
        }
        for (size_t i = 0; i < bytes; i += 4) std::swap(swapped[i], swapped[i + 2]);
        rgba = swapped.data();
    }
    return stbi_write_png(path.buf(), width, height, 4, rgba, width * 4) != 0;
}

} // namespace hv::didod_sdk
