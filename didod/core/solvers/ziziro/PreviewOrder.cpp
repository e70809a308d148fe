#include "didod/core/solvers/ziziro/PreviewOrder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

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

// The pixels with a level inside the camera region, one bit each (lowest bit first), row by row.
// Pixel x of row y is bit x + 8 of row y + 5: the 11 x 11 window around any pixel of the image lies
// in the rows, and pixels outside the image or the region read as 0.
struct LevelBits {
    uint8_t* bytes = nullptr;
    size_t stride = 0;

    static size_t rowBytes(int32_t w) { return size_t(w) / 8 + 8; }
    static size_t size(int32_t w, int32_t h) { return rowBytes(w) * size_t(h + 2 * kWindow); }

    void fill(int8_t const* levels, int32_t w, int32_t h, int32_t rx0, int32_t ry0, int32_t rx1, int32_t ry1)
    {
        std::fill(bytes, bytes + size(w, h), uint8_t(0));
        for (int32_t y = ry0; y < ry1; ++y) {
            int8_t const* row = levels + size_t(y) * size_t(w);
            uint8_t* out = bytes + size_t(y + kWindow) * stride;
            for (int32_t x = rx0; x < rx1; ++x)
                out[size_t(x + 8) >> 3] |= uint8_t(uint8_t(row[x] != -1) << ((x + 8) & 7));
        }
    }
    // Rows y - 1 to y + 1 of the window: bit 11 j + i for the pixel (x - 5 + i, y - 1 + j).
    uint64_t nearRows(int32_t x, int32_t y) const
    {
        size_t const start = size_t(x + 3);
        uint32_t const shift = uint32_t(start & 7);
        uint8_t const* p = bytes + size_t(y + kWindow - 1) * stride + (start >> 3);
        uint64_t m = 0;
        for (int32_t j = 0; j < 3; ++j) {
            uint32_t v;
            std::memcpy(&v, p + size_t(j) * stride, sizeof v);
            m |= uint64_t((v >> shift) & 0x7ffu) << (11 * j);
        }
        return m;
    }
    // The window around (x, y): bit 11 j + i for the pixel (x - 5 + i, y - 5 + j).
    unsigned __int128 window(int32_t x, int32_t y) const
    {
        size_t const start = size_t(x + 3);
        uint32_t const shift = uint32_t(start & 7);
        uint8_t const* p = bytes + size_t(y) * stride + (start >> 3);
        auto row = [&](int32_t j) {
            uint32_t v;
            std::memcpy(&v, p + size_t(j) * stride, sizeof v);
            return uint64_t((v >> shift) & 0x7ffu);
        };
        // Rows 0 to 4 in the low word (bits 0 to 54), rows 5 to 10 from bit 55 on.
        uint64_t lo = 0, hi = 0;
        for (int32_t j = 0; j < 5; ++j) lo |= row(j) << (11 * j);
        uint64_t const r5 = row(5);
        lo |= r5 << 55;
        hi = r5 >> 9;
        for (int32_t j = 6; j <= 2 * kWindow; ++j) hi |= row(j) << (11 * j - 64);
        return static_cast<unsigned __int128>(hi) << 64 | lo;
    }
};

// The window's pixels (bits as in LevelBits::window) in groups of one distance, nearest first.
struct DistanceGroups {
    unsigned __int128 masks[2 * kWindow * kWindow + 1] {};
    uint32_t count = 0;
};
DistanceGroups const& distanceGroups()
{
    static DistanceGroups const groups = [] {
        DistanceGroups g;
        for (int32_t d = 1; d <= 2 * kWindow * kWindow; ++d) {
            unsigned __int128 m = 0;
            for (int32_t j = 0; j <= 2 * kWindow; ++j)
                for (int32_t i = 0; i <= 2 * kWindow; ++i)
                    if ((i - kWindow) * (i - kWindow) + (j - kWindow) * (j - kWindow) == d)
                        m |= static_cast<unsigned __int128>(1) << (11 * j + i);
            if (m) g.masks[g.count++] = m;
        }
        return g;
    }();
    return groups;
}

