#include "didod/core/solvers/legacy/PhotonGridMap.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

#include "didod/core/devlog/DevLog.h"

namespace hv::didod {

namespace {

thread_local uint32_t tSearches = 0;

constexpr double kMaxDouble = 1.7976931348623157e308;

// Truncation towards zero into a signed 32-bit integer, saturating (not a number: the lowest).
int32_t truncInt(double v)
{
    if (!(v > -2147483648.0)) return std::numeric_limits<int32_t>::min();
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    return int32_t(v);
}

double axis(const double3& v, int a) { return a == 0 ? v.x : a == 1 ? v.y : v.z; }
uint32_t& axis(uint3& v, int a) { return a == 0 ? v.x : a == 1 ? v.y : v.z; }

uint32_t keyOf(uint32_t x, uint32_t y, uint32_t z, const uint32_t n[3]) { return (z * n[1] + y) * n[0] + x; }

} // namespace

uint32_t PhotonGridMap::searchesOnThisThread() { return tSearches; }

// ---- Filling ------------------------------------------------------------------------------------

void PhotonGridMap::reserve(uint64_t n)
{
    if (!positions.allocate(n)) positions.release();
    photons.release();
    if (n != 0 && !photons.allocate(n)) {
        photons.release();
        positions.release();
    }
}

void PhotonGridMap::copyPhotons(const Vector<Photon, true>& source, uint32_t first)
{
    for (uint64_t i = 0; i < source.size; ++i) {
        const uint64_t j = first + i;
        if (j >= photons.size || j >= positions.size) return;
        const Photon& s = source[i];
        Photon& d = photons[j];
        d.power = s.power;
        d.direction = s.direction;
        d.geometricNormal = s.geometricNormal;
        d.shadingNormal = s.shadingNormal;
        d.depth = s.depth;
        positions[j] = s.position;
    }
}

void PhotonGridMap::release()
{
    releaseGrid();
    photons.release();
    positions.release();
}

void PhotonGridMap::releaseGrid()
{
    keys.release();
    cellStarts.release();
    occupancy.release();
    entries.release();
}

void PhotonGridMap::build(bool verbose, bool reset, float r)
{
    if (reset) release();
    points = &positions;
    buildGrid(verbose, r);
}

// ---- Cells --------------------------------------------------------------------------------------

uint3 PhotonGridMap::cellOf(const double3& p, const uint32_t counts[3], bool& outside) const
{
    uint3 c {0, 0, 0};
    outside = false;
    for (int a = 0; a < 3; ++a) {
        const double scale = double(counts[a]) * axis(inverseExtent, a);
        const int32_t v = truncInt((axis(p, a) - axis(boundsMin, a)) * scale);
        if (v < 0 || int64_t(v) >= int64_t(counts[a])) outside = true;
        axis(c, a) = uint32_t(std::clamp<int64_t>(v, 0, int64_t(counts[a]) - 1));
    }
    return c;
}

uint32_t PhotonGridMap::cellKey(const double3& p, const uint32_t counts[3], bool& outside) const
{
    const uint3 c = cellOf(p, counts, outside);
    return outside ? 0 : keyOf(c.x, c.y, c.z, counts);
}

bool PhotonGridMap::cellRange(const double3& p, float r, uint3& lower, uint3& upper) const
{
    bool inside = true;
    for (int a = 0; a < 3; ++a) {
        const double scale = double(cellCounts[a]) * axis(inverseExtent, a);
        const double lo = double(float(axis(p, a) - double(r))), hi = double(float(axis(p, a) + double(r)));
        const auto l = uint32_t(truncInt((lo - axis(boundsMin, a)) * scale));
        const auto u = uint32_t(truncInt((hi - axis(boundsMin, a)) * scale));
        axis(lower, a) = l;
        axis(upper, a) = u;
        if (std::max(l, u) >= cellCounts[a]) inside = false;
    }
    return inside;
}

int64_t PhotonGridMap::findCell(uint32_t key, int64_t lo, int64_t hi) const
{
    ++tSearches;
    while (lo <= hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        const auto k = uint32_t(keys[uint64_t(mid)]);
        if (k == key) return mid;
        if (k < key)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

// ---- Build --------------------------------------------------------------------------------------

void PhotonGridMap::buildGrid(bool verbose, float r)
{
    const uint32_t n = points ? uint32_t(points->size) : 0;
    if (n == 0) return;
    radius = std::max(r, 1e-9f);
    releaseGrid();
    if (verbose) logInfoDev("Creating PM with np: %d: r: %f", int(n), double(r));
    const std::clock_t t0 = std::clock();
    if (!entries.allocate(n)) return;
    double3 lo {kMaxDouble, kMaxDouble, kMaxDouble}, hi {-kMaxDouble, -kMaxDouble, -kMaxDouble};
    const float3* pos = points->data;
    for (uint32_t i = 0; i < n; ++i) {
        lo = {std::min(lo.x, double(pos[i].x)), std::min(lo.y, double(pos[i].y)),
            std::min(lo.z, double(pos[i].z))};
        hi = {std::max(hi.x, double(pos[i].x)), std::max(hi.y, double(pos[i].y)),
            std::max(hi.z, double(pos[i].z))};
    }
    const double pad = double(2.0f * r);
    boundsMin = {lo.x - pad, lo.y - pad, lo.z - pad};
    boundsMax = {hi.x + pad, hi.y + pad, hi.z + pad};
    const double3 extent = boundsMax - boundsMin;
    inverseExtent = {1.0 / extent.x, 1.0 / extent.y, 1.0 / extent.z};
    const float e = float(std::max({extent.x, extent.y, extent.z}));
    if (e == 0.0f || pad == 0.0 || std::isnan(e) || std::isnan(pad)) return;
    const int32_t m = truncInt(double(e / float(pad)));
    for (int a = 0; a < 3; ++a) {
        const int32_t c = truncInt(axis(extent, a) * (1.0 / double(e)) * double(m));
        cellCounts[a] = uint32_t(std::max(c, 1));
    }
    for (uint32_t i = 0; i < n; ++i) {
        bool outside = false;
        const double3 p {double(pos[i].x), double(pos[i].y), double(pos[i].z)};
        entries[i] = {cellKey(p, cellCounts, outside), i};
    }
    std::sort(
        entries.begin(), entries.end(), [](const GridEntry& a, const GridEntry& b) { return a.key < b.key; });
    uint64_t distinct = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (i == 0 || uint32_t(entries[i].key) != uint32_t(entries[i - 1].key)) ++distinct;
    if (!keys.allocate(distinct) || !cellStarts.allocate(distinct)) {
        releaseGrid();
        return;
    }
    for (uint32_t i = 0, k = 0; i < n; ++i) {
        if (i == 0 || uint32_t(entries[i].key) != uint32_t(entries[i - 1].key)) {
            keys[k] = entries[i].key;
            cellStarts[k++] = i;
        }
    }
    const float cf = std::clamp(std::trunc(0.0625f / r), 8.0f, 40.0f);
    const auto c = uint32_t(std::isnan(cf) ? 8.0f : cf);
    coarseCounts[0] = coarseCounts[1] = coarseCounts[2] = c;
    if (!occupancy.allocate(uint64_t(c) * c * c)) {
        releaseGrid();
        return;
    }
    occupancy.fill(0);
    const double rd = double(r);
    for (uint32_t i = 0; i < n; ++i) {
        const double3 p {double(pos[i].x), double(pos[i].y), double(pos[i].z)};
        bool outside = false;
        const uint3 l = cellOf({p.x - rd, p.y - rd, p.z - rd}, coarseCounts, outside);
        const uint3 u = cellOf({p.x + rd, p.y + rd, p.z + rd}, coarseCounts, outside);
        for (uint32_t z = l.z; z <= u.z; ++z)
            for (uint32_t y = l.y; y <= u.y; ++y)
                for (uint32_t x = l.x; x <= u.x; ++x) occupancy[(uint64_t(z) * c + y) * c + x] = 1;
    }
    if (verbose) logInfoDev("pm computed in %f s", double(float(double(std::clock() - t0) * 1e-6)));
}

// ---- Queries ------------------------------------------------------------------------------------

void PhotonGridMap::photonAt(uint32_t index, float3& position, float3& normal) const
{
    position = positions[index];
    normal = photons[index].geometricNormal;
}

Photon PhotonGridMap::photonRecord(uint32_t index) const
{
    Photon p = photons[index];
    p.position = positions[index];
    return p;
}

void positionBounds(const Vector<float3, true>* positions, double3& min, double3& max)
{
    min = {kMaxDouble, kMaxDouble, kMaxDouble};
    max = {-kMaxDouble, -kMaxDouble, -kMaxDouble};
    if (!positions) return;
    for (const float3& p : *positions) {
        min = {std::min(min.x, double(p.x)), std::min(min.y, double(p.y)), std::min(min.z, double(p.z))};
        max = {std::max(max.x, double(p.x)), std::max(max.y, double(p.y)), std::max(max.z, double(p.z))};
    }
}

void PhotonGridMap::bounds(double3& min, double3& max) const { positionBounds(points, min, max); }

template <class Visit>
void PhotonGridMap::search(
    const double3& q, const float3* normal, float r, float thickness, Visit&& visit) const
{
    tSearches = 0;
    const uint32_t n = photonCount();
    if (n == 0 || keys.size == 0 || occupancy.size == 0 || r == 0.0f || std::isnan(r)) return;
    bool outside = false;
    const uint3 c = cellOf(q, coarseCounts, outside);
    if (outside || !occupancy[(uint64_t(c.z) * coarseCounts[1] + c.y) * coarseCounts[0] + c.x]) return;
    uint3 lower {}, upper {};
    if (!cellRange(q, r, lower, upper)) return;
    const float rr = std::min(r, radius), r2 = rr * rr;
    const float3* pos = points->data;
    const auto scan = [&](int64_t run) {
        const uint64_t first = cellStarts[uint64_t(run)];
        const uint64_t end = uint64_t(run) + 1 < keys.size ? cellStarts[uint64_t(run) + 1] : n;
        for (uint64_t e = first; e < end; ++e) {
            const uint32_t k = entries[e].index;
            const float3& p = pos[k];
            if (!(r2 > photonDistance2(q, p))) continue;
            if (normal && !photonInSlab(q, *normal, p, thickness)) continue;
            visit(k);
        }
    };
    const int64_t last = int64_t(keys.size) - 1;
    for (uint32_t z = lower.z; z <= upper.z; ++z) {
        for (uint32_t y = lower.y; y <= upper.y; ++y) {
            // Every cell of the row from lower.x to upper.x: the box, its corners rounded to
            // float, can reach into a third cell. The next cell's run is the next key when occupied.
            const uint32_t rowBase = (z * cellCounts[1] + y) * cellCounts[0];
            int64_t i = -1;
            for (uint32_t x = lower.x; x <= upper.x; ++x) {
                const uint32_t key = rowBase + x;
                if (i >= 0 && i + 1 <= last && uint32_t(keys[uint64_t(i) + 1]) == key)
                    ++i;
                else
                    i = findCell(key, 0, last);
                if (i >= 0) scan(i);
            }
        }
    }
}

void PhotonGridMap::findWithinRadius(const double3& p, float r, PhotonHits& results, uint32_t& count) const
{
    count = 0;
    search(p, nullptr, r, 0.0f, [&](uint32_t k) {
        results[count] = k;
        count = std::min(count + 1, kMaxFixedHits);
    });
}

void PhotonGridMap::findOnDisk(
    const double3& p, float3 normal, float r, float thickness, PhotonHits& results, uint32_t& count) const
{
    count = 0;
    search(p, &normal, r, thickness, [&](uint32_t k) {
        results[count] = k;
        count = std::min(count + 1, kMaxFixedHits);
    });
}

void PhotonGridMap::collectWithinRadius(const double3& p, float r, Vector<uint32_t, true>& out) const
{
    out.release();
    search(p, nullptr, r, 0.0f, [&](uint32_t k) { out.push_back(k); });
}

void PhotonGridMap::collectOnDisk(
    const double3& p, float3 normal, float r, float thickness, Vector<uint32_t, true>& out) const
{
    out.release();
    appendOnDisk(p, normal, r, thickness, out);
}

void PhotonGridMap::appendOnDisk(
    const double3& p, float3 normal, float r, float thickness, Vector<uint32_t, true>& out) const
{
    search(p, &normal, r, thickness, [&](uint32_t k) { out.push_back(k); });
}

namespace {

void toRecords(const PhotonGridMap& map, const Vector<uint32_t, true>& hits, Vector<Photon, true>& out)
{
    out.release();
    if (hits.size == 0 || !out.allocate(hits.size)) return;
    for (uint64_t i = 0; i < hits.size; ++i) out[i] = map.photonRecord(hits[i]);
}

} // namespace

void PhotonGridMap::photonsWithinRadius(const double3& p, float r, Vector<Photon, true>& out) const
{
    Vector<uint32_t, true> hits;
    collectWithinRadius(p, r, hits);
    toRecords(*this, hits, out);
}

void PhotonGridMap::photonsOnDisk(
    const double3& p, float3 normal, float r, float thickness, Vector<Photon, true>& out) const
{
    Vector<uint32_t, true> hits;
    collectOnDisk(p, normal, r, thickness, hits);
    if (hits.size != 0) toRecords(*this, hits, out);
}

} // namespace hv::didod
