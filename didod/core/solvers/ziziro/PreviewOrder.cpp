#include "didod/core/solvers/ziziro/PreviewOrder.h"

#include <algorithm>
#include <array>

#include "hv_core/random/PcgRng.h"

namespace hv::didod::ziziro::cpu {

namespace {

// (1 - 2^-52) / (2^32 - 1): keeps x below W and y below H.
constexpr double kSequenceScale = 0x1.00000000fffffp-32;
constexpr uint32_t kDigits = 48;
constexpr int32_t kWindow = 5;

// The Halton points of bases 2 and 3, advanced one at a time with carried digits.
class SequenceWalk {
public:
    explicit SequenceWalk(uint2 resolution)
        : m_sx(double(resolution.x) * kSequenceScale), m_sy(double(resolution.y) * kSequenceScale)
    {
        uint64_t p2 = 2, p3 = 3;
        for (uint32_t k = 0; k < kDigits; ++k) {
            m_w2[k] = p2 <= 0xffffffffull ? 0xffffffffull / p2 : 0;
            m_w3[k] = p3 <= 0xffffffffull ? 0xffffffffull / p3 : 0;
            if (p2 <= 0xffffffffull) p2 *= 2;
            if (p3 <= 0xffffffffull) p3 *= 3;
        }
    }
    uint64_t index() const { return m_index; }
    uint32_t x() const { return uint32_t(double(m_r2) * m_sx); }
    uint32_t y() const { return uint32_t(double(m_r3) * m_sy); }
    void advance()
    {
        ++m_index;
        carry(m_d2, m_w2, m_r2, 2);
        carry(m_d3, m_w3, m_r3, 3);
    }

private:
    static void carry(
        std::array<uint8_t, kDigits>& d, std::array<uint64_t, kDigits> const& w, uint64_t& r, uint8_t b)
    {
        for (uint32_t k = 0; k < kDigits; ++k) {
            if (d[k] + 1 < b) {
                ++d[k];
                r += w[k];
                return;
            }
            r -= uint64_t(d[k]) * w[k];
            d[k] = 0;
        }
    }

    double m_sx, m_sy;
    uint64_t m_index = 0, m_r2 = 0, m_r3 = 0;
    std::array<uint8_t, kDigits> m_d2 {}, m_d3 {};
    std::array<uint64_t, kDigits> m_w2 {}, m_w3 {};
};

struct Offset {
    int32_t dx, dy, d;
};

// The window's offsets by distance, ties in row order (top row first, left to right).
std::array<Offset, 120> const& windowOffsets()
{
    static std::array<Offset, 120> const offsets = [] {
        std::array<Offset, 120> o {};
        uint32_t n = 0;
        for (int32_t dy = -kWindow; dy <= kWindow; ++dy)
            for (int32_t dx = -kWindow; dx <= kWindow; ++dx)
                if (dx || dy) o[n++] = {dx, dy, dx * dx + dy * dy};
        std::stable_sort(o.begin(), o.end(), [](Offset a, Offset b) { return a.d < b.d; });
        return o;
    }();
    return offsets;
}

// Levels are worked on in bytes (-1 none), then written out.
struct Builder {
    int8_t* levels;
    int32_t w, h;
    int32_t rx0, ry0, rx1, ry1; // the camera region, within the image
    uint64_t pointLimit;

    bool inRegion(int32_t x, int32_t y) const { return x >= rx0 && x < rx1 && y >= ry0 && y < ry1; }

    // Gives `level` to up to `count` further sequence points without one (and, at level 1, touching no
    // level-0 pixel of the region); stops when the image is full or the point budget is spent.
    uint64_t walk(SequenceWalk& s, uint64_t count, int32_t level, uint64_t& unassigned) const
    {
        uint64_t added = 0;
        for (; added < count && unassigned > 0 && s.index() < pointLimit; s.advance()) {
            int32_t const x = int32_t(s.x()), y = int32_t(s.y());
            int8_t& l = levels[size_t(y) * size_t(w) + size_t(x)];
            if (l != -1) continue;
            if (level == 1 && touchesLevelZero(x, y)) continue;
            l = int8_t(level);
            ++added;
            --unassigned;
        }
        return added;
    }

    // Level-0 pixels are exactly the cell centres (both coordinates 2 mod 5): at most one column and
    // one row of them lie within one pixel of (x, y), which itself is none.
    bool touchesLevelZero(int32_t x, int32_t y) const
    {
        int32_t const cx = nearCentre(x), cy = nearCentre(y);
        return cx >= 0 && cy >= 0 && inRegion(cx, cy);
    }
    static int32_t nearCentre(int32_t v)
    {
        for (int32_t c = v - 1; c <= v + 1; ++c)
            if (c >= 0 && c % 5 == 2) return c;
        return -1;
    }

