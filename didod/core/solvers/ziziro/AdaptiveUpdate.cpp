// The sensor-noise update of the adaptive sampler: the noise pass measures every listed pixel and
// moves it between hot and quieter levels, the level pass limits each level by the neighbourhood and
// stops whole quiet neighbourhoods, then the stopped pixels leave the list, re-awakened ones come
// back, and the list is put in Morton order again when enough of it changed.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

#include "didod/core/base/Atomics.h"
#include "didod/core/color/Ciecam02.h"
#include "didod/core/color/ColorSpace.h"
#include "didod/core/devlog/DevLog.h"
#include "didod/core/base/QuickSort.h"
#include "didod/core/qsi/ImageNoise.h"
#include "didod/core/qsi/PixelRuns.h"
#include "didod/core/solvers/ziziro/SensorNoise.h"
#include "didod/core/tonemap/Tonemapping.h"

namespace hv::didod::ziziro::cpu::guiding {

namespace {

constexpr uint32_t kItemRun = 64;
constexpr uint32_t kInsertionRun = 32; // the sort finishes runs this short by insertion

uint8_t loadByte(uint8_t const& b) { return relaxedLoad(b); }
void storeByte(uint8_t& b, uint8_t v) { relaxedStore(b, v); }

// Appends v at the next slot of a fixed list; slots at or past kListEntries are dropped while the count
// goes on rising.
void appendCounted(Vector<uint32_t, true>& list, std::atomic<uint32_t>& count, uint32_t v)
{
    uint32_t const slot = count.fetch_add(1, std::memory_order_relaxed);
    if (slot < SensorNoise::kListEntries && slot < list.size) list.data[slot] = v;
}

// body(nx, ny) for the eight neighbours of (x, y) inside [regionMin, regionMax); unsigned
// comparisons put column and row -1 outside.
template <class Body>
void forEachNeighbour(uint32_t x, uint32_t y, uint2 regionMin, uint2 regionMax, Body const& body)
{
    for (int dy = -1; dy <= 1; ++dy) {
        uint32_t const ny = y + uint32_t(dy);
        if (ny < regionMin.y || ny >= regionMax.y) continue;
        for (int dx = -1; dx <= 1; ++dx) {
            uint32_t const nx = x + uint32_t(dx);
            if ((dx == 0 && dy == 0) || nx < regionMin.x || nx >= regionMax.x) continue;
            body(nx, ny);
        }
    }
}

uint32_t spreadBits(uint32_t t)
{
    t &= 0xFFFFu;
    t = (t | t << 8) & 0x00FF00FFu;
    t = (t | t << 4) & 0x0F0F0F0Fu;
    t = (t | t << 2) & 0x33333333u;
    t = (t | t << 1) & 0x55555555u;
    return t;
}

inline void compareSwap(float& a, float& b)
{
    float const lo = b < a ? b : a;
    float const hi = b < a ? a : b;
    a = lo;
    b = hi;
}

// The CAM-UCS coordinates of a test colour as the sensor would show it.
float3 displayedUcs(float3 xyz, Tonemapping const& tonemapping)
{
    float3 const rgb = xyzToLinearSrgb(tonemapping.apply(xyz));
    float3 const shown {clampUnit(rgb.x), clampUnit(rgb.y), clampUnit(rgb.z)};
    return Ciecam02::fromXyz(nullptr, linearSrgbToXyz(shown));
}

float squaredDistance(float3 a, float3 b)
{
    float const dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

float3 scaled(float3 c, float s) { return {c.x * s, c.y * s, c.z * s}; }

} // namespace

void sortIndices(uint32_t* values, uint32_t count) { quickSort(values, count); }

uint32_t mortonKey(uint32_t v, uint32_t width)
{
    if (width == 0) return 0;
    return spreadBits(v % width) | spreadBits(v / width) << 1;
}

void sortPixelsMorton(uint32_t* values, uint32_t count, uint32_t width)
{
    // Keys are computed once, beside their values (the key in the high half): the sort then compares
    // plain integers. Without room for them, the keys are computed at every comparison.
    Vector<uint64_t, true> keyed;
    if (count > kInsertionRun && keyed.allocate(count)) {
        for (uint32_t i = 0; i < count; ++i)
            keyed.data[i] = uint64_t(mortonKey(values[i], width)) << 32 | values[i];
        quickSort(keyed.data, count);
        for (uint32_t i = 0; i < count; ++i) values[i] = uint32_t(keyed.data[i]);
        return;
    }
    quickSort(
        values, count, [width](uint32_t a, uint32_t b) { return mortonKey(a, width) < mortonKey(b, width); });
}

void sortEight(float (&v)[8])
{
    static constexpr uint8_t kNetwork[19][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3}, {4, 6},
        {5, 7}, {1, 2}, {5, 6}, {0, 4}, {1, 5}, {2, 6}, {3, 7}, {2, 4}, {3, 5}, {1, 2}, {3, 4}, {5, 6}};
    for (auto const& c : kNetwork) compareSwap(v[c[0]], v[c[1]]);
}

uint32_t minNeighbourLevel(
    Vector2d<uint8_t> const& levels, uint2 regionMin, uint2 regionMax, uint32_t x, uint32_t y)
{
    uint32_t floor = 5;
    forEachNeighbour(x, y, regionMin, regionMax, [&](uint32_t nx, uint32_t ny) {
        uint8_t const b = loadByte(levels.data[uint64_t(ny) * levels.width + nx]);
        uint32_t const v = SensorNoise::levelOf(b) == 0 ? 0u : std::min(uint32_t(b & 7u), 5u);
        floor = std::min(floor, v);
    });
    return floor;
}

float SensorNoise::measureNoise(
    float3 xyz, float const (&means)[8], Tonemapping const& tonemapping, float exposure)
{
    float e[8];
    std::copy(means, means + 8, e);
    sortEight(e);
    float const low = ((e[0] + e[1]) + (e[2] + e[3])) * 0.25f;
    float const high = ((e[4] + e[5]) + (e[6] + e[7])) * 0.25f;
    // A buffer that is not finite (a pixel without samples, or a broken sample) measures no noise.
    if (!(std::isfinite(low) && std::isfinite(high))) return 0.0f;
    float3 lowColour {0.0f, 0.0f, 0.0f}, highColour = lowColour, meanColour = lowColour;
    if (xyz.y > 1e-24f) {
        // The buffers' luminances in the pixel's chromaticity: scaled by their ratio to its own, so a
        // pixel far above white does not overflow on the way.
        float const y = xyz.y;
        lowColour = scaled(xyz, low / y * exposure);
        highColour = scaled(xyz, high / y * exposure);
        meanColour = scaled(xyz, (low + high) * 0.5f / y * exposure);
    }
    float3 const ucsLow = displayedUcs(lowColour, tonemapping);
    float3 const ucsHigh = displayedUcs(highColour, tonemapping);
    float3 const ucsMean = displayedUcs(meanColour, tonemapping);
    float const dLow = std::pow(squaredDistance(ucsLow, ucsMean), 0.315f);
    float const dHigh = std::pow(squaredDistance(ucsHigh, ucsMean), 0.315f);
    return std::max(0.0705f * dLow, 0.0705f * dHigh);
}

void SensorNoise::noisePass(RegionPool& pool, Vector<uint32_t, true> const& vPixelsAlive,
    Vector2d<float3, true> const& colour, ImageFloat const (&luminances)[8],
    Vector2d<uint32_t, true> const& vNumSamples, Tonemapping const& tonemapping, float exposure)
{
    uint32_t const n = uint32_t(vPixelsAlive.size);
    uint32_t const width = levels.width;
    SpinByte sumLock;
    uint32_t hotCount = 0;
    uint32_t limitCount = 0;
    double hotNoise = 0.0;
    uint64_t hotSamples = 0;

    pool.runItems(n, [&](ThreadRegion& w) {
        uint32_t myHot = 0;
        uint32_t myAtLimit = 0;
        double myNoise = 0.0;
        uint64_t mySamples = 0;
        forEachItemInRuns(w, kItemRun, [&](uint32_t i) {
            uint32_t const p = vPixelsAlive.data[i];
            uint32_t const x = p % width, y = p / width;
            uint8_t& byte = levels.data[p];
            uint8_t const s = byte;
            if (s & 0x80u) return;
            uint32_t const m = vNumSamples(x, y);
            // A pixel without samples divides by 0: its means are not numbers, its colour is black, and
            // its noise comes out 0.
            float const perBuffer = 8.0f / float(m);
            float means[8];
            for (uint32_t k = 0; k < 8; ++k) means[k] = luminances[k].data[p] * perBuffer;
            float const noise = measureNoise(colour(x, y), means, tonemapping, exposure);

            bool promote = false;
            if (m < nBaseSamples) {
                promote = noise < noiseThreshold;
            } else {
                float const pos = float(iTargetLevel) + std::log(float(m) / float(nBaseSamples)) * levelScale;
                float target = noiseTargets[kNoiseTargetCount - 1];
                if (pos > -1.0f && pos < float(kNoiseTargetCount - 1)) {
                    int const k = int(pos);
                    float const t = pos - float(k);
                    target = noiseTargets[k] * (1.0f - t) + noiseTargets[k + 1] * t;
                }
                if (target > noise) {
                    byte = kStopRequest;
                    return;
                }
            }
            if (!promote) {
                if (m < nTargetSamples) {
                    byte = 0x00;
                    ++myHot;
                    myNoise += noise;
                    mySamples += m;
                    return;
                }
                ++myAtLimit;
                promote = true;
            }
            uint32_t const level = levelOf(s);
            if (level > 0)
                byte = uint8_t(level * 9u);
            else
                byte = (s & 7u) == 7u ? uint8_t(0x09) : uint8_t((s & 7u) + 1u);
        });
        sumLock.lock();
        hotCount += myHot;
        limitCount += myAtLimit;
        hotNoise += myNoise;
        hotSamples += mySamples;
        sumLock.unlock();
    });

    nPixelsHot = hotCount;
    nPixelsAtSamplesLimit = limitCount;
    nSamplesHot = hotSamples;
    meanNoiseHot = hotCount == 0 ? 0.0f : float(hotNoise / double(hotCount));
}

void SensorNoise::levelPass(
    RegionPool& pool, Vector<uint32_t, true> const& vPixelsAlive, uint32_t& nStopped, uint32_t& nRevived)
{
    uint32_t const n = uint32_t(vPixelsAlive.size);
    uint32_t const width = levels.width;
    uint2 const regionMin = regionOrigin;
    // The region as init cut it; never beyond the level map.
    uint2 const regionMax {std::min(regionOrigin.x + regionSize.x, levels.width),
        std::min(regionOrigin.y + regionSize.y, levels.height)};
    std::atomic<uint32_t> stopCount {0}, reviveCount {0};

    pool.runItems(n, [&](ThreadRegion& w) {
        forEachItemInRuns(w, kItemRun, [&](uint32_t i) {
            uint32_t const p = vPixelsAlive.data[i];
            uint32_t const x = p % width, y = p / width;
            uint8_t& byte = levels.data[p];
            uint8_t const s = loadByte(byte);
            uint32_t const level = levelOf(s);
            if (level == 0) return;
            if (s & 0x80u) {
                appendCounted(vPixelsStopped, stopCount, i);
                return;
            }
            uint32_t const snapshot = s & 7u;
            if (snapshot == 0) return;
            uint32_t const floor = minNeighbourLevel(levels, regionMin, regionMax, x, y);
            uint32_t const newLevel = std::min({level + 1u, 5u, floor + 1u});
            if (newLevel == 5 && floor == 5) {
                appendCounted(vPixelsStopped, stopCount, i);
            } else if (newLevel < 5 && snapshot == 5) {
                forEachNeighbour(x, y, regionMin, regionMax, [&](uint32_t nx, uint32_t ny) {
                    uint32_t const q = ny * width + nx;
                    uint8_t const b = loadByte(levels.data[q]);
                    if (!(b & 0x80u) && levelOf(b) == 6) appendCounted(vPixelsRevived, reviveCount, q);
                });
            }
            storeByte(byte, uint8_t(newLevel << 3 | snapshot));
        });
    });
    nStopped = stopCount.load();
    nRevived = reviveCount.load();
}

void SensorNoise::applyListChanges(Vector<uint32_t, true>& vPixelsAlive, uint32_t nStopped, uint32_t nRevived)
{
    uint32_t const n = std::min({nStopped, kListEntries, uint32_t(vPixelsStopped.size)});
    uint32_t removed = 0;
    if (n > 0) {
        sortIndices(vPixelsStopped.data, n);
        for (uint32_t k = 0; k < n; ++k) {
            uint32_t q = vPixelsStopped.data[n - 1 - k];
            uint32_t const length = uint32_t(vPixelsAlive.size);
            if (q >= length) {
                logErrorDev("SensorNoise::update: iPixel %u, vPixelsAlive.length() %u, iPixelStopped %u, "
                            "nPixelsStopped %u",
                    q, length, k, n);
                if (length == 0) continue; // nothing left to remove
                q = length - 1;
            }
            uint8_t& byte = levels.data[vPixelsAlive.data[q]];
            byte = uint8_t((byte & 0x80u) | kStopped);
            vPixelsAlive.size = length - 1;
            if (q < length - 1) vPixelsAlive.data[q] = vPixelsAlive.data[length - 1];
            ++removed;
        }
    }

    uint32_t const r = std::min({nRevived, kListEntries, uint32_t(vPixelsRevived.size)});
    uint32_t revived = 0;
    if (r > 0) {
        uint32_t const fullSize = levels.width * levels.height;
        sortIndices(vPixelsRevived.data, r);
        for (uint32_t k = 0; k < r; ++k) {
            uint32_t p = vPixelsRevived.data[k];
            if (k > 0 && p == vPixelsRevived.data[k - 1]) continue;
            if (p >= fullSize) {
                logErrorDev("SensorNoise::update: iPixel %u, fullSize %ux%u", p, levels.width, levels.height);
                if (fullSize == 0) continue;
                p = fullSize - 1;
            }
            // Without room for it the pixel stays stopped; a later update may bring it back.
            if (!vPixelsAlive.push_back(p)) continue;
            levels.data[p] = kRevived;
            ++revived;
        }
    }

    nChangesSinceSort += removed + revived;
    if (nChangesSinceSort * 64u > uint32_t(vPixelsAlive.size)) {
        sortPixelsMorton(vPixelsAlive.data, uint32_t(vPixelsAlive.size), levels.width);
        nChangesSinceSort = 0;
    }
}

void SensorNoise::update(RegionPool& pool, Vector<uint32_t, true>& vPixelsAlive,
    Vector2d<float3, true> const& colour, ImageFloat const (&luminances)[8],
    Vector2d<uint32_t, true> const& vNumSamples, Tonemapping const& tonemapping, float exposure)
{
    noisePass(pool, vPixelsAlive, colour, luminances, vNumSamples, tonemapping, exposure);
    uint32_t nStopped = 0, nRevived = 0;
    levelPass(pool, vPixelsAlive, nStopped, nRevived);
    applyListChanges(vPixelsAlive, nStopped, nRevived);
    nUpdates += 1;
}

} // namespace hv::didod::ziziro::cpu::guiding
