// Height-map tools: fills, ranges, pictures, wrapped and bicubic look-ups, normals and the raw file.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "didod/core/noise/SimplexNoise.h"
#include "didod/core/surfaces/Heightmap.h"
#include "hv_core/fs/AtomicSave.h"
#include "hv_core/fs/File.h"

namespace hv::didod {

namespace {

// Sizes a grid; 2^32 cells or more, or no memory, leave it empty.
void sizeGrid(Vector2d<float, true>& grid, uint32_t width, uint32_t height)
{
    grid.allocate({width, height});
}

uint8_t srgbByte(double c)
{
    if (c <= 0.0) return 0;
    if (c >= 1.0) return 255;
    const double e = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
    return uint8_t(int(e * 255.99985));
}

uint32_t wrap(int64_t k, uint32_t n)
{
    const int64_t m = k % int64_t(n);
    return uint32_t(m < 0 ? m + n : m);
}

} // namespace

void Heightmap::setHeights(Vector2d<float, true> const& values)
{
    sizeGrid(heights, values.width, values.height);
    sizeGrid(extra, values.width, values.height);
    if (!heights.empty()) std::copy(values.data, values.data + values.elementCount(), heights.data);
}

void Heightmap::fill(uint32_t width, uint32_t height, float value)
{
    sizeGrid(heights, width, height);
    if (!heights.empty()) heights.fill(value);
}

void Heightmap::generateNoiseRows(uint32_t width, uint32_t height, float low, float high, float frequency,
    float amplitude, float frequencyFactor, float amplitudeFactor)
{
    generated = true;
    const FractalNoise noise(frequency, amplitude, frequencyFactor, amplitudeFactor);
    sizeGrid(heights, width, height);
    if (heights.empty()) return;
    for (uint32_t j = 0; j < height; ++j) {
        const float n = noise.fractal1(10, float(j) / float(height) - 0.5f);
        const float v = low + (high - low) / 2 * (n + 1);
        std::fill(heights.data + uint64_t(j) * width, heights.data + uint64_t(j + 1) * width, v);
    }
}

float2 Heightmap::range() const
{
    float2 r {FLT_MAX, -FLT_MAX};
    for (uint64_t i = 0; i < (heights.data ? heights.elementCount() : 0); ++i) {
        r.x = std::min(r.x, heights.data[i]);
        r.y = std::max(r.y, heights.data[i]);
    }
    return r;
}

float3 falseColor(float value, float low, float high)
{
    const double d = double(high) - low;
    const double v = std::clamp(double(value), double(std::min(low, high)), double(std::max(low, high)));
    const double q1 = low + d / 4, q2 = low + d / 2, q3 = low + 3 * d / 4;
    if (v < q1) return {0, float(4 * (v - low) / d), 1};
    if (v < q2) return {0, 1, float(1 + 4 * (q1 - v) / d)};
    if (v < q3) return {float(4 * (v - q2) / d), 1, 0};
    return {1, float(1 + 4 * (q3 - v) / d), 0};
}

void Heightmap::toFalseColor(Vector2d<Rgb8, true>& target, float low, float high) const
{
    target.allocate(heights.dims());
    if (target.empty() || heights.empty()) return;
    for (uint64_t i = 0; i < heights.elementCount(); ++i) {
        const float3 c = falseColor(heights.data[i], low, high);
        target.data[i] = {srgbByte(std::min(double(c.x), 1.0)), srgbByte(std::min(double(c.y), 1.0)),
            srgbByte(std::min(double(c.z), 1.0))};
    }
}

void Heightmap::toFalseColorAuto(Vector2d<Rgb8, true>& target) const
{
    const float2 r = range();
    toFalseColor(target, r.x, r.y);
}

void Heightmap::toGray(Vector2d<Rgb8, true>& target, float scale) const
{
    target.allocate(heights.dims());
    if (target.empty() || heights.empty()) return;
    for (uint64_t i = 0; i < heights.elementCount(); ++i) {
        const uint8_t g = srgbByte(std::clamp(double(heights.data[i]) * scale, 0.0, 1.0));
        target.data[i] = {g, g, g};
    }
}

float Heightmap::atWrapped(int col, int row) const
{
    if (heights.empty()) return 0.0f;
    return at(wrap(col, heights.width), wrap(row, heights.height));
}

float Heightmap::sampleWrappedAt(float x, float y) const
{
    if (heights.empty()) return 0.0f;
    return sampleWrapped(x / float(heights.width), y / float(heights.height));
}

void bicubicCoefficients(const float* in, float* out)
{
    // Rows: coefficient a(i, j) at i + 4 j; columns: f00 f10 f01 f11, fx.., fy.., fxy.. at the corners.
    static constexpr int kM[16][16] = {
        {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {-3, 3, 0, 0, -2, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {2, -2, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 0, -3, 3, 0, 0, -2, -1, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 0, 2, -2, 0, 0, 1, 1, 0, 0},
        {-3, 0, 3, 0, 0, 0, 0, 0, -2, 0, -1, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, -3, 0, 3, 0, 0, 0, 0, 0, -2, 0, -1, 0},
        {9, -9, -9, 9, 6, 3, -6, -3, 6, -6, 3, -3, 4, 2, 2, 1},
        {-6, 6, 6, -6, -3, -3, 3, 3, -4, 4, -2, 2, -2, -2, -1, -1},
        {2, 0, -2, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 2, 0, -2, 0, 0, 0, 0, 0, 1, 0, 1, 0},
        {-6, 6, 6, -6, -4, -2, 4, 2, -3, 3, -3, 3, -2, -1, -2, -1},
        {4, -4, -4, 4, 2, 2, -2, -2, 2, -2, 2, -2, 1, 1, 1, 1},
    };
    for (int r = 0; r < 16; ++r) {
        float s = 0;
        for (int c = 0; c < 16; ++c) s += float(kM[r][c]) * in[c];
        out[r] = s;
    }
}

float Heightmap::sampleBicubicWrapped(float u, float v) const
{
    const uint32_t w = heights.width, h = heights.height;
    if (heights.empty()) return 0.0f;
    const float x = float(w) * u, y = float(h) * v;
    const float fx0 = std::floor(x), fy0 = std::floor(y);
    const int64_t x0 = int64_t(fx0), y0 = int64_t(fy0);
    const float tx = x - fx0, ty = y - fy0;
    auto f = [&](int64_t c, int64_t r) { return at(wrap(c, w), wrap(r, h)); };
    float in[16];
    const int64_t cx[4] = {x0, x0 + 1, x0, x0 + 1}, cy[4] = {y0, y0, y0 + 1, y0 + 1};
    for (int k = 0; k < 4; ++k) {
        const int64_t c = cx[k], r = cy[k];
        in[k] = f(c, r);
        in[4 + k] = (f(c + 1, r) - f(c - 1, r)) / 2;
        in[8 + k] = (f(c, r + 1) - f(c, r - 1)) / 2;
        in[12 + k] = (f(c + 1, r + 1) - f(c + 1, r) - f(c, r + 1) + 2 * f(c, r) - f(c - 1, r) - f(c, r - 1)
                         + f(c - 1, r - 1))
            / 2;
    }
    float a[16];
    bicubicCoefficients(in, a);
    float sum = 0;
    float xi = 1;
    for (int i = 0; i < 4; ++i, xi *= tx) {
        float yj = 1;
        for (int j = 0; j < 4; ++j, yj *= ty) sum += a[i + 4 * j] * xi * yj;
    }
    return sum;
}

float3 Heightmap::normalAt(int x, int y) const
{
    if (heights.empty()) return {0, 0, 1};
    const float dx = atWrapped(x + 1, y) - atWrapped(x - 1, y);
    const float dy = atWrapped(x, y + 1) - atWrapped(x, y - 1);
    const float cx = size.x / float(heights.width), cy = size.y / float(heights.height);
    const float3 n {2 * cy * dx, 2 * cx * dy, 4 * cx * cy};
    const float len2 = n.x * n.x + n.y * n.y + n.z * n.z;
    float r = 1.0f / std::sqrt(len2);
    r = r * (1.5f - 0.5f * len2 * r * r); // one Newton step
    return n * r;
}

namespace {
constexpr uint64_t kRawHeaderBytes = 4 + 4 + 4 + 4 + 1;
} // namespace

bool Heightmap::saveRaw(hv::String path) const
{
    // Written beside the target and moved over it once complete: a failure leaves it as it was.
    hv::fs::AtomicSave save(path);
    if (!save.ok()) return false;
    hv::File f;
    bool ok = f.open(save.path(), hv::File::Write, hv::File::Binary) && f.write(heights.width)
        && f.write(heights.height) && f.write(size.x) && f.write(size.y) && f.write(generated);
    for (uint64_t i = 0; ok && i < (heights.data ? heights.elementCount() : 0); ++i)
        ok = f.write(heights.data[i]);
    ok = f.close() && ok;
    return ok && save.commit();
}

bool Heightmap::loadRaw(hv::String path, float low, float high)
{
    hv::File f;
    if (!f.open(path, hv::File::Read, hv::File::Binary)) return false;
    uint32_t width = 0, height = 0;
    float2 extent {0, 0};
    bool flag = false;
    if (!f.read(width) || !f.read(height) || !f.read(extent.x) || !f.read(extent.y) || !f.read(flag))
        return false;
    // The file must hold every height before anything is sized.
    const uint64_t cells = uint64_t(width) * height;
    if (f.len() < kRawHeaderBytes || (f.len() - kRawHeaderBytes) / 4 < cells) return false;
    Vector2d<float, true> grid({width, height});
    if (cells && grid.empty()) return false;
    for (uint64_t i = 0; i < cells; ++i) {
        float v;
        if (!f.read(v)) return false;
        grid.data[i] = low + (high - low) * v;
    }
    heights = std::move(grid);
    size = extent;
    generated = flag;
    return true;
}

} // namespace hv::didod
