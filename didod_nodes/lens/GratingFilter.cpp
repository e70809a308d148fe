// The gratingFilter lens filter: a square transmission pattern of grey lines on white, built at
// Prep for its type ("parallel", the 4-, 6- and 8-point stars, or random lines) and handed out
// by Eval as a view of 3-byte texels. The camera's diffraction turns it into its kernel.
#include "didod_nodes/lens/GratingFilter.h"

#include <algorithm>
#include <cmath>

#include "didod_nodes/NodeKind.h"
#include "hv_core/ds/BufRef.h"
#include "hv_core/log/Log.h"
#include "hv_core/random/PcgRng.h"

namespace hv::didod_nodes {

using hv::didod::Rgb8;

namespace {

void fillWhite(GratingImage& image, uint64_t width, uint64_t height)
{
    image.release();
    if (width > 0xffffffffull || height > 0xffffffffull || width * height > 0xffffffffull) return;
    image.allocate({uint32_t(width), uint32_t(height)});
    if (image.data) std::fill(image.data, image.data + image.elementCount(), Rgb8 {255, 255, 255});
}

// How many shifted copies can still reach the image: a copy moved by more than this along the
// axis lies wholly outside it, so drawing stops there (the pixels written are the same).
int64_t reachableCopies(double copies, float a0, float a1, uint32_t extent)
{
    const double lo = std::min(a0, a1), hi = std::max(a0, a1);
    const double reach = std::max(hi, double(extent) - lo) + 1;
    return int64_t(std::min(copies, std::max(reach, 0.0)));
}

// The loop of one line family: k = 0, s, 2 s ... while k < bound, the counter in single precision.
template <class Line>
void family(float bound, uint64_t spacing, Line line)
{
    for (float k = 0; k < bound; k += float(spacing)) line(k);
}

} // namespace

void drawGratingLine(GratingImage& image, Rgb8 colour, float x0, float y0, float x1, float y1)
{
    const int64_t w = image.width, h = image.height;
    if (!image.data) return;
    auto put = [&](int64_t x, int64_t y) {
        if (x >= 0 && y >= 0 && x < w - 1 && y < h) image.data[y * w + x] = colour;
    };
    // Bresenham along the major axis a (x on ties), stepping the minor axis b as the error says.
    int64_t at[2] = {int64_t(x0), int64_t(y0)};
    const int64_t end[2] = {int64_t(x1), int64_t(y1)};
    const int64_t d[2] = {std::llabs(end[0] - at[0]), std::llabs(end[1] - at[1])};
    const int64_t step[2] = {at[0] < end[0] ? 1 : -1, at[1] < end[1] ? 1 : -1};
    const int a = d[0] >= d[1] ? 0 : 1, b = 1 - a;
    put(at[0], at[1]);
    int64_t e = 2 * d[b] - d[a];
    while (at[a] != end[a]) {
        at[a] += step[a];
        if (e >= 0) {
            at[b] += step[b];
            e += 2 * (d[b] - d[a]);
        } else {
            e += 2 * d[b];
        }
        put(at[0], at[1]);
    }
}

void drawThickGratingLine(
    GratingImage& image, Rgb8 colour, float x0, float y0, float x1, float y1, float thickness)
{
    drawGratingLine(image, colour, x0, y0, x1, y1);
    const float dx = x1 - x0, dy = y1 - y0;
    const float len = std::sqrt(dx * dx + dy * dy);
    const float half = (thickness - 1) * 0.5f * len;
    if (dx != 0 && dy / dx < 1) {
        const int64_t n = reachableCopies(std::trunc(double(half / std::fabs(dx))), y0, y1, image.height);
        for (int64_t i = 1; i <= n; ++i) {
            drawGratingLine(image, colour, x0, y0 - float(i), x1, y1 - float(i));
            drawGratingLine(image, colour, x0, y0 + float(i), x1, y1 + float(i));
        }
    } else if (dy != 0) {
        const int64_t n = reachableCopies(std::trunc(double(half / std::fabs(dy))), x0, x1, image.width);
        for (int64_t i = 1; i <= n; ++i) {
            drawGratingLine(image, colour, x0 - float(i), y0, x1 - float(i), y1);
            drawGratingLine(image, colour, x0 + float(i), y0, x1 + float(i), y1);
        }
    }
}

namespace {

enum Families : unsigned {
    kHorizontal = 1,
    kVertical = 2,
    kDiagonals = 4,     // (0, k)-(W-1-k, H-1) and (k, 0)-(W-1, H-1-k)
    kAntiDiagonals = 8, // (W-1, k)-(k, H-1) and (k, 0)-(0, k)
};

uint64_t roundUp(uint64_t v, uint64_t s) { return v % s == 0 ? v : (v / s + 1) * s; }

void buildGrating(
    GratingImage& image, uint64_t width, float thickness, uint64_t s, uint8_t grey, unsigned families)
{
    fillWhite(image, width, width);
    if (!image.data) return;
    const Rgb8 c {grey, grey, grey};
    const float W = float(image.width), H = float(image.height);
    auto line
        = [&](float a, float b, float e, float f) { drawThickGratingLine(image, c, a, b, e, f, thickness); };
    if (families & kHorizontal) family(H, s, [&](float k) { line(0, k, W - 1, k); });
    if (families & kVertical) family(W, s, [&](float k) { line(k, 0, k, H - 1); });
    if (families & kAntiDiagonals) {
        // The eight-point star draws its families in the order: diagonals from the left edge,
        // anti-diagonals from the right edge, diagonals from the top, anti-diagonals from the top.
        family(H, s, [&](float k) { line(0, k, W - 1 - k, H - 1); });
        family(H, s, [&](float k) { line(W - 1, k, k, H - 1); });
        family(W, s, [&](float k) { line(k, 0, W - 1, H - 1 - k); });
        family(W, s, [&](float k) { line(k, 0, 0, k); });
    } else if (families & kDiagonals) {
        family(H, s, [&](float k) { line(0, k, W - 1 - k, H - 1); });
        family(W, s, [&](float k) { line(k, 0, W - 1, H - 1 - k); });
    }
}

} // namespace

void buildParallelGrating(
    GratingImage& image, uint64_t resolution, float thickness, uint64_t spacing, uint8_t grey)
{
    buildGrating(image, resolution, thickness, spacing, grey, kHorizontal);
}

void build4StarGrating(
    GratingImage& image, uint64_t resolution, float thickness, uint64_t spacing, uint8_t grey)
{
    buildGrating(image, roundUp(resolution, spacing), thickness, spacing, grey, kHorizontal | kVertical);
}

void build6StarGrating(
    GratingImage& image, uint64_t resolution, float thickness, uint64_t spacing, uint8_t grey)
{
    buildGrating(
        image, roundUp(resolution, spacing), thickness, spacing, grey, kHorizontal | kVertical | kDiagonals);
}

void build8StarGrating(
    GratingImage& image, uint64_t resolution, float thickness, uint64_t spacing, uint8_t grey)
{
    buildGrating(image, roundUp(resolution, spacing), thickness, spacing, grey,
        kHorizontal | kVertical | kDiagonals | kAntiDiagonals);
}

namespace {

// The random lines' generator: PCG32 with increment 3 whose state is 0x6147d0b53255fcb7 before the
// first output. PcgRng(stream 1, initial) advances twice from 0, adding `initial` in between, so the
// initial value is the fixed state stepped back: (state - 3) / M - 3 modulo 2^64.
constexpr uint64_t kPcgMultiplier = 6364136223846793005ull;
constexpr uint64_t inverseModulo64(uint64_t m)
{
    uint64_t x = m; // Newton's iteration doubles the correct low bits: 3, 6, 12, 24, 48, 96
    for (int i = 0; i < 5; ++i) x *= 2 - m * x;
    return x;
}
constexpr uint64_t kRandomLinesState = 0x6147d0b53255fcb7ull;
constexpr uint64_t kRandomLinesInitial = (kRandomLinesState - 3) * inverseModulo64(kPcgMultiplier) - 3;
static_assert(kPcgMultiplier * inverseModulo64(kPcgMultiplier) == 1);

} // namespace

void drawRandomGratingLines(GratingImage& image, uint64_t size, uint64_t lines)
{
    const uint32_t width = uint32_t(size), height = uint32_t(size >> 32);
    fillWhite(image, width, height);
    if (!image.data || lines == 0) return;
    // Sides below 52 pixels give no spread rather than a negative one.
    const float sx = float(width > 51 ? width - 51 : 0) * 2.3283064e-10f; // 2^-32
    const float sy = float(height > 51 ? height - 51 : 0) * 2.3283064e-10f;
    hv::PcgRng rng(1, kRandomLinesInitial);
    for (uint64_t i = 0; i < lines; ++i) {
        float o[6];
        for (float& v : o) v = float(rng.uniformUInt());
        const float x0 = std::trunc(std::fma(o[0], sx, 25.0f)), y0 = std::trunc(std::fma(o[1], sy, 25.0f));
        const float x1 = std::trunc(std::fma(o[2], sx, 25.0f)), y1 = std::trunc(std::fma(o[3], sy, 25.0f));
        const uint8_t g = uint8_t(int32_t(o[4] * 5.937181e-8f));
        const float t = std::fma(o[5], 2.0954756e-9f, 1.0f);
        drawThickGratingLine(image, Rgb8 {g, g, g}, x0, y0, x1, y1, t);
    }
}

} // namespace hv::didod_nodes

