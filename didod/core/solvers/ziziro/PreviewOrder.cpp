#include "didod/core/solvers/ziziro/PreviewOrder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <thread>

#include <emmintrin.h>

#include "didod/core/base/ByteCount.h"
#include "didod/core/pool/ThreadStart.h"
#include "hv_core/random/PcgRng.h"

namespace hv::didod::ziziro::cpu {

namespace {

// (1 - 2^-52) / (2^32 - 1): keeps x below W and y below H.
constexpr double kSequenceScale = 0x1.00000000fffffp-32;
constexpr uint32_t kDigits = 48;
constexpr int32_t kWindow = 5;

// The number of set bits, inline (the target may lack a count instruction).
inline uint32_t bitCount(uint64_t v)
{
    v -= v >> 1 & 0x5555555555555555ull;
    v = (v & 0x3333333333333333ull) + (v >> 2 & 0x3333333333333333ull);
    v = (v + (v >> 4)) & 0x0f0f0f0f0f0f0f0full;
    return uint32_t((v * 0x0101010101010101ull) >> 56);
}

// The Halton points of bases 2 and 3, advanced one at a time. Base 3 takes its lowest digits
// share from a table and carries into the higher digits once per table length.
class SequenceWalk {
public:
    explicit SequenceWalk(uint2 resolution)
        : m_sx(double(resolution.x) * kSequenceScale), m_sy(double(resolution.y) * kSequenceScale)
    { }
    uint64_t index() const { return m_index; }
    uint32_t x() const { return uint32_t(double(m_r2) * m_sx); }
    uint32_t y() const { return uint32_t(double(m_low3[m_lowIndex] + m_high3) * m_sy); }
    void advance()
    {
        ++m_index;
        // Base 2: digit k weighs 2^(31 - k) - 1 below k = 32 and nothing above, so the sum is the
        // reversed low word less its number of ones.
        uint32_t const low = uint32_t(m_index);
        m_r2 = uint64_t(reverseBits(low)) - uint64_t(bitCount(low));
        if (++m_lowIndex == kLowCount) {
            m_lowIndex = 0;
            Weights const& w = weights();
            for (uint32_t k = kLowDigits; k < kDigits; ++k) {
                if (m_d3[k] + 1 < 3) {
                    ++m_d3[k];
                    m_high3 += w.w3[k];
                    break;
                }
                m_high3 -= uint64_t(m_d3[k]) * w.w3[k];
                m_d3[k] = 0;
            }
        }
    }

private:
    static constexpr uint32_t kLowDigits = 8, kLowCount = 6561; // 3^8
    struct Weights {
        std::array<uint64_t, kDigits> w3 {};
        std::array<uint64_t, kLowCount> low3 {}; // the weighted sum of the low digits of each index
    };
    static Weights const& weights()
    {
        static Weights const w = [] {
            Weights t;
            uint64_t p3 = 3;
            for (uint32_t k = 0; k < kDigits; ++k) {
                t.w3[k] = p3 <= 0xffffffffull ? 0xffffffffull / p3 : 0;
                if (p3 <= 0xffffffffull) p3 *= 3;
            }
            for (uint32_t i = 0; i < kLowCount; ++i) {
                uint64_t r = 0;
                for (uint32_t v = i, k = 0; v; v /= 3, ++k) r += (v % 3) * t.w3[k];
                t.low3[i] = r;
            }
            return t;
        }();
        return w;
    }
    static uint32_t reverseBits(uint32_t v)
    {
        v = (v >> 1 & 0x55555555u) | (v & 0x55555555u) << 1;
        v = (v >> 2 & 0x33333333u) | (v & 0x33333333u) << 2;
        v = (v >> 4 & 0x0f0f0f0fu) | (v & 0x0f0f0f0fu) << 4;
        return __builtin_bswap32(v);
    }