// The distance-1 and distance-2 pixels in the layout of LevelBits::nearRows.
constexpr uint64_t kNearOne
    = (uint64_t(1) << 5) | (uint64_t(1) << 15) | (uint64_t(1) << 17) | (uint64_t(1) << 27);
constexpr uint64_t kNearTwo
    = (uint64_t(1) << 4) | (uint64_t(1) << 6) | (uint64_t(1) << 26) | (uint64_t(1) << 28);

inline int32_t lowestBit(unsigned __int128 m)
{
    uint64_t const lo = uint64_t(m);
    return lo ? std::countr_zero(lo) : 64 + std::countr_zero(uint64_t(m >> 64));
}

// One of the k set bits (in ascending order) by a draw of the stream.
template <class Mask>
int32_t drawBit(Mask m, hv::PcgRng& rng)
{
    uint32_t k = 0;
    for (Mask c = m; c; c &= c - 1) ++k;
    uint32_t i = uint32_t(hv::PcgRng::toFloat(rng.uniformUInt()) * float(k));
    if (i > k - 1) i = k - 1;
    for (; i > 0; --i) m &= m - 1;
    return lowestBit(static_cast<unsigned __int128>(m));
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

    // Each pixel without a level to one of the nearest pixels with one in its 11 x 11 window within
    // the region: the candidates are the nearest distance group's pixels in row order (the order of
    // the window's offsets by distance, ties top row first, left to right), one drawn by PCG32.
    void link(PreviewOrder& list, LevelBits& bits) const
    {
        if (!list.reset(uint32_t(w) * uint32_t(h))) return;
        bits.fill(levels, w, h, rx0, ry0, rx1, ry1);
        DistanceGroups const& groups = distanceGroups();
        hv::PcgRng rng;
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                size_t const p = size_t(y) * size_t(w) + size_t(x);
                if (levels[p] != -1) continue;
                // The rows next to the pixel first: most pixels find a pixel at distance 1 or 2.
                uint64_t const near = bits.nearRows(x, y);
                uint64_t nearFound = near & kNearOne;
                if (!nearFound) nearFound = near & kNearTwo;
                int32_t dy, dx;
                if (nearFound) {
                    int32_t const b = drawBit(nearFound, rng);
                    dy = b / 11 - 1;
                    dx = b % 11 - kWindow;
                } else {
                    unsigned __int128 const window = bits.window(x, y);
                    if (!window) continue;
                    unsigned __int128 found = 0;
                    for (uint32_t g = 0; g < groups.count && !found; ++g) found = window & groups.masks[g];
                    int32_t const b = drawBit(found, rng);
                    dy = b / 11 - kWindow;
                    dx = b % 11 - kWindow;
                }
                list.append(uint32_t(y + dy) * uint32_t(w) + uint32_t(x + dx), uint32_t(p));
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
    // One block: the working levels, then the level bits.
    size_t const stride = LevelBits::rowBytes(int32_t(resolution.x));
    Vector<int8_t, false> work;
    if (!work.allocate(pixels + LevelBits::size(int32_t(resolution.x), int32_t(resolution.y)))) {
        for (PreviewOrder& o : orders) o = PreviewOrder {};
        return false;
    }
    int8_t* const lv = work.data;
    LevelBits bits {reinterpret_cast<uint8_t*>(work.data + pixels), stride};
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
    b.link(orders[1], bits);
    b.walk(s, pixels / 25 * 4, 2, unassigned);
    b.link(orders[2], bits);
    b.walk(s, pixels / 25 * 7, 3, unassigned);
    b.link(orders[3], bits);
    // Level 4 takes every pixel still without a level, wherever the points would find them.
    std::replace(lv, lv + pixels, int8_t(-1), int8_t(4));
    b.link(orders[4], bits);
    std::copy(lv, lv + pixels, levels.data);
    return true;
}

} // namespace hv::didod::ziziro::cpu