namespace {

using hv::didod_nodes::GratingImage;
using hv::didod_nodes::INode;
using namespace hv::didod_sdk;

constexpr uint64_t kMaxResolution = 16384;    // 805 MB of texels
constexpr uint64_t kMaxRandomLines = 1000000; // the definition's maximum

struct GratingFilterNodeInfo {
    auto slots()
    {
        return std::tie(
            type, resolution, rotation, opacity, lineThickness, lineSpacing, randomLines, outBuffer);
    }

    NodeInputSlot<hv::String> type {"type"};
    NodeInputSlot<unsigned long> resolution {"resolution"};
    NodeInputSlot<double> rotation {"rotation"};
    NodeInputSlot<double> opacity {"opacity"};
    NodeInputSlot<unsigned long> lineThickness {"lineThickness"};
    NodeInputSlot<unsigned long> lineSpacing {"lineSpacing"};
    NodeInputSlot<unsigned long> randomLines {"randomLines"};
    NodeOutputSlot outBuffer {"outBuffer"};
    GratingImage pattern;
};

void buildPattern(GratingFilterNodeInfo& info)
{
    // An opacity outside 0 to 100 is clamped (NaN counts as fully opaque) before the grey byte.
    const double o = info.opacity.value;
    const double opacity = std::isnan(o) ? 100.0 : std::clamp(o, 0.0, 100.0);
    const uint8_t grey = uint8_t(int32_t((1 - opacity * 0.01) * 255));
    const hv::String& type = info.type.value;
    const uint64_t res = info.resolution.value, spacing = info.lineSpacing.value;
    const float thickness = float(info.lineThickness.value);
    using Builder = void (*)(GratingImage&, uint64_t, float, uint64_t, uint8_t);
    Builder build = nullptr;
    if (type == "parallel")
        build = hv::didod_nodes::buildParallelGrating;
    else if (type == "4star")
        build = hv::didod_nodes::build4StarGrating;
    else if (type == "6star")
        build = hv::didod_nodes::build6StarGrating;
    else if (type == "8star")
        build = hv::didod_nodes::build8StarGrating;
    else if (type != "random") {
        hv::logError("Invalid gratingFilter type: %s", type.buf());
        return;
    }
    if (res > kMaxResolution) {
        hv::logError("Invalid gratingFilter resolution: %llu", static_cast<unsigned long long>(res));
        return;
    }
    if (!build) {
        hv::didod_nodes::drawRandomGratingLines(
            info.pattern, res | (res << 32), std::min<uint64_t>(info.randomLines.value, kMaxRandomLines));
        return;
    }
    if (spacing == 0) {
        hv::logError("Invalid gratingFilter lineSpacing: %llu", static_cast<unsigned long long>(spacing));
        return;
    }
    build(info.pattern, res, thickness, spacing, grey);
}

} // namespace

DIDOD_NODE_INIT_FREE(gratingFilter, GratingFilterNodeInfo)

DIDOD_NODE_EXPORT bool gratingFilterPrep(INode* node, void* data)
{
    GratingFilterNodeInfo* info = prepNodeInfo<GratingFilterNodeInfo>(node, data);
    if (!info) return false;
    buildPattern(*info);
    return true;
}

DIDOD_NODE_EXPORT bool gratingFilterEval(EvalCtx* ctx, void* result)
{
    const GratingFilterNodeInfo* info = evalNodeInfo<GratingFilterNodeInfo>(ctx);
    if (!info || !info->outBuffer.requested(*ctx) || !result) return false;
    hv::BufRef view;
    view.ptr = info->pattern.data;
    view.type = hv::DataType::Rgb8;
    view.count = info->pattern.elementCount();
    view.stride = sizeof(hv::didod::Rgb8);
    view.offset = 0;
    view.takeOwnership = false;
    *static_cast<hv::BufRef*>(result) = view;
    return true;
}
