// The legacy solver's photon maps: the hashed grid map and the KD-tree map, each against a
// brute-force scan over the same photons.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "didod/core/solvers/legacy/PhotonGridMap.h"
#include "didod/core/solvers/legacy/PhotonKdMap.h"
#include "hv_core/random/PcgRng.h"

using namespace hv::didod;

namespace {

struct Rng {
    uint64_t state = 0x853c49e6748fea9bull, inc = 0xda3e39cb94b95bdbull;
    double next() { return double(hv::PcgRng::step(state, inc)) / 4294967296.0; }
    double gauss()
    {
        const double u = std::max(next(), 1e-12), v = next();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
    }
};

void fill(PhotonGridMap& map, const std::vector<float3>& points, float r)
{
    Vector<Photon, true> buffer;
    buffer.allocate(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        const auto f = float(i);
        buffer[i] = Photon {{f, 1, 2}, {0, 0, 1}, {0, 0, 1}, {0, 1, 0}, points[i]};
    }
    map.reserve(points.size());
    map.copyPhotons(buffer, 0);
    map.build(false, false, r);
}

// The brute-force answers, as sorted index sets.
std::vector<uint32_t> bruteBall(
    const std::vector<float3>& points, const double3& q, float r, float buildRadius)
{
    const float rr = std::min(r, std::max(buildRadius, 1e-9f)), r2 = rr * rr;
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < points.size(); ++i) {
        const double dx = q.x - points[i].x, dy = q.y - points[i].y, dz = q.z - points[i].z;
        if (float(dx * dx + dy * dy + dz * dz) < r2) out.push_back(i);
    }
    return out;
}

std::vector<uint32_t> bruteDisk(const std::vector<float3>& points, const double3& q, float3 n, float r,
    float thickness, float buildRadius)
{
    std::vector<uint32_t> out;
    for (uint32_t i : bruteBall(points, q, r, buildRadius)) {
        const double d = n.x * (points[i].x - q.x) + n.y * (points[i].y - q.y) + n.z * (points[i].z - q.z);
        if (std::fabs(float(d)) < thickness) out.push_back(i);
    }
    return out;
}

std::vector<uint32_t> sorted(const uint32_t* data, size_t n)
{
    std::vector<uint32_t> v(data, data + n);
    std::sort(v.begin(), v.end());
    return v;
}

struct Cloud {
    const char* name;
    std::vector<float3> points;
    float radius;
};

std::vector<Cloud> clouds()
{
    Rng rng;
    std::vector<Cloud> out;
    Cloud uniform {"uniform", {}, 0.08f};
    for (int i = 0; i < 4000; ++i)
        uniform.points.push_back({float(rng.next()), float(rng.next()), float(rng.next())});
    out.push_back(uniform);
    Cloud clustered {"clustered", {}, 0.05f};
    for (int c = 0; c < 6; ++c) {
        const double cx = rng.next() * 4, cy = rng.next() * 4, cz = rng.next();
        for (int i = 0; i < 600; ++i)
            clustered.points.push_back({float(cx + 0.05 * rng.gauss()), float(cy + 0.05 * rng.gauss()),
                float(cz + 0.05 * rng.gauss())});
    }
    out.push_back(clustered);
    Cloud planar {"planar", {}, 0.03f};
    for (int i = 0; i < 3000; ++i) planar.points.push_back({float(rng.next() * 2), 0.5f, float(rng.next())});
    out.push_back(planar);
    // Clusters 10^5 units apart with a small radius: 10^6 cells per axis, keys wrapping past 2^32
    // many times.
    Cloud huge {"huge", {}, 0.05f};
    for (int c = 0; c < 8; ++c) {
        const double cx = (c & 1) * 1e5, cy = ((c >> 1) & 1) * 1e5, cz = (c >> 2) * 1e5;
        for (int i = 0; i < 300; ++i)
            huge.points.push_back(
                {float(cx + 0.1 * rng.next()), float(cy + 0.1 * rng.next()), float(cz + 0.1 * rng.next())});
    }
    out.push_back(huge);
    return out;
}

} // namespace

