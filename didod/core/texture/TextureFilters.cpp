// Whole-image filters of texture images: 3 x 3 smoothing and median, Gaussian blur.
#include <algorithm>
#include <cmath>
#include <utility>

#include "didod/core/image/GaussianKernel.h"
#include "didod/core/texture/TextureImage.h"

namespace hv::didod {

namespace {

float3* rgb(TextureImage& image) { return reinterpret_cast<float3*>(image.pixels.data); }

// The image's buffer replaced by a new float RGB one of the same size; false when it cannot be had.
bool freshRgb(TextureImage const& image, Vector<uint8_t, true>& out)
{
    try {
        return out.allocate(uint64_t(image.width) * image.height * 12);
    } catch (...) {
        return false;
    }
}

// Smoothing weights: centre 0.2, edge neighbours 0.15, corners 0.05.
constexpr float kSmoothWeights[3][3] = {{0.05f, 0.15f, 0.05f}, {0.15f, 0.2f, 0.15f}, {0.05f, 0.15f, 0.05f}};

struct Keyed {
    float key;
    float3 value;
};

inline void exchange(Keyed* v, int a, int b)
{
    if (v[b].key < v[a].key) std::swap(v[a], v[b]);
}

// Sorts nine by key with a fixed network of 25 exchanges; fewer by insertion.
void sortKeyed(Keyed* v, int n)
{
    if (n == 9) {
        static constexpr int kNet[25][2] = {{0, 3}, {1, 7}, {2, 5}, {4, 8}, {0, 7}, {2, 4}, {3, 8}, {5, 6},
            {0, 2}, {1, 3}, {4, 5}, {7, 8}, {1, 4}, {3, 6}, {5, 7}, {0, 1}, {2, 4}, {3, 5}, {6, 8}, {2, 3},
            {4, 5}, {6, 7}, {1, 2}, {3, 4}, {5, 6}};
        for (auto const& e : kNet) exchange(v, e[0], e[1]);
        return;
    }
    for (int i = 1; i < n; ++i)
        for (int j = i; j > 0 && v[j].key < v[j - 1].key; --j) std::swap(v[j], v[j - 1]);
}

// Replaces a float RGB image by f(x, y, neighbours) per pixel, where the callback receives each
// in-image neighbour (dx, dy, value); out-of-image neighbours are left out.
template <class PerPixel>
void filter3x3(TextureImage& image, PerPixel perPixel)
{
    if (image.type != TextureImage::RgbF || !image.hasPixels()) return;
    Vector<uint8_t, true> out;
    if (!freshRgb(image, out)) return;
    const float3* in = rgb(image);
    float3* o = reinterpret_cast<float3*>(out.data);
    const uint32_t w = image.width, h = image.height;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            auto each = [&](auto visit) {
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int64_t xx = int64_t(x) + dx, yy = int64_t(y) + dy;
                        if (xx < 0 || yy < 0 || xx >= w || yy >= h) continue;
                        visit(dx, dy, in[uint64_t(yy) * w + uint64_t(xx)]);
                    }
            };
            o[uint64_t(y) * w + x] = perPixel(each);
        }
    image.pixels = std::move(out);
}

} // namespace

void TextureImage::smooth3x3()
{
    filter3x3(*this, [](auto each) {
        float3 sum {0, 0, 0};
        float total = 0;
        each([&](int dx, int dy, float3 v) {
            const float w = kSmoothWeights[dy + 1][dx + 1];
            sum += v * w;
            total += w;
        });
        return total < 0.999f ? sum / total : sum;
    });
}

void TextureImage::median3x3()
{
    filter3x3(*this, [](auto each) {
        Keyed v[9];
        int n = 0;
        each([&](int, int, float3 p) { v[n++] = {p.x + p.y + p.z, p}; });
        sortKeyed(v, n);
        return v[n / 2].value;
    });
}

void TextureImage::gaussianBlur(TextureImage const& source, int radius, float sigma)
{
    if (radius < 1 || !source.hasPixels()) return;
    GaussianKernel kernel;
    const uint32_t side = uint32_t(2 * radius);
    if (!kernel.build({side, side}, sigma) || kernel.kernel.isEmpty()) return;
    if (!allocate({source.width, source.height}, RgbF) || !hasPixels()) return;
    float3* o = rgb(*this);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            float3 sum {0, 0, 0};
            for (uint32_t b = 0; b < side; ++b) {
                const int64_t sy = std::clamp<int64_t>(int64_t(y) - radius + b, 0, int64_t(height) - 1);
                for (uint32_t a = 0; a < side; ++a) {
                    const int64_t sx = std::clamp<int64_t>(int64_t(x) - radius + a, 0, int64_t(width) - 1);
                    float3 v;
                    if (source.type == Rgb8) {
                        const uint8_t* p = source.pixels.data + 3 * (uint64_t(sy) * width + uint64_t(sx));
                        auto lin = [](uint8_t c) {
                            const float v = c / 255.0f;
                            return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
                        };
                        v = {lin(p[0]), lin(p[1]), lin(p[2])};
                    } else {
                        const float4 p = source.pixel(uint32_t(sx), uint32_t(sy));
                        v = {p.x, p.y, p.z};
                    }
                    sum += v * kernel.kernel.at(a, b);
                }
            }
            o[uint64_t(y) * width + x] = sum;
        }
}

} // namespace hv::didod