    void link(PreviewOrder& list) const
    {
        if (!list.reset(uint32_t(w) * uint32_t(h))) return;
        hv::PcgRng rng;
        auto const& offsets = windowOffsets();
        // The offsets as steps in the row-major array, for pixels whose whole window is in the region.
        std::array<int64_t, 120> steps;
        for (size_t i = 0; i < offsets.size(); ++i) steps[i] = int64_t(offsets[i].dy) * w + offsets[i].dx;
        uint32_t candidates[16];
        for (int32_t y = 0; y < h; ++y) {
            bool const rowsInside = y - kWindow >= ry0 && y + kWindow < ry1;
            for (int32_t x = 0; x < w; ++x) {
                size_t const p = size_t(y) * size_t(w) + size_t(x);
                if (levels[p] != -1) continue;
                bool const inside = rowsInside && x - kWindow >= rx0 && x + kWindow < rx1;
                uint32_t k = 0;
                int32_t best = -1;
                for (size_t i = 0; i < offsets.size(); ++i) {
                    Offset const& o = offsets[i];
                    if (k > 0 && o.d > best) break;
                    int64_t q;
                    if (inside) {
                        q = int64_t(p) + steps[i];
                    } else {
                        int32_t const cx = x + o.dx, cy = y + o.dy;
                        if (!inRegion(cx, cy)) continue;
                        q = int64_t(cy) * w + cx;
                    }
                    if (levels[q] == -1) continue;
                    best = o.d;
                    if (k < 16) candidates[k++] = uint32_t(q);
                }
                if (k == 0) continue;
                uint32_t i = uint32_t(hv::PcgRng::toFloat(rng.uniformUInt()) * float(k));
                if (i > k - 1) i = k - 1;
                list.append(candidates[i], uint32_t(p));
            }
        }
    }
};

// The cell centre of coordinate v along an axis of n pixels; -1 when there is none.
int32_t cellCentre(int32_t v, int32_t n)
{
    int32_t c = v / 5 * 5 + 2;
    if (c >= n) c -= 5;
    return c;
}

} // namespace

bool PreviewOrder::reset(uint32_t pixels)
{
    if (!entries.allocate(uint64_t(pixels) * 2)) {
        used = pixelCount = 0;
        return false;
    }
    std::fill(entries.data, entries.data + pixels, PreviewLink {});
    used = pixelCount = pixels;
    return true;
}

void PreviewOrder::append(uint32_t q, uint32_t p)
{
    int32_t const node = int32_t(used++);
    PreviewLink& bucket = entries.data[q];
    if (bucket.second == -1)
        bucket.first = node;
    else
        entries.data[bucket.second].second = node;
    bucket.second = node;
    entries.data[node] = {int32_t(p), -1};
}

uint2 previewSequencePoint(uint64_t m, uint2 resolution)
{
    uint64_t r2 = 0, r3 = 0;
    uint64_t p = 2;
    for (uint64_t v = m; v && p <= 0xffffffffull; v /= 2, p *= 2) r2 += (v % 2) * (0xffffffffull / p);
    p = 3;
    for (uint64_t v = m; v && p <= 0xffffffffull; v /= 3, p *= 3) r3 += (v % 3) * (0xffffffffull / p);
    return {uint32_t(double(r2) * (double(resolution.x) * kSequenceScale)),
        uint32_t(double(r3) * (double(resolution.y) * kSequenceScale))};
}

bool buildPreviewOrder(Vector<int32_t>& levels, PreviewOrder (&orders)[kPreviewLevels], uint2 resolution,
    uint2 regionOrigin, uint2 regionSize)
{
    uint64_t const pixels = uint64_t(resolution.x) * resolution.y;
    if (pixels == 0 || pixels > (uint64_t(1) << 30) || levels.size != pixels) {
        for (PreviewOrder& o : orders) o = PreviewOrder {};
        return false;
    }
    Vector<int8_t, false> work;
    if (!work.allocate(pixels)) {
        for (PreviewOrder& o : orders) o = PreviewOrder {};
        return false;
    }
    int8_t* const lv = work.data;
    int32_t const w = int32_t(resolution.x), h = int32_t(resolution.y);
    auto clampTo = [](uint64_t v, int32_t n) { return int32_t(std::min<uint64_t>(v, uint64_t(n))); };
    Builder b {lv, w, h, clampTo(regionOrigin.x, w), clampTo(regionOrigin.y, h),
        clampTo(uint64_t(regionOrigin.x) + regionSize.x, w),
        clampTo(uint64_t(regionOrigin.y) + regionSize.y, h), 16 * pixels};

    std::fill(lv, lv + pixels, int8_t(-1));
    uint64_t unassigned = pixels;
    for (int32_t y = 2; y < h; y += 5)
        for (int32_t x = 2; x < w; x += 5) {
            lv[size_t(y) * size_t(w) + size_t(x)] = 0;
            --unassigned;
        }

    // List 0: every other pixel to the centre of its 5 x 5 cell (a last partial cell joins the one before).
    if (orders[0].reset(uint32_t(pixels)))
        for (int32_t y = 0; y < h; ++y) {
            int32_t const cy = cellCentre(y, h);
            for (int32_t x = 0; x < w; ++x) {
                size_t const p = size_t(y) * size_t(w) + size_t(x);
                int32_t const cx = cellCentre(x, w);
                if (lv[p] == 0 || cx < 0 || cy < 0) continue;
                orders[0].append(uint32_t(cy) * uint32_t(w) + uint32_t(cx), uint32_t(p));
            }
        }

    uint64_t corners = 0;
    for (int32_t y = 0; y < h; y += 5)
        for (int32_t x = 0; x < w; x += 5) {
            lv[size_t(y) * size_t(w) + size_t(x)] = 1;
            ++corners;
            --unassigned;
        }
    SequenceWalk s(resolution);
    b.walk(s, corners, 1, unassigned);
    b.link(orders[1]);
    b.walk(s, pixels / 25 * 4, 2, unassigned);
    b.link(orders[2]);
    b.walk(s, pixels / 25 * 7, 3, unassigned);
    b.link(orders[3]);
    // Level 4 takes every pixel still without a level, wherever the points would find them.
    std::replace(lv, lv + pixels, int8_t(-1), int8_t(4));
    b.link(orders[4]);
    std::copy(lv, lv + pixels, levels.data);
    return true;
}

} // namespace hv::didod::ziziro::cpu