// ---- Grid map -----------------------------------------------------------------------------------

TEST(LegacyPhotonGrid, EveryQueryFormMatchesABruteForceScan)
{
    for (const Cloud& cloud : clouds()) {
        PhotonGridMap map;
        fill(map, cloud.points, cloud.radius);
        ASSERT_TRUE(map.hasGrid()) << cloud.name;
        if (std::string(cloud.name) == "huge") {
            EXPECT_GT(uint64_t(map.cellCounts[0]) * map.cellCounts[1] * map.cellCounts[2], uint64_t(1) << 32);
        }
        double3 lo {}, hi {};
        map.bounds(lo, hi);
        Rng rng;
        rng.state = 99;
        std::vector<double3> queries;
        for (int i = 0; i < 150; ++i) {
            const float3& p = cloud.points[size_t(rng.next() * double(cloud.points.size()))];
            const double j = cloud.radius * 0.7;
            queries.push_back(
                {p.x + j * (rng.next() - 0.5), p.y + j * (rng.next() - 0.5), p.z + j * (rng.next() - 0.5)});
        }
        queries.push_back(lo); // at the border of the photons' box
        queries.push_back(hi);
        queries.push_back({lo.x - 3.0 * cloud.radius, lo.y, lo.z}); // beyond it
        queries.push_back({hi.x, hi.y + 10.0, hi.z});
        for (const double3& q : queries) {
            for (float r : {cloud.radius, cloud.radius * 0.5f}) {
                const std::vector<uint32_t> ball = bruteBall(cloud.points, q, r, cloud.radius);
                const float3 n {0.0f, 0.6f, 0.8f};
                const std::vector<uint32_t> disk = bruteDisk(cloud.points, q, n, r, 0.01f, cloud.radius);
                Vector<uint32_t, true> v;
                map.collectWithinRadius(q, r, v);
                ASSERT_EQ(sorted(v.data, v.size), ball) << cloud.name;
                map.collectOnDisk(q, n, r, 0.01f, v);
                ASSERT_EQ(sorted(v.data, v.size), disk) << cloud.name;
                PhotonHits hits {};
                uint32_t count = 99;
                map.findWithinRadius(q, r, hits, count);
                if (ball.size() < 255) {
                    ASSERT_EQ(sorted(hits.data(), count), ball) << cloud.name;
                }
                map.findOnDisk(q, n, r, 0.01f, hits, count);
                if (disk.size() < 255) {
                    ASSERT_EQ(sorted(hits.data(), count), disk) << cloud.name;
                }
                Vector<Photon, true> records;
                map.photonsWithinRadius(q, r, records);
                ASSERT_EQ(records.size, ball.size());
                for (const Photon& p : records) {
                    const auto i = uint32_t(p.power.x);
                    ASSERT_TRUE(std::binary_search(ball.begin(), ball.end(), i));
                    ASSERT_EQ(p.position, cloud.points[i]);
                    ASSERT_EQ(p.shadingNormal, (float3 {0, 1, 0}));
                }
            }
        }
    }
}

