#include "bench/peer/BareRays.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "didod/core/raytrace/EmbreeAdaptor.h"

namespace peer {

namespace {

struct V {
    float x, y, z;
};
V operator+(V a, V b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V operator*(float s, V a) { return {s * a.x, s * a.y, s * a.z}; }
V cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V normalised(V a)
{
    float const l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    return {a.x / l, a.y / l, a.z / l};
}

// A small fixed generator per pixel and path: the same rays on any number of threads.
struct Random {
    uint64_t s;
    float next()
    {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return float(uint32_t(s >> 40)) * (1.0f / 16777216.0f);
    }
};

RTCScene buildScene(RTCDevice device, BoxScene const& box)
{
    RTCScene scene = rtcNewScene(device);
    RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_QUAD);
    size_t quads = 1; // the emitter as a square
    for (Group const& group : box.groups) quads += group.quads.size();
    auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(
        g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), 4 * quads));
    auto* index = static_cast<uint32_t*>(
        rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT4, 4 * sizeof(uint32_t), quads));
    size_t k = 0;
    auto add = [&](Quad const& q) {
        for (int c = 0; c < 4; ++c) {
            for (int a = 0; a < 3; ++a)
                v[3 * (4 * k + size_t(c)) + size_t(a)] = float(q.corners[size_t(c)][size_t(a)]);
            index[4 * k + size_t(c)] = uint32_t(4 * k + size_t(c));
        }
        ++k;
    };
    for (Group const& group : box.groups)
        for (Quad const& q : group.quads) add(q);
    double const h = 0.5 * box.light.side;
    Vec3 const c = box.light.centre;
    add(Quad {{Vec3 {c[0] - h, c[1] - h, c[2]}, Vec3 {c[0] - h, c[1] + h, c[2]},
        Vec3 {c[0] + h, c[1] + h, c[2]}, Vec3 {c[0] + h, c[1] - h, c[2]}}});
    rtcCommitGeometry(g);
    rtcAttachGeometry(scene, g);
    rtcReleaseGeometry(g);
    rtcCommitScene(scene);
    return scene;
}

// Traces rows taken from `next` until none is left; the rays traced.
uint64_t traceRows(RTCScene scene, BoxScene const& box, int paths, std::atomic<int>& next)
{
    Camera const& cam = box.camera;
    float const half = float(0.5 * cam.sensorWidth / cam.focalLength);
    float const aspect = float(cam.height) / float(cam.width);
    V const origin {float(cam.position[0]), float(cam.position[1]), float(cam.position[2])};
    uint64_t rays = 0;
    RTCIntersectContext context;
    for (int y; (y = next.fetch_add(1)) < cam.height;)
        for (int x = 0; x < cam.width; ++x)
            for (int p = 0; p < paths; ++p) {
                Random rng {(uint64_t(y) * uint64_t(cam.width) + uint64_t(x)) * 977 + uint64_t(p) + 1};
                float const u = (2.0f * (float(x) + rng.next()) / float(cam.width) - 1.0f) * half;
                float const w = (1.0f - 2.0f * (float(y) + rng.next()) / float(cam.height)) * half * aspect;
                V o = origin, d = normalised({u, 1.0f, w});
                for (int bounce = 0; bounce <= box.bounces; ++bounce) {
                    rtcInitIntersectContext(&context);
                    RTCRayHit rh {};
                    rh.ray.org_x = o.x;
                    rh.ray.org_y = o.y;
                    rh.ray.org_z = o.z;
                    rh.ray.dir_x = d.x;
                    rh.ray.dir_y = d.y;
                    rh.ray.dir_z = d.z;
                    rh.ray.tnear = 1e-4f;
                    rh.ray.tfar = 1e30f;
                    rh.ray.mask = 0xFFFFFFFFu;
                    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
                    rtcIntersect1(scene, &context, &rh);
                    ++rays;
                    if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID) break;
                    V n = normalised({rh.hit.Ng_x, rh.hit.Ng_y, rh.hit.Ng_z});
                    if (n.x * d.x + n.y * d.y + n.z * d.z > 0.0f) n = -1.0f * n;
                    o = o + rh.ray.tfar * d;
                    // A cosine-distributed direction about n.
                    V const t = normalised(std::fabs(n.x) > 0.5f ? cross(n, {0, 1, 0}) : cross(n, {1, 0, 0}));
                    V const b = cross(n, t);
                    float const r1 = rng.next(), r = std::sqrt(rng.next()), phi = 6.2831853f * r1;
                    float const z = std::sqrt(std::max(0.0f, 1.0f - r * r));
                    d = normalised((r * std::cos(phi)) * t + (r * std::sin(phi)) * b + z * n);
                }
            }
    return rays;
}

} // namespace

BareRays::BareRays(const BoxScene& box) : m_box(box)
{
    RTCDevice device = rtcNewDevice(nullptr);
    if (!device) return;
    m_device = device;
    m_scene = buildScene(device, m_box);
}

BareRays::~BareRays()
{
    if (m_scene) rtcReleaseScene(static_cast<RTCScene>(m_scene));
    if (m_device) rtcReleaseDevice(static_cast<RTCDevice>(m_device));
}

double BareRays::trace(int n, int paths, uint64_t& rays) const
{
    rays = 0;
    if (!m_scene) return 0.0;
    RTCScene const scene = static_cast<RTCScene>(m_scene);
    std::atomic<int> next {0};
    std::atomic<uint64_t> total {0};
    auto const t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) threads.emplace_back([&] { total += traceRows(scene, m_box, paths, next); });
    for (auto& t : threads) t.join();
    rays = total;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace peer
