// The camera media walk over analytic spheres and boxes intersected here, and over a scene that
// always reports a hit.

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "tests/didod_core/LogCapture.h"
#include "didod/core/solvers/ziziro/CameraMedia.h"

using hv::didod::float3;
using hv::didod::Vector;
using namespace hv::didod::ziziro::cpu;

namespace {

struct Shape {
    bool sphere;   // else an axis-aligned box
    float3 lo, hi; // box corners; a sphere's centre is lo, its radius hi.x
    bool medium = true;
    bool facing = true; // the intersector reports facing information
};

// Closest positive hit over the shapes, with the outward normal at the hit.
class AnalyticScene final : public MediaScene {
public:
    std::vector<Shape> shapes;
    int intersections = 0;

    bool intersect(float3 o, float3 d, float& t, uint32_t& instance) override
    {
        ++intersections;
        float best = INFINITY;
        for (uint32_t i = 0; i < shapes.size(); ++i) {
            float3 n;
            float const h = hit(shapes[i], o, d, n);
            if (h > 0.0f && h < best) {
                best = h;
                instance = i;
                m_normal = n;
            }
        }
        if (!std::isfinite(best)) return false;
        t = best;
        m_direction = d;
        m_last = instance;
        return true;
    }
    bool facingNormal(float3& n) override
    {
        if (!shapes[m_last].facing) return false;
        bool const entering = dot(m_normal, m_direction) < 0.0f;
        n = entering ? m_normal : -m_normal;
        return entering;
    }
    bool isMedium(uint32_t i) override { return shapes[i].medium; }

private:
    static float hit(Shape const& s, float3 o, float3 d, float3& n)
    {
        if (s.sphere) {
            float3 const oc = o - s.lo;
            float const b = dot(oc, d), c = dot(oc, oc) - s.hi.x * s.hi.x;
            float const disc = b * b - c;
            if (disc < 0.0f) return -1.0f;
            float const r = std::sqrt(disc);
            float t = -b - r;
            if (t <= 0.0f) t = -b + r;
            n = (o + d * t - s.lo) * (1.0f / s.hi.x);
            return t;
        }
        float tn = -INFINITY, tf = INFINITY;
        int an = -1, af = -1;
        float const oo[3] = {o.x, o.y, o.z}, dd[3] = {d.x, d.y, d.z}, lo[3] = {s.lo.x, s.lo.y, s.lo.z},
                    hi[3] = {s.hi.x, s.hi.y, s.hi.z};
        for (int a = 0; a < 3; ++a) {
            if (dd[a] == 0.0f) {
                if (oo[a] < lo[a] || oo[a] > hi[a]) return -1.0f;
                continue;
            }
            float t0 = (lo[a] - oo[a]) / dd[a], t1 = (hi[a] - oo[a]) / dd[a];
            if (t0 > t1) std::swap(t0, t1);
            if (t0 > tn) tn = t0, an = a;
            if (t1 < tf) tf = t1, af = a;
        }
        if (tn > tf) return -1.0f;
        float const t = tn > 0.0f ? tn : tf;
        int const axis = tn > 0.0f ? an : af;
        if (axis < 0 || t <= 0.0f) return -1.0f;
        float c[3] = {0, 0, 0};
        c[axis] = dd[axis] > 0.0f ? (tn > 0.0f ? -1.0f : 1.0f) : (tn > 0.0f ? 1.0f : -1.0f);
        n = {c[0], c[1], c[2]};
        return t;
    }

    float3 m_normal {0, 0, 1}, m_direction {0, 0, 1};
    uint32_t m_last = 0;
};

Shape box(float3 lo, float3 hi, bool medium = true, bool facing = true)
{
    return {false, lo, hi, medium, facing};
}
Shape sphere(float3 c, float r, bool medium = true) { return {true, c, {r, 0, 0}, medium, true}; }

} // namespace