TEST(LegacyPhotonGrid, BuildSizes)
{
    const std::vector<float3> pts {{0, 0, 0}, {1, 2, 3}};
    struct Case {
        float r;
        uint32_t coarse;
    };
    for (const Case& c : {Case {0.05f, 8}, Case {0.002f, 31}, Case {0.001f, 40}, Case {5e-10f, 40}}) {
        PhotonGridMap map;
        fill(map, pts, c.r);
        EXPECT_EQ(map.coarseCounts[0], c.coarse) << c.r;
        EXPECT_EQ(map.coarseCounts[2], c.coarse);
        EXPECT_EQ(map.occupancy.size, uint64_t(c.coarse) * c.coarse * c.coarse);
        EXPECT_EQ(map.boundsMin.x, -double(2.0f * c.r));
        EXPECT_EQ(map.boundsMax.z, 3.0 + double(2.0f * c.r));
        EXPECT_EQ(map.keys.size, 2u);
        EXPECT_EQ(map.cellStarts[0], 0u);
        EXPECT_EQ(map.cellStarts[1], 1u);
    }
    PhotonGridMap tiny;
    fill(tiny, pts, 5e-10f);
    EXPECT_EQ(tiny.radius, 1e-9f);
    // Fine cells are at least 2r wide.
    PhotonGridMap m;
    fill(m, pts, 0.1f);
    for (int a = 0; a < 3; ++a) {
        const double extent = 1.0 / (&m.inverseExtent.x)[a];
        EXPECT_GE(extent / m.cellCounts[a], 0.2 - 1e-12);
    }
    // Radius 0 and not a number: no grid, nothing found.
    for (float r : {0.0f, std::nanf("")}) {
        PhotonGridMap none;
        fill(none, pts, r);
        EXPECT_FALSE(none.hasGrid());
        Vector<uint32_t, true> v;
        none.collectWithinRadius({0, 0, 0}, 0.1f, v);
        EXPECT_EQ(v.size, 0u);
    }
    // A single photon has extent 4r.
    PhotonGridMap one;
    fill(one, {{5, 5, 5}}, 0.25f);
    EXPECT_EQ(one.cellCounts[0], 2u);
    PhotonHits hits {};
    uint32_t count = 0;
    one.findWithinRadius({5.1, 5.0, 5.0}, 0.25f, hits, count);
    EXPECT_EQ(count, 1u);
}

