// Texture projections per shading point, each kind, as the render threads call them.
#include <benchmark/benchmark.h>

#include "didod_sdk/util/TextureProjection.h"

namespace {

using namespace hv::didod_sdk;

bool screenPoint(void*, double* uv, hv::math::Vec3d world)
{
    uv[0] = 0.5 + 0.1 * world[0];
    uv[1] = 0.5 + 0.1 * world[1];
    return true;
}

void projection(benchmark::State& state, int kind, int space)
{
    ProjectionPoint p;
    p.world = hv::math::Mat4d {{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1}};
    p.normal = hv::math::Vec3f {{0.3f, 0.5f, 0.81f}};
    p.boundsMin = hv::math::Vec3f {{-1, -1, -1}};
    p.boundsMax = hv::math::Vec3f {{1, 1, 1}};
    p.uv = hv::math::Vec2f {{0.3f, 0.6f}};
    p.hasUv = true;
    int camera = 0;
    p.camera = &camera;
    p.project = screenPoint;
    p.screenSize = hv::math::Vec2f {{36, 24}};
    ProjectionPlacement t;
    t.projection = kind;
    t.space = space;
    t.xform = hv::math::Mat4d {{0, 1.5, 0, 0, -1.5, 0, 0, 0, 0, 0, 1.5, 0, 0.1, 0.2, 0.3, 1}};
    ProjectionResult r {};
    float step = 0.0f;
    for (auto _ : state) {
        p.position = hv::math::Vec3f {{0.25f + step, -0.5f, 0.75f - step}};
        step = step > 0.5f ? 0.0f : step + 0.001f;
        benchmark::DoNotOptimize(evalTextureProjection(r, p, t));
    }
}

BENCHMARK_CAPTURE(projection, none, projectNone, 0);
BENCHMARK_CAPTURE(projection, cubicObject, projectCubic, 0);
BENCHMARK_CAPTURE(projection, cubicScaledObject, projectCubic, 1);
BENCHMARK_CAPTURE(projection, cubicWorld, projectCubic, 2);
BENCHMARK_CAPTURE(projection, planar, projectPlanar, 0);
BENCHMARK_CAPTURE(projection, spherical, projectSpherical, 0);
BENCHMARK_CAPTURE(projection, cylindrical, projectCylindrical, 2);
BENCHMARK_CAPTURE(projection, screen, projectScreen, 0);
BENCHMARK_CAPTURE(projection, screenFit, projectScreenFit, 0);

} // namespace

BENCHMARK_MAIN();
