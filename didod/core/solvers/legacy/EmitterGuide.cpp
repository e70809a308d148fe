#include "didod/core/solvers/legacy/EmitterGuide.h"

#include <algorithm>
#include <cmath>

#include "didod/core/raytrace/Frame.h"
#include "didod/core/solvers/legacy/TikiGuiding.h"
#include "hv_core/math/Constants.h"

namespace hv::didod {

namespace {

using hv::math::kPi;

double3 sub(const double3& a, const double3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot3(const double3& a, const double3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double dot3(const float3& a, const double3& b)
{
    return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
}

// The frame of unit(a - centre), the normal rounded to float.
Frame planeFrame(const double3& centre, const double3& a)
{
    const double3 d = sub(a, centre);
    const double len = std::sqrt(dot3(d, d));
    Frame f;
    f.setFromNormal(float3 {float(d.x / len), float(d.y / len), float(d.z / len)});
    return f;
}

// Row or column of a square coordinate in [-1, 1], clamped into 0 .. 511 (not a number: 0).
uint32_t cellIndex(double v)
{
    const double c = (v + 1.0) * 256.0;
    if (!(c >= 0.0)) return 0;
    if (c >= double(EmitterGuide::kSide)) return EmitterGuide::kSide - 1;
    return uint32_t(c);
}

} // namespace

// ---- Maps ---------------------------------------------------------------------------------------

double2 squareToDisk(double2 s)
{
    const double a = s.x, b = s.y;
    if (a == 0.0 && b == 0.0) return {0.0, 0.0};
    double rho, o;
    if (std::fabs(a) > std::fabs(b)) {
        if (a > 0.0) {
            rho = a;
            o = b / rho;
        } else {
            rho = -a;
            o = 4.0 - b / rho;
        }
    } else if (b > 0.0) {
        rho = b;
        o = 2.0 - a / rho;
    } else {
        rho = -b;
        o = 6.0 + a / rho;
    }
    const double phi = o * (kPi / 4.0);
    return {rho * std::cos(phi), rho * std::sin(phi)};
}

double2 diskToSquare(double2 d)
{
    const double x = d.x, y = d.y;
    double phi = std::atan2(y, x);
    if (phi < -kPi / 4.0) phi += 2.0 * kPi;
    const double c = std::cos(phi), s = std::sin(phi);
    const double rho = std::fabs(c) > std::fabs(s) ? x / c : y / s;
    const double o = phi * (4.0 / kPi);
    if (phi < kPi / 4.0) return {rho, rho * o};
    if (phi < 3.0 * kPi / 4.0) return {(2.0 - o) * rho, rho};
    if (phi < 5.0 * kPi / 4.0) return {-rho, (4.0 - o) * rho};
    return {(o - 6.0) * rho, -rho};
}

uint32_t EmitterGuide::cellOfNumbers(double2 u)
{
    return cellIndex(2.0 * u.y - 1.0) * kSide + cellIndex(2.0 * u.x - 1.0);
}

uint32_t guideCellOf(double2 square)
{
    return cellIndex(square.y) * EmitterGuide::kSide + cellIndex(square.x);
}

double3 guidePlanePoint(const double3& centre, const double3& a, double scale, float2 square)
{
    const Frame f = planeFrame(centre, a);
    const double2 d = squareToDisk({2.0 * double(square.x) - 1.0, 2.0 * double(square.y) - 1.0});
    const double k = 1.0 / scale;
    return {a.x + k * (d.x * double(f.tangent.x) + d.y * double(f.bitangent.x)),
        a.y + k * (d.x * double(f.tangent.y) + d.y * double(f.bitangent.y)),
        a.z + k * (d.x * double(f.tangent.z) + d.y * double(f.bitangent.z))};
}

// ---- EmitterGuide --------------------------------------------------------------------------------

double EmitterGuide::cellPdf(uint32_t cell) const
{
    if (!ready || distribution.cdf.size < kCells) return 1.0;
    cell = std::min(cell, kCells - 1);
    const float* cdf = distribution.cdf.data;
    const float width = cell > 0 ? cdf[cell] - cdf[cell - 1] : cdf[0];
    return double(float(kCells) * width);
}

double EmitterGuide::sample(double u, float2 offset, float2& square, uint32_t& cell) const
{
    double density = 1.0;
    if (ready && distribution.cdf.size >= kCells) {
        density = distribution.sample(cell, u);
        cell = std::min(cell, kCells - 1);
    } else {
        const double c = u * double(kCells);
        cell = c >= 0.0 ? uint32_t(std::min(c, double(kCells - 1))) : 0;
    }
    // The point stays inside its cell after rounding to float.
    const auto inside = [](uint32_t index, float o) {
        float v = float((double(index) + double(std::clamp(o, 0.0f, 1.0f))) / kSide);
        while (v > 0.0f && uint32_t(double(v) * kSide) > index) v = std::nextafter(v, 0.0f);
        return v;
    };
    square.x = inside(cell % kSide, offset.x);
    square.y = inside(cell / kSide, offset.y);
    return density;
}

double EmitterGuide::pdf(const double3& centre, const double3& a, const double3& b, double scale) const
{
    if (!ready) return 1.0;
    const Frame f = planeFrame(centre, a);
    const float3 n = f.normal;
    const double lambda = dot3(n, sub(centre, a)) / dot3(n, sub(centre, b));
    const double3 q {(1.0 - lambda) * centre.x + lambda * b.x, (1.0 - lambda) * centre.y + lambda * b.y,
        (1.0 - lambda) * centre.z + lambda * b.z};
    const double3 qa = sub(q, a);
    const double x = scale * dot3(f.tangent, qa), y = scale * dot3(f.bitangent, qa);
    return cellPdf(guideCellOf(diskToSquare({x, y})));
}

// ---- Thread grids -------------------------------------------------------------------------------

void ThreadGuide::init(TikiGuiding& guiding)
{
    owner = &guiding;
    const uint64_t n = guiding.emitterGuides.size;
    if (n == 0) {
        cells.release();
        return;
    }
    if (!cells.allocate(n)) return;
    for (uint64_t j = 0; j < n; ++j) {
        Vector<GuideCell, true>& grid = cells[j];
        if (grid.allocate(EmitterGuide::kCells)) grid.fill(GuideCell {});
    }
}

GuideCell* ThreadGuide::recordStart(uint32_t guide, uint32_t cell)
{
    if (guide >= cells.size || cell >= cells[guide].size) return nullptr;
    GuideCell& c = cells[guide][cell];
    c.count += 1.0f;
    return &c;
}

// ---- Pyramid ------------------------------------------------------------------------------------

void GuidePyramid::buildUpperLevels()
{
    for (int level = int(kLevels) - 2; level >= 0; --level) {
        const uint32_t side = 1u << level, L = uint32_t(level);
        for (uint32_t r = 0; r < side; ++r) {
            for (uint32_t c = 0; c < side; ++c) {
                const GuideCell& a = at(L + 1, 2 * r, 2 * c);
                const GuideCell& b = at(L + 1, 2 * r, 2 * c + 1);
                const GuideCell& d = at(L + 1, 2 * r + 1, 2 * c);
                const GuideCell& e = at(L + 1, 2 * r + 1, 2 * c + 1);
                at(L, r, c) = {a.sum + b.sum + d.sum + e.sum, a.count + b.count + d.count + e.count};
            }
        }
    }
}

int GuidePyramid::deepestFullLevel() const
{
    if (nodes.size < kNodes || nodes[0].count < 16.0f) return -1;
    for (uint32_t level = 1; level < kLevels; ++level) {
        const uint32_t first = levelStart(level), count = 1u << (2 * level);
        for (uint32_t i = 0; i < count; ++i)
            if (nodes[first + i].count < 16.0f) return int(level) - 1;
    }
    return int(kLevels) - 1;
}

// ---- Rebuild ------------------------------------------------------------------------------------

void TikiGuiding::mergeThreadGrids(Vector<GuideCell, true>& destination, uint32_t guide) const
{
    if (!destination.allocate(EmitterGuide::kCells)) return;
    destination.fill(GuideCell {});
    for (uint64_t i = 0; i < threadGuides.size; ++i) {
        const ThreadGuide* t = threadGuides[i];
        if (!t || guide >= t->cells.size || t->cells[guide].size != EmitterGuide::kCells) continue;
        const GuideCell* src = t->cells[guide].data;
        for (uint32_t c = 0; c < EmitterGuide::kCells; ++c) {
            destination[c].sum += src[c].sum;
            destination[c].count += src[c].count;
        }
    }
}

bool TikiGuiding::buildGuideImage(EmitterGuide& guide, GuidePyramid& pyramid, int d)
{
    Vector<double, true> image;
    if (d < 0 || d > 9 || !image.allocate(EmitterGuide::kCells)) return false;
    const uint32_t level = uint32_t(d), side = 1u << level, block = EmitterGuide::kSide >> level;
    const float w = 0.11111111f, dw = float(d) * w;
    const float floor = float(1.0 / double((d + 1) * (d + 1)));
    for (uint32_t r = 0; r < side; ++r) {
        for (uint32_t c = 0; c < side; ++c) {
            const GuideCell& node = pyramid.at(level, r, c);
            const float m = node.count < 1e-24f ? 0.0f : node.sum / node.count;
            const double v = double(std::max((1.0f - dw) + m * dw, floor));
            for (uint32_t y = r * block; y < (r + 1) * block; ++y)
                std::fill(image.data + uint64_t(y) * EmitterGuide::kSide + c * block,
                    image.data + uint64_t(y) * EmitterGuide::kSide + (c + 1) * block, v);
        }
    }
    guide.distribution.build(image);
    guide.ready = guide.distribution.cdf.size >= EmitterGuide::kCells;
    return guide.ready;
}

void TikiGuiding::rebuildEmitterGuides(uint32_t)
{
    for (uint64_t j = 0; j < emitterGuides.size; ++j) {
        EmitterGuide& guide = emitterGuides[j];
        GuidePyramid pyramid;
        if (!pyramid.allocate()) continue;
        Vector<GuideCell, true> merged;
        mergeThreadGrids(merged, uint32_t(j));
        if (merged.size != EmitterGuide::kCells) continue;
        std::copy(merged.begin(), merged.end(), pyramid.nodes.data + GuidePyramid::levelStart(9));
        merged.release();
        pyramid.buildUpperLevels();
        const int d = pyramid.deepestFullLevel();
        if (d < 2) {
            guide.ready = false;
            continue;
        }
        if (!buildGuideImage(guide, pyramid, d)) guide.ready = false;
    }
}

} // namespace hv::didod