TEST(LegacyPhotonGrid, StrictTestsCoarseRejectionAndSparseRows)
{
    PhotonGridMap map;
    // Photons at exactly r = 0.5 and at plane distance exactly 0.25 from the origin.
    fill(map, {{0.5f, 0, 0}, {0, 0, 0.25f}, {0.1f, 0, 0}, {3, 3, 3}}, 1.0f);
    Vector<uint32_t, true> v;
    map.collectWithinRadius({0, 0, 0}, 0.5f, v);
    EXPECT_EQ(sorted(v.data, v.size), (std::vector<uint32_t> {1, 2}));
    map.collectOnDisk({0, 0, 0}, {0, 0, 1}, 1.0f, 0.25f, v);
    EXPECT_EQ(sorted(v.data, v.size), (std::vector<uint32_t> {0, 2}));
    map.collectOnDisk({0, 0, 0}, {0, 0, 1}, 1.0f, std::nanf(""), v);
    EXPECT_EQ(v.size, 0u);

    // Two clusters at opposite corners: the middle of the box is empty in the coarse grid.
    PhotonGridMap corners;
    std::vector<float3> pts;
    for (int i = 0; i < 20; ++i) {
        pts.push_back({0.01f * float(i % 5), 0.01f * float(i / 5), 0.0f});
        pts.push_back({10.0f - 0.01f * float(i % 5), 10.0f, 10.0f - 0.01f * float(i / 5)});
    }
    fill(corners, pts, 0.05f);
    PhotonHits hits {};
    uint32_t count = 7;
    corners.findWithinRadius({5, 5, 5}, 0.05f, hits, count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(PhotonGridMap::searchesOnThisThread(), 0u);
    corners.findWithinRadius({0.02, 0.02, 0.0}, 0.05f, hits, count);
    EXPECT_GT(count, 0u);
    EXPECT_GT(PhotonGridMap::searchesOnThisThread(), 0u);

    // Cells 0.25 wide from -0.25: the query's row holds cell x = 1 but not x = 2, and the next
    // occupied key is the next row's cell x = 1; each photon comes back once.
    PhotonGridMap sparse;
    const std::vector<float3> rows {
        {0.23f, 0.24f, 0.5f}, {0.23f, 0.26f, 0.5f}, {0, 0, 0}, {1.5f, 1.5f, 1.5f}};
    fill(sparse, rows, 0.125f);
    ASSERT_EQ(sparse.cellCounts[0], 8u);
    ASSERT_EQ(sparse.keys.size, 4u);
    EXPECT_EQ(sparse.keys[1], 201u);
    EXPECT_EQ(sparse.keys[2], 209u);
    uint3 lower {}, upper {};
    ASSERT_TRUE(sparse.cellRange({0.3, 0.3, 0.5}, 0.125f, lower, upper));
    EXPECT_EQ(lower.x, 1u);
    EXPECT_EQ(upper.x, 2u);
    sparse.collectWithinRadius({0.3, 0.3, 0.5}, 0.125f, v);
    EXPECT_EQ(sorted(v.data, v.size), (std::vector<uint32_t> {0, 1}));
    EXPECT_EQ(v.size, 2u);
    // A box reaching outside the grid finds nothing.
    EXPECT_FALSE(sparse.cellRange({-0.5, 0.3, 0.5}, 0.125f, lower, upper));
}

TEST(LegacyPhotonGrid, FixedArraysKeepTheFirst255AndRecordQueries)
{
    std::vector<float3> pts;
    for (int i = 0; i < 300; ++i) pts.push_back({0.001f * float(i % 17), 0.001f * float(i / 17), 0.0f});
    PhotonGridMap map;
    fill(map, pts, 0.2f);
    PhotonHits hits {};
    uint32_t count = 0;
    map.findOnDisk({0.01, 0.01, 0.0}, {0, 0, 1}, 0.2f, 0.01f, hits, count);
    EXPECT_EQ(count, 255u);
    Vector<uint32_t, true> all;
    map.collectOnDisk({0.01, 0.01, 0.0}, {0, 0, 1}, 0.2f, 0.01f, all);
    ASSERT_EQ(all.size, 300u);
    EXPECT_TRUE(std::equal(hits.begin(), hits.begin() + 255, all.data));
    EXPECT_EQ(hits[255], all[299]); // the 256th slot holds the last hit

    Vector<Photon, true> records;
    map.photonsOnDisk({0.01, 0.01, 0.0}, {0, 0, 1}, 0.2f, 0.01f, records);
    EXPECT_EQ(records.size, 300u);
    map.photonsOnDisk({50, 50, 50}, {0, 0, 1}, 0.2f, 0.01f, records);
    EXPECT_EQ(records.size, 300u); // nothing found: kept
    map.photonsWithinRadius({50, 50, 50}, 0.2f, records);
    EXPECT_EQ(records.size, 0u); // nothing found: emptied
}

TEST(LegacyPhotonGrid, CollectionRebuildsAndEmptyMaps)
{
    PhotonGridMap map;
    Vector<uint32_t, true> v;
    map.collectWithinRadius({0, 0, 0}, 1.0f, v);
    EXPECT_EQ(v.size, 0u);
    map.build(false, false, 0.1f); // no photons at all
    EXPECT_FALSE(map.hasGrid());

    // Two thread buffers copied after one another; slots below `first` stay untouched.
    Vector<Photon, true> a, b;
    a.allocate(2);
    b.allocate(1);
    a[0] = Photon {{1, 0, 0}, {}, {0, 0, 1}, {}, {0, 0, 0}};
    a[1] = Photon {{2, 0, 0}, {}, {0, 0, 1}, {}, {0.1f, 0, 0}};
    b[0] = Photon {{3, 0, 0}, {}, {0, 1, 0}, {}, {0.2f, 0, 0}};
    map.reserve(3);
    map.photons[0].power = {9, 9, 9};
    map.copyPhotons(b, 2);
    EXPECT_EQ(map.photons[0].power.x, 9.0f);
    map.copyPhotons(a, 0);
    map.build(false, false, 0.5f);
    float3 pos {}, normal {};
    map.photonAt(2, pos, normal);
    EXPECT_EQ(pos, (float3 {0.2f, 0, 0}));
    EXPECT_EQ(normal, (float3 {0, 1, 0}));
    map.collectWithinRadius({0, 0, 0}, 0.5f, v);
    EXPECT_EQ(v.size, 3u);

    // A rebuild after an iteration without photons keeps the old grid; it indexes nothing.
    const uint64_t keys = map.keys.size;
    map.reserve(0);
    map.build(false, false, 0.5f);
    EXPECT_EQ(map.keys.size, keys);
    map.collectWithinRadius({0, 0, 0}, 0.5f, v);
    EXPECT_EQ(v.size, 0u);
    // A reset build empties the map.
    map.build(false, true, 0.5f);
    EXPECT_FALSE(map.hasGrid());
    double3 lo {}, hi {};
    map.bounds(lo, hi);
    EXPECT_EQ(lo.x, 1.7976931348623157e308);
    EXPECT_EQ(hi.y, -1.7976931348623157e308);
}

// ---- KD-tree map --------------------------------------------------------------------------------

namespace {

float kdDistance2(const double3& q, const float3& p)
{
    const float dx = float(q.x) - p.x, dy = float(q.y) - p.y, dz = float(q.z) - p.z;
    return dx * dx + dy * dy + dz * dz;
}

} // namespace

TEST(LegacyPhotonKd, QueriesMatchABruteForceScan)
{
    for (const Cloud& cloud : clouds()) {
        Vector<float3, true> positions;
        positions.allocate(cloud.points.size());
        std::copy(cloud.points.begin(), cloud.points.end(), positions.data);
        PhotonKdMap map;
        map.positions = &positions;
        map.build(false);
        ASSERT_TRUE(map.built());
        Rng rng;
        rng.state = 3;
        for (int t = 0; t < 60; ++t) {
            const float3& p = cloud.points[size_t(rng.next() * double(cloud.points.size()))];
            const double3 q {p.x + 0.01 * rng.next(), p.y - 0.01 * rng.next(), p.z + 0.005};
            const float r = cloud.radius;
            std::vector<uint32_t> ball;
            for (uint32_t i = 0; i < cloud.points.size(); ++i)
                if (kdDistance2(q, cloud.points[i]) < r * r) ball.push_back(i);
            Vector<uint32_t, true> v;
            map.withinRadius(v, q, r);
            ASSERT_EQ(sorted(v.data, v.size), ball) << cloud.name;
            map.withinRadius(v, q, -r); // a negative radius searches like its absolute value
            ASSERT_EQ(sorted(v.data, v.size), ball);
            const float3 n {0.0f, 0.0f, 1.0f};
            std::vector<uint32_t> disk;
            for (uint32_t i : ball)
                if (std::fabs(float(double(cloud.points[i].z) - q.z)) < 0.01f) disk.push_back(i);
            v.push_back(12345);
            map.withinDisk(v, q, n, r, 0.01f);
            ASSERT_EQ(sorted(v.data, v.size), disk);

            // Nearest 12: the brute-force order by distance.
            std::vector<uint32_t> order(cloud.points.size());
            for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
            std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
                return kdDistance2(q, cloud.points[a]) < kdDistance2(q, cloud.points[b]);
            });
            const float worst = map.nearest(v, q, 12);
            ASSERT_EQ(v.size, 12u);
            for (uint32_t i = 0; i < 12; ++i) {
                ASSERT_EQ(kdDistance2(q, cloud.points[v[i]]), kdDistance2(q, cloud.points[order[i]]));
                if (i > 0) {
                    ASSERT_LE(kdDistance2(q, cloud.points[v[i - 1]]), kdDistance2(q, cloud.points[v[i]]));
                }
            }
            // The largest squared distance from the query point in double (the search ran in float).
            float largest = 0.0f;
            for (uint32_t i = 0; i < 12; ++i) {
                const float3& p12 = cloud.points[v[i]];
                const double dx = q.x - p12.x, dy = q.y - p12.y, dz = q.z - p12.z;
                largest = std::max(largest, float(dx * dx + dy * dy + dz * dz));
            }
            EXPECT_EQ(worst, largest);
        }
    }
}