    double m_sx, m_sy;
    uint64_t const* m_low3 = weights().low3.data();
    uint64_t m_index = 0, m_r2 = 0, m_high3 = 0;
    uint32_t m_lowIndex = 0;
    std::array<uint8_t, kDigits> m_d3 {};
};

// One bit per pixel of row[0 .. n) (n <= 64, reading 64 bytes) whose level is -1.
inline uint64_t withoutLevel(int8_t const* row, int32_t n)
{
    __m128i const none = _mm_set1_epi8(-1);
    uint64_t m = 0;
    for (int32_t i = 0; i < 4; ++i) {
        __m128i const v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(row + 16 * i));
        m |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, none)))) << (16 * i);
    }
    return n >= 64 ? m : m & ((uint64_t(1) << n) - 1);
}

// The pixels with a level inside the camera region, one bit each (lowest bit first), row by row.
// Pixel x of row y is bit x + 8 of row y + 5: the 11 x 11 window around any pixel of the image lies
// in the rows, and pixels outside the image or the region read as 0.
struct LevelBits {
    uint8_t* bytes = nullptr;
    size_t stride = 0;

    static size_t rowBytes(int32_t w) { return size_t(w) / 8 + 8; }
    static size_t size(int32_t w, int32_t h) { return rowBytes(w) * size_t(h + 2 * kWindow); }

