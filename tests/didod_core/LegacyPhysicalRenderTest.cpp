// The legacy solver's end-to-end physical checks, in each of its modes: furnaces inside a closed box of
// a 1-nit emitter (a Lambert sphere of albedo 1, a rough and a smooth dielectric sphere show what
// the walls show), and a rectangle light over a floor against its form factor. Pixels are linear XYZ
// estimates; tolerances come from the spread of the pixels' estimates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "hv_core/math/Constants.h"
#include "tests/didod_core/LegacyTransportKit.h"
#include "tests/didod_core/Watchdog.h"

using namespace transportkit;

namespace {

constexpr const char* kModes[] = {"ppt", "ptdl", "ptmis", "lt", "bpt"};

double3 unit(double3 d)
{
    const double l = std::sqrt(dot(d, d));
    return {d.x / l, d.y / l, d.z / l};
}

// The unit direction of pixel (x, y)'s centre ray through the lens centre.
double3 pixelDirection(const Camera& cam, uint32_t x, uint32_t y)
{
    const double3 p = cam.pixelToWorld({float(x) + 0.5f, float(y) + 0.5f});
    const float3 eye = cam.position();
    return unit({eye.x - p.x, eye.y - p.y, eye.z - p.z});
}

sdk::Node luminousWall(updatekit::World& w, sdk::Node glow, const hv::math::Mat4d& xform)
{
    sdk::Node disk = w.make("disk", "");
    disk[String("radius")].set(160.0);
    sdk::Node x = w.place(disk);
    x[String("steps")][0ul][String("xform")].set(xform);
    x[String("material")].set(glow);
    return disk;
}

// The camera at the centre of a closed box (walls at 100 in every direction, each a disk facing
// inward with an emitter of luminance 1) and a sphere of radius 20 at depth 60 before it.
struct Furnace {
    static constexpr double kDepth = 60.0, kRadius = 20.0;
    LegacyScene s {32, 32, 2};

    explicit Furnace(sdk::Node (*material)(updatekit::World&))
    {
        sdk::Node glow = glowMaterial(s.world, "glow", 1.0);
        using M = hv::math::Mat4d;
        // Rows: the images of x, y, z (the disk's normal) and the position.
        luminousWall(s.world, glow, M {{1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 100, 1}});
        luminousWall(s.world, glow, M {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -100, 1}});
        luminousWall(s.world, glow, M {{0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 100, 0, 0, 1}});
        luminousWall(s.world, glow, M {{0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, -100, 0, 0, 1}});
        luminousWall(s.world, glow, M {{1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 100, 0, 1}});
        luminousWall(s.world, glow, M {{1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, -100, 0, 1}});
        sphereAt(s.world, "ball", {0, 0, kDepth}, kRadius, material(s.world));
    }
    // Object and wall pixels' luminance estimates after a render in the mode.
    ::testing::AssertionResult render(const char* mode, int level, const char* caustics, Stats& object,
        Stats& wall)
    {
        s.make(mode, level);
        if (caustics) s.set("caustics", caustics);
        s.uniformSky(0.0f);
        if (!s.render()) return ::testing::AssertionFailure() << "the render did not end";
        const Camera& cam = *s.world.render.camera;
        const double angular = std::asin(kRadius / kDepth);
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 32; ++x) {
                const double a = std::acos(std::clamp(pixelDirection(cam, x, y).z, -1.0, 1.0));
                const double v = s.xyz(x, y).y;
                if (a < 0.75 * angular) object.add(v);
                if (a > 1.3 * angular) wall.add(v);
            }
        if (object.n < 20 || wall.n < 20) return ::testing::AssertionFailure() << "too few pixels";
        return ::testing::AssertionSuccess();
    }
};

sdk::Node whiteLambert(updatekit::World& w)
{
    sdk::Node m = w.make("lambert", "white");
    m[String("reflectance")].set(hv::math::Rgbad {1, 1, 1, 1});
    return m;
}
sdk::Node smoothGlass(updatekit::World& w) { return w.make("dielectric", "glass"); }
sdk::Node roughGlass(updatekit::World& w)
{
    sdk::Node m = w.make("dielectric", "frosted");
    m[String("roughness")].set(40.0);
    return m;
}

} // namespace

// In a closed box of uniform luminance the sphere shows that luminance whatever it is made of, when
// it loses no light. Pure light tracing sees no smooth surface (it connects light paths to the lens
// only), so its glass row is left out; a rough dielectric keeps most of the light (its light-tracing
// and direct-lighting-only estimates are too noisy at these sample counts to say more).
TEST(LegacyPhysicalRender, FurnacesInEveryMode)
{
    runWithWatchdog(280, [] {
        struct Row {
            const char* name;
            sdk::Node (*material)(updatekit::World&);
            double expected; // below 0: at least -expected, at most 1
        };
        const Row rows[] = {
            {"lambert", whiteLambert, 1.0}, {"glass", smoothGlass, 1.0}, {"rough glass", roughGlass, -0.85}};
        for (const Row& row : rows)
            for (const char* mode : kModes) {
                const std::string m = mode;
                if (m == "lt" && row.material == smoothGlass) continue;
                if ((m == "lt" || m == "ptdl") && row.material == roughGlass) continue;
                Furnace f(row.material);
                Stats object, wall;
                ASSERT_TRUE(f.render(mode, 14, nullptr, object, wall)) << row.name << " " << mode;
                const double r = object.mean() / wall.mean();
                const double se = r * std::hypot(object.se() / object.mean(), wall.se() / wall.mean());
                std::printf("furnace %-12s %-5s %.4f (se %.4f)\n", row.name, mode, r, se);
                if (row.expected > 0) {
                    EXPECT_NEAR(r, row.expected, 4 * se + 0.02) << row.name << " " << mode;
                } else {
                    EXPECT_GT(r, -row.expected - 4 * se) << row.name << " " << mode;
                    EXPECT_LT(r, 1.0 + 4 * se + 0.02) << row.name << " " << mode;
                }
            }
    });
}