TEST(LegacyPhotonKd, EdgeCases)
{
    PhotonKdMap map;
    Vector<uint32_t, true> v;
    v.push_back(7);
    EXPECT_EQ(map.nearest(v, {0, 0, 0}, 1), 0.0f); // no tree
    map.withinRadius(v, {0, 0, 0}, 1.0f);
    EXPECT_EQ(v.size, 1u);
    double3 lo {}, hi {};
    map.bounds(lo, hi);
    EXPECT_EQ(lo.z, 1.7976931348623157e308);
    EXPECT_EQ(hi.x, -1.7976931348623157e308);
    Vector<float3, true> none;
    map.positions = &none;
    map.build(false);
    EXPECT_FALSE(map.built());

    Vector<float3, true> positions;
    positions.allocate(5);
    for (uint32_t i = 0; i < 5; ++i) positions[i] = {float(i), 0.0f, i == 2 ? 0.5f : 0.0f};
    map.positions = &positions;
    map.build(false);
    ASSERT_TRUE(map.built());
    map.bounds(lo, hi);
    EXPECT_EQ(hi.x, 4.0);
    EXPECT_EQ(hi.z, 0.5);

    EXPECT_EQ(map.nearest(v, {0, 0, 0}, 6), 0.0f); // k above the photon count: untouched
    EXPECT_EQ(v.size, 1u);
    EXPECT_EQ(map.nearest(v, {0, 0, 0}, 0), 0.0f);
    EXPECT_EQ(v.size, 0u);
    EXPECT_EQ(map.nearest(v, {4.1, 0, 0}, 5), 16.81f);
    ASSERT_EQ(v.size, 5u);
    EXPECT_EQ(v[0], 4u);
    EXPECT_EQ(v[4], 0u);

    // nearestOnDisk appends to what the output holds.
    Vector<uint32_t, true> disk;
    EXPECT_EQ(map.nearestOnDisk(disk, {0, 0, 0}, {0, 0, 1}, 3, 0.25f), 1.0f);
    EXPECT_EQ(sorted(disk.data, disk.size), (std::vector<uint32_t> {0, 1}));
    map.nearestOnDisk(disk, {4, 0, 0}, {0, 0, 1}, 2, 0.25f);
    EXPECT_EQ(disk.size, 4u);
    EXPECT_EQ(map.nearestOnDisk(disk, {2, 0, 0}, {0, 0, 1}, 1, 0.25f), 0.0f); // photon 2 lies off the plane
    EXPECT_EQ(disk.size, 4u);

    // A photon exactly at the radius is left out; radius 0 and NaN leave the output.
    map.withinRadius(v, {0, 0, 0}, 1.0f);
    EXPECT_EQ(sorted(v.data, v.size), (std::vector<uint32_t> {0}));
    map.withinRadius(v, {10, 0, 0}, 1.0f);
    EXPECT_EQ(v.size, 0u);
    v.push_back(3);
    map.withinRadius(v, {0, 0, 0}, 0.0f);
    map.withinDisk(v, {0, 0, 0}, {0, 0, 1}, std::nanf(""), 1.0f);
    EXPECT_EQ(v.size, 1u);

    // nearestInto fills the owner's buffers and the caller's array, whose size stays.
    std::vector<uint64_t> indices(2);
    std::vector<float> distances(2);
    map.neighbourIndices = indices.data();
    map.neighbourDistances = distances.data();
    map.neighbourCount = 2;
    Vector<uint32_t, true> into;
    into.allocate(4);
    into.fill(99);
    into.size = 0;
    map.nearestInto(into, {3.1, 0, 0});
    EXPECT_EQ(into.size, 0u);
    EXPECT_EQ(into.data[0], 3u);
    EXPECT_EQ(into.data[1], 4u);
    EXPECT_EQ(into.data[2], 99u);
    EXPECT_NEAR(distances[1], 0.81f, 1e-5f);

    // A build over no positions keeps the previous tree.
    map.positions = &none;
    map.build(false);
    EXPECT_TRUE(map.built());
    map.release();
    EXPECT_FALSE(map.built());
}