    // Sets the bits of the region's pixels from the levels (w x h bytes, -1 none, 64 readable
    // bytes past each row); the bits outside the region stay 0.
    void fill(int8_t const* levels, int32_t w, int32_t rx0, int32_t ry0, int32_t rx1, int32_t ry1)
    {
        for (int32_t y = ry0; y < ry1; ++y) {
            int8_t const* row = levels + size_t(y) * size_t(w);
            uint8_t* out = bytes + size_t(y + kWindow) * stride + 1;
            for (int32_t x0 = 0; x0 < w; x0 += 64) {
                uint64_t m = ~withoutLevel(row + x0, 64);
                if (rx0 > x0) m &= rx0 - x0 >= 64 ? 0 : ~uint64_t(0) << (rx0 - x0);
                if (rx1 < x0 + 64) m &= rx1 <= x0 ? 0 : ~uint64_t(0) >> (x0 + 64 - rx1);
                std::memcpy(out + x0 / 8, &m, sizeof m);
            }
        }
    }
    // The bits of the pixels xs .. xs + 63 of row y (xs >= -1, y from -5 to h + 4), lowest first.
    uint64_t word(int32_t xs, int32_t y) const
    {
        size_t const bit = size_t(xs + 8);
        uint8_t const* p = bytes + size_t(y + kWindow) * stride + (bit >> 3);
        uint32_t const s = uint32_t(bit & 7);
        uint64_t lo;
        std::memcpy(&lo, p, sizeof lo);
        return (lo >> s) | (uint64_t(p[8]) << 1 << (63 - s));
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

// The pixels at distance 1 (above, left, right, below) and at distance 2 (upper left, upper
// right, lower left, lower right), each group in row order, as offsets.
constexpr int8_t kNearDx[8] = {0, -1, 1, 0, -1, 1, -1, 1};
constexpr int8_t kNearDy[8] = {-1, 0, 0, 1, -1, -1, 1, 1};

// For a set of up to four candidates (bit i: candidate i), their number and the j-th of them.
struct NearPicks {
    uint8_t count[16] {};
    uint8_t nth[16][4] {};
    constexpr NearPicks()
    {
        for (uint32_t m = 0; m < 16; ++m)
            for (uint32_t i = 0; i < 4; ++i)
                if (m >> i & 1) nth[m][count[m]++] = uint8_t(i);
    }
};
constexpr NearPicks kNearPicks;

inline int32_t lowestBit(unsigned __int128 m)
{
    uint64_t const lo = uint64_t(m);
    return lo ? std::countr_zero(lo) : 64 + std::countr_zero(uint64_t(m >> 64));
}

// One of the k set bits (in ascending order), the draw(k)-th.
template <class Draw>
int32_t drawBit(unsigned __int128 m, Draw&& draw)
{
    uint32_t const k = bitCount(uint64_t(m)) + bitCount(uint64_t(m >> 64));
    for (uint32_t i = draw(k); i > 0; --i) m &= m - 1;
    return lowestBit(m);
}

// Appends pixel p to the bucket of pixel q (the buckets' tail links start at -1).
[[gnu::always_inline]] inline void appendLink(PreviewLink* e, uint32_t q, uint32_t& used, uint32_t p)
{
    int32_t const node = int32_t(used++);
    PreviewLink& bucket = e[q];
    // The link to set: the bucket's head while it is empty, else its tail node's next, chosen
    // without a branch (whether a bucket is empty cannot be predicted).
    int32_t const tail = bucket.second;
    uint64_t const empty = uint64_t(0) - uint64_t(tail < 0);
    uint64_t const at = (uint64_t(2) * q & empty) | ((uint64_t(2) * uint64_t(uint32_t(tail)) + 1) & ~empty);
    reinterpret_cast<int32_t*>(e)[at] = node;
    bucket.second = node;
    e[node] = {int32_t(p), -1};
}

// The entries of a list for `pixels` pixels, the buckets not yet emptied; false (the list left
// empty) when memory is short.
bool allocateLinks(PreviewOrder& list, uint32_t pixels)
{
    if (!list.entries.allocate(uint64_t(pixels) * 2)) {
        list.used = list.pixelCount = 0;
        return false;
    }
    list.used = list.pixelCount = pixels;
    return true;
}

// Empties the buckets [from, to) (every field -1).
void emptyBuckets(PreviewOrder& list, size_t from, size_t to)
{
    std::memset(static_cast<void*>(list.entries.data + from), 0xff, (to - from) * sizeof(PreviewLink));
}

// Levels are worked on in bytes (-1 none), then written out; the level bits follow them.
struct Builder {
    int8_t* levels;
    LevelBits bits;
    int32_t w, h;
    int32_t rx0, ry0, rx1, ry1; // the camera region, within the image
    uint64_t pointLimit;

    bool inRegion(int32_t x, int32_t y) const { return x >= rx0 && x < rx1 && y >= ry0 && y < ry1; }

    void give(int32_t x, int32_t y, int8_t level) { levels[size_t(y) * size_t(w) + size_t(x)] = level; }

    // Gives `level` to up to `count` further sequence points without one (and, at level 1, touching no
    // level-0 pixel of the region); stops when the image is full or the point budget is spent.
    uint64_t walk(SequenceWalk& s, uint64_t count, int32_t level, uint64_t& unassigned)
    {
        // A second walk some points ahead touches their levels, so that the misses overlap.
        constexpr uint32_t kAhead = 24;
        SequenceWalk ahead = s;
        for (uint32_t i = 0; i < kAhead; ++i) ahead.advance();
        uint64_t added = 0;
        // Whether a point is taken cannot be predicted: the level is stored either way (its own
        // value back when it is not taken), with no branch.
        for (; added < count && unassigned > 0 && s.index() < pointLimit; s.advance(), ahead.advance()) {
            __builtin_prefetch(levels + size_t(ahead.y()) * size_t(w) + size_t(ahead.x()));
            int32_t const x = int32_t(s.x()), y = int32_t(s.y());
            int8_t& at = levels[size_t(y) * size_t(w) + size_t(x)];
            int8_t const old = at;
            bool const take = (old == -1) & (level != 1 || !touchesLevelZero(x, y));
            at = take ? int8_t(level) : old;
            added += take;
            unassigned -= take;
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
    // The coordinate 2 mod 5 within one of v (v >= 0), or -1.
    static int32_t nearCentre(int32_t v)
    {
        int32_t const r = v % 5;
        return uint32_t(r - 1) <= 2u ? v - r + 2 : -1;
    }

    // Each pixel without a level to one of the nearest pixels with one in its 11 x 11 window within
    // the region: the candidates are the nearest distance group's pixels in row order (the order of
    // the window's offsets by distance, ties top row first, left to right), one drawn by PCG32.
    // Rows are taken 64 pixels at a time: the pixels to link, and for each the candidates at distance
    // 1 and 2, come as words; only pixels without those look at their whole window.
    void link(PreviewOrder& list)
    {
        if (allocateLinks(list, uint32_t(w) * uint32_t(h))) linkAllocated(list);
    }
    // link into a list whose entries are allocated.
    void linkAllocated(PreviewOrder& list)
    {
        bits.fill(levels, w, rx0, ry0, rx1, ry1);
        PreviewLink* const e = list.entries.data;
        uint32_t used = list.used;
        DistanceGroups const& groups = distanceGroups();
        hv::PcgRng rng;
        auto draw = [&](uint32_t k) {
            uint32_t i = uint32_t(hv::PcgRng::toFloat(rng.uniformUInt()) * float(k));
            return i > k - 1 ? k - 1 : i;
        };
        // The sizes in locals: the links' stores could otherwise change them.
        int32_t const width = w, height = h;
        // A pixel links to a pixel at most kWindow rows below it: buckets are emptied that far ahead.
        int32_t emptied = 0;
        for (int32_t y = 0; y < height; ++y) {
            int32_t const ahead = std::min(height, y + kWindow + 1);
            if (emptied < ahead) {
                emptyBuckets(list, size_t(emptied) * size_t(width), size_t(ahead) * size_t(width));
                emptied = ahead;
            }
            int8_t const* const row = levels + size_t(y) * size_t(width);
            for (int32_t x0 = 0; x0 < width; x0 += 64) {
                uint64_t todo = withoutLevel(row + x0, width - x0);
                if (!todo) continue;
                uint64_t const up = bits.word(x0, y - 1), down = bits.word(x0, y + 1);
                uint64_t const left = bits.word(x0 - 1, y), right = bits.word(x0 + 1, y);
                uint64_t const upLeft = bits.word(x0 - 1, y - 1), upRight = bits.word(x0 + 1, y - 1);
                uint64_t const downLeft = bits.word(x0 - 1, y + 1), downRight = bits.word(x0 + 1, y + 1);
                uint64_t const one = up | left | right | down;
                uint64_t const near = one | upLeft | upRight | downLeft | downRight;
                for (; todo; todo &= todo - 1) {
                    int32_t const i = std::countr_zero(todo);
                    int32_t const x = x0 + i;
                    uint32_t const p = uint32_t(y) * uint32_t(width) + uint32_t(x);
                    int32_t dx, dy;
                    if (near >> i & 1) {
                        uint32_t const g = uint32_t(~one >> i & 1);
                        uint32_t const first = uint32_t(up >> i & 1) | uint32_t(left >> i & 1) << 1
                            | uint32_t(right >> i & 1) << 2 | uint32_t(down >> i & 1) << 3;
                        uint32_t const second = uint32_t(upLeft >> i & 1) | uint32_t(upRight >> i & 1) << 1
                            | uint32_t(downLeft >> i & 1) << 2 | uint32_t(downRight >> i & 1) << 3;
                        uint32_t const m = g ? second : first;
                        uint32_t const c = 4 * g + kNearPicks.nth[m][draw(kNearPicks.count[m])];
                        dx = kNearDx[c];
                        dy = kNearDy[c];
                    } else {
                        unsigned __int128 const window = bits.window(x, y);
                        if (!window) continue;
                        unsigned __int128 found = 0;
                        // The two nearest groups are empty.
                        for (uint32_t k = 2; k < groups.count && !found; ++k)
                            found = window & groups.masks[k];
                        int32_t const b = drawBit(found, draw);
                        dy = b / 11 - kWindow;
                        dx = b % 11 - kWindow;
                    }
                    appendLink(e, uint32_t(int32_t(p) + dy * width + dx), used, p);
                }
            }
        }
        list.used = used;
    }
};

// The cell centre of coordinate v along an axis of n pixels; -1 when there is none.
int32_t cellCentre(int32_t v, int32_t n)
{
    int32_t c = v / 5 * 5 + 2;
    if (c >= n) c -= 5;
    return c;
}

// The end of the cell that starts at v along an axis of n pixels (a last partial cell joins it).
int32_t cellEnd(int32_t v, int32_t n) { return v + 7 >= n ? n : v + 5; }

// An entry written past the caches: the lists are far larger than them, and a plain store would
// first read the line it fills.
inline void streamLink(PreviewLink* at, int32_t first, int32_t second)
{
    _mm_stream_si64(reinterpret_cast<long long*>(at),
        static_cast<long long>(uint64_t(uint32_t(first)) | uint64_t(uint32_t(second)) << 32));
}

// Links every pixel of a w x h image (both at least 3) but the cell centres to its cell's centre, into
// a list whose entries are not yet written. The links come in row order, so a pixel's node and the
// node of the next pixel of its cell follow from the number of centres before them: every entry is
// written once, in order, and none is read.
void linkToCellCentres(PreviewOrder& list, int32_t w, int32_t h)
{
    PreviewLink* const e = list.entries.data;
    uint32_t const base = list.used, columns = uint32_t(w + 2) / 5;
    // Centres (both coordinates 2 mod 5) before pixel (x, y) in row order.
    auto node = [&](int32_t x, int32_t y) {
        uint32_t const before = uint32_t(y + 2) / 5 * columns + (y % 5 == 2 ? uint32_t(x + 2) / 5 : 0);
        return int32_t(base + uint32_t(y) * uint32_t(w) + uint32_t(x) - before);
    };
    // The buckets: a centre's head is its cell's first pixel, its tail the last one (the one before
    // when that is the centre).
    for (int32_t y = 0; y < h; ++y) {
        PreviewLink* const row = e + size_t(y) * size_t(w);
        bool const centres = y % 5 == 2;
        int32_t const bottom = cellEnd(y - 2, h) - 1;
        for (int32_t x = 0, k = 3; x < w; ++x, k = k == 4 ? 0 : k + 1) {
            if (!centres || k != 0) {
                streamLink(row + x, -1, -1);
                continue;
            }
            int32_t const last = cellEnd(x - 2, w) - 1;
            int32_t const tail = last == x && bottom == y ? node(last - 1, bottom) : node(last, bottom);
            streamLink(row + x, node(x - 2, y - 2), tail);
        }
    }
    int32_t n = node(0, 0);
    for (int32_t y = 0; y < h; ++y) {
        int32_t const cy = cellCentre(y, h), bottom = cellEnd(cy - 2, h);
        for (int32_t a = 0; a + 2 < w; a += 5) {
            int32_t const cx = a + 2, b = cellEnd(a, w);
            for (int32_t x = a; x < b; ++x) {
                if (x == cx && y == cy) continue;
                // The next pixel of the cell is the next node, or the first of its next row.
                int32_t const nx = x + 1 == cx && y == cy ? x + 2 : x + 1;
                int32_t const next = nx < b ? n + 1 : y + 1 < bottom ? node(a, y + 1) : -1;
                streamLink(e + n, int32_t(uint32_t(y) * uint32_t(w) + uint32_t(x)), next);
                ++n;
            }
        }
    }
    _mm_sfence();
    list.used = uint32_t(n);
}

} // namespace

bool PreviewOrder::reset(uint32_t pixels)
{
    if (!allocateLinks(*this, pixels)) return false;
    emptyBuckets(*this, 0, pixels);
    return true;
}

void PreviewOrder::append(uint32_t q, uint32_t p) { appendLink(entries.data, q, used, p); }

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

uint64_t previewOrderBytes(uint2 resolution)
{
    ByteCount const pixels = ByteCount(resolution.x) * resolution.y;
    if (pixels.value() == 0) return 0;
    return (kLinkedPreviewLevels * 2 * pixels * sizeof(PreviewLink) + pixels
        + ByteCount(uint64_t(LevelBits::rowBytes(int32_t(resolution.x))))
            * (uint64_t(resolution.y) + 2 * kWindow))
        .value();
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
    std::memset(bits.bytes, 0, LevelBits::size(int32_t(resolution.x), int32_t(resolution.y)));
    int32_t const w = int32_t(resolution.x), h = int32_t(resolution.y);
    auto clampTo = [](uint64_t v, int32_t n) { return int32_t(std::min<uint64_t>(v, uint64_t(n))); };
    Builder b {lv, bits, w, h, clampTo(regionOrigin.x, w), clampTo(regionOrigin.y, h),
        clampTo(uint64_t(regionOrigin.x) + regionSize.x, w),
        clampTo(uint64_t(regionOrigin.y) + regionSize.y, h), 16 * pixels};

    std::fill(lv, lv + pixels, int8_t(-1));
    uint64_t unassigned = pixels;
    for (int32_t y = 2; y < h; y += 5)
        for (int32_t x = 2; x < w; x += 5) {
            b.give(x, y, 0);
            --unassigned;
        }

    // List 0: every other pixel to the centre of its 5 x 5 cell (a last partial cell joins the one
    // before); the centres are -1 on an axis shorter than 3.
    if (w < 3 || h < 3)
        orders[0].reset(uint32_t(pixels));
    else if (allocateLinks(orders[0], uint32_t(pixels)))
        linkToCellCentres(orders[0], w, h);

    uint64_t corners = 0;
    for (int32_t y = 0; y < h; y += 5)
        for (int32_t x = 0; x < w; x += 5) {
            b.give(x, y, 1);
            ++corners;
            --unassigned;
        }
    // Lists 1 and 2 are linked on threads of their own from copies of the levels as they stand, while
    // the walks go on: each list draws from a generator of its own, so they come out as linked in turn.
    // Their entries are allocated here first, in list order.
    size_t const workBytes = pixels + LevelBits::size(w, h);
    Vector<int8_t, false> copies[2];
    std::thread linkers[2];
    auto linkAside = [&](int n, PreviewOrder& list) {
        if (!allocateLinks(list, uint32_t(pixels))) return;
        Builder c = b;
        if (copies[n].allocate(workBytes)) {
            std::memcpy(copies[n].data, lv, pixels);
            std::memset(copies[n].data + pixels, 0, workBytes - pixels);
            c.levels = copies[n].data;
            c.bits = LevelBits {reinterpret_cast<uint8_t*>(copies[n].data + pixels), stride};
            if (tryStartThread(linkers[n], [c, &list]() mutable { c.linkAllocated(list); })) return;
        }
        b.linkAllocated(list);
    };
    SequenceWalk s(resolution);
    b.walk(s, corners, 1, unassigned);
    linkAside(0, orders[1]);
    b.walk(s, pixels / 25 * 4, 2, unassigned);
    linkAside(1, orders[2]);
    b.walk(s, pixels / 25 * 7, 3, unassigned);
    b.link(orders[3]);
    for (std::thread& t : linkers)
        if (t.joinable()) t.join();
    // Level 4 takes every pixel still without a level, wherever the points would find them: its list
    // would link nothing, so it holds no entries (an empty list links nothing).
    orders[4] = PreviewOrder {};
    int32_t* const out = levels.data;
    for (uint64_t i = 0; i < pixels; ++i) out[i] = lv[i] < 0 ? 4 : lv[i];
    return true;
}

} // namespace hv::didod::ziziro::cpu
