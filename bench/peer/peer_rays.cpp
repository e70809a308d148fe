// Bare Embree rays through the peer box, to set a renderer's parallel efficiency beside the
// machine's: every pixel's camera ray and its diffuse bounces (cosine-distributed, up to the scene's
// bounce count, no shading), on 1 thread and on THREADS threads, the same rays both times.
//   peer_rays WIDTHxHEIGHT THREADS [PATHS_PER_PIXEL]
// (by default about 2.5 million paths over the image, some 10 million rays: a second or so on one
// thread, long beside the threads' start) prints "rays N threads1 S1 threadsT ST efficiency E" (seconds; E = S1 / (T x ST)).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "didod/core/raytrace/EmbreeAdaptor.h"

#include "bench/peer/PeerBox.h"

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

RTCScene buildScene(RTCDevice device, peer::BoxScene const& box)
{
    RTCScene scene = rtcNewScene(device);
    RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_QUAD);
    size_t quads = 1; // the emitter as a square
    for (peer::Group const& group : box.groups) quads += group.quads.size();
    auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(
        g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), 4 * quads));
    auto* index = static_cast<uint32_t*>(
        rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT4, 4 * sizeof(uint32_t), quads));
    size_t k = 0;
    auto add = [&](peer::Quad const& q) {
        for (int c = 0; c < 4; ++c) {
            for (int a = 0; a < 3; ++a)
                v[3 * (4 * k + size_t(c)) + size_t(a)] = float(q.corners[size_t(c)][size_t(a)]);
            index[4 * k + size_t(c)] = uint32_t(4 * k + size_t(c));
        }
        ++k;
    };
    for (peer::Group const& group : box.groups)
        for (peer::Quad const& q : group.quads) add(q);
    double const h = 0.5 * box.light.side;
    peer::Vec3 const c = box.light.centre;
    add(peer::Quad {{peer::Vec3 {c[0] - h, c[1] - h, c[2]}, peer::Vec3 {c[0] - h, c[1] + h, c[2]},
        peer::Vec3 {c[0] + h, c[1] + h, c[2]}, peer::Vec3 {c[0] + h, c[1] - h, c[2]}}});
    rtcCommitGeometry(g);
    rtcAttachGeometry(scene, g);
    rtcReleaseGeometry(g);
    rtcCommitScene(scene);
    return scene;
}

// Traces rows taken from `next` until none is left; the rays traced.
uint64_t traceRows(RTCScene scene, peer::BoxScene const& box, int paths, std::atomic<int>& next)
{
    peer::Camera const& cam = box.camera;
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

// Seconds to trace every row on n threads, and the rays traced.
double traceOn(int n, RTCScene scene, peer::BoxScene const& box, int paths, uint64_t& rays)
{
    std::atomic<int> next {0};
    std::atomic<uint64_t> total {0};
    auto const t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) threads.emplace_back([&] { total += traceRows(scene, box, paths, next); });
    for (auto& t : threads) t.join();
    rays = total;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

int main(int argc, char** argv)
{
    int width = 0, height = 0, threads = 0, paths = 0;
    if (argc < 3 || argc > 4 || std::sscanf(argv[1], "%dx%d", &width, &height) != 2 || width < 1 || height < 1
        || width > 16384 || height > 16384 || (threads = std::atoi(argv[2])) < 1 || threads > 1024
        || (argc == 4 && ((paths = std::atoi(argv[3])) < 1 || paths > 65536))) {
        std::fprintf(stderr, "usage: peer_rays WIDTHxHEIGHT THREADS [PATHS_PER_PIXEL]\n");
        return 2;
    }
    if (paths == 0) paths = int(std::max<int64_t>(1, 2500000 / (int64_t(width) * height)));
    peer::BoxScene const box = peer::boxScene(width, height);
    RTCDevice device = rtcNewDevice(nullptr);
    if (!device) {
        std::fprintf(stderr, "peer_rays: no Embree device\n");
        return 1;
    }
    RTCScene scene = buildScene(device, box);
    uint64_t rays1 = 0, raysT = 0;
    double const one = traceOn(1, scene, box, paths, rays1);
    double const many = traceOn(threads, scene, box, paths, raysT);
    std::printf("paths %d rays %llu threads1 %.6f threads%d %.6f efficiency %.4f\n", paths,
        (unsigned long long)rays1, one, threads, many, one / (double(threads) * many));
    rtcReleaseScene(scene);
    rtcReleaseDevice(device);
    return rays1 == raysT ? 0 : 1;
}