TEST(ZiziroCameraMedia, OnlyVolumesContainingTheCameraAreRecordedInnermostFirst)
{
    struct Case {
        char const* name;
        std::vector<Shape> shapes;
        std::vector<uint32_t> want;
    };
    Case const cases[] = {
        {"nothing on the ray", {box({5, 5, 5}, {6, 6, 6})}, {}},
        {"outside every volume", {box({-1, -1, 3}, {1, 1, 4}), sphere({0, 0, 8}, 1)}, {}},
        {"inside a box", {box({-1, -1, -1}, {1, 1, 1})}, {0}},
        {"nested spheres", {sphere({0, 0, 0}, 3), sphere({0, 0, 0}, 1)}, {1, 0}},
        {"inside a surface that is no medium", {sphere({0, 0, 0}, 1, false), sphere({0, 0, 0}, 2)}, {1}},
        {"in front of a box", {box({-1, -1, 2}, {1, 1, 4})}, {}},
        {"no facing information", {box({-1, -1, 2}, {1, 1, 4}, true, false)}, {0}},
        {"inside one, in front of another", {box({-1, -1, 2}, {1, 1, 4}), sphere({0, 0, 0}, 10)}, {1}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        AnalyticScene scene;
        scene.shapes = c.shapes;
        Vector<uint32_t, true> media;
        media.push_back(99); // emptied first
        findCameraMedia(media, scene, uint32_t(c.shapes.size()), {0, 0, 0}, {0, 0, 1}, 1.0f);
        ASSERT_EQ(media.size, c.want.size());
        for (size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(media[i], c.want[i]);
    }
}

TEST(ZiziroCameraMedia, NoInstancesOrNoUsableRayMeansNoWalk)
{
    AnalyticScene scene;
    scene.shapes = {box({-1, -1, -1}, {1, 1, 1})};
    Vector<uint32_t, true> media;
    findCameraMedia(media, scene, 0, {0, 0, 0}, {0, 0, 1}, 1.0f);
    EXPECT_EQ(media.size, 0u);
    findCameraMedia(media, scene, 1, {0, 0, 0}, {0, 0, 1}, 9.0e-7f);
    EXPECT_EQ(media.size, 0u);
    findCameraMedia(media, scene, 1, {0, 0, 0}, {0, 0, 1}, NAN);
    EXPECT_EQ(media.size, 0u);
    EXPECT_EQ(scene.intersections, 0);
    // Marks that cannot be had: nothing is walked either.
    hv::didod::detail::t_failAllocationAt = 1;
    findCameraMedia(media, scene, 1, {0, 0, 0}, {0, 0, 1}, 1.0f);
    hv::didod::detail::t_failAllocationAt = 0;
    EXPECT_EQ(media.size, 0u);
    EXPECT_EQ(scene.intersections, 0);
}

namespace {

// Every ray hits instance 0 at distance 0 (a grazing hit that never moves the origin on).
class AlwaysHit final : public MediaScene {
public:
    uint64_t calls = 0;
    bool intersect(float3, float3, float& t, uint32_t& instance) override
    {
        ++calls;
        t = 0.0f;
        instance = 0;
        return true;
    }
    bool facingNormal(float3&) override { return false; }
    bool isMedium(uint32_t) override { return true; }
};

} // namespace

TEST(ZiziroCameraMedia, EndlessWalkStopsWithAWarningAndKeepsWhatItFound)
{
    LogCapture log;
    AlwaysHit scene;
    Vector<uint32_t, true> media;
    findCameraMedia(media, scene, 1, {0, 0, 0}, {1, 0, 0}, 1.0f);
    EXPECT_EQ(scene.calls, uint64_t(kCameraMediaMaxHits) + 1);
    ASSERT_EQ(media.size, 1u);
    EXPECT_EQ(media[0], 0u);
    EXPECT_EQ(log.count("Camera media search stopped after 65536 surfaces."), 1);
}
